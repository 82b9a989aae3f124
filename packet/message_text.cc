#include "packet/message_text.h"

#include <cstdint>
#include <cstring>

#include "charset/byte_runs.h"
#include "charset/charset_names.h"
#include "packet/version.h"

namespace morva {
namespace {

constexpr unsigned char ctrl_a = 0x01;
constexpr unsigned char lf = 0x0A;
constexpr unsigned char cr = 0x0D;

// The new lines go out ahead of the bytes that a line buffer of 120 bytes still holds. Of the
// line feeds that stand before the first other byte, such a buffer has written every whole lot
// of 121 already; only the rest comes after the new lines.
constexpr std::size_t held_line_feeds_limit = 121;

enum class Placement { awaiting_area_end, due, done };

void put_repeated(OutputBuffer& o, unsigned char b, std::size_t count) {
  while (count != 0) {
    const std::size_t n = count < output_slack ? count : output_slack;
    std::memset(room(o, n), b, n);
    o.fill += n;
    count -= n;
  }
}

template <std::size_t size>
bool starts_with(const unsigned char* p, const unsigned char* end, const char (&keyword)[size]) {
  constexpr std::size_t n = size - 1;
  return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, keyword, n) == 0;
}

// Translates bytes up to the next stop byte; returns where it stopped.
const unsigned char* translate_run(OutputBuffer& o, const unsigned char* p,
                                   const unsigned char* end, const StopBytes& stop,
                                   const RunTranslation& t, RunKernel kernel) {
  while (p < end) {
    if (o.fill + output_slack > o.capacity) flush(o);
    const std::size_t room = o.capacity - o.fill;
    const std::size_t most = static_cast<std::size_t>(end - p);
    const std::size_t n = most < room ? most : room;
    const std::size_t done = translate_until_stop(p, n, o.bytes.data() + o.fill, t, stop, kernel);
    o.fill += done;
    p += done;
    if (done < n) break;
  }
  return p;
}

// Writes national letters out in ASCII up to the next stop byte; returns where it stopped.
const unsigned char* expand_run(OutputBuffer& o, const unsigned char* p, const unsigned char* end,
                                const StopBytes& stop, const ByteMap& rows) {
  for (; p < end && !stop.stops[*p]; ++p) {
    const unsigned char row = rows[*p];
    if (row == 0) {
      put(o, *p);
    } else {
      for (const char* a = umlaut_expansions[row]; *a != '\0'; ++a)
        put(o, static_cast<unsigned char>(*a));
    }
  }
  return p;
}

// Writes the set kludge of the target and the tag line, after the line feeds that stand before
// the first other byte; returns the position of that byte.
const unsigned char* place_new_lines(OutputBuffer& o, const unsigned char* p,
                                     const unsigned char* end, CharsetId to, bool drop_lf) {
  const unsigned char* first = p;
  while (p < end && *p == lf) ++p;
  const std::size_t feeds = drop_lf ? 0 : static_cast<std::size_t>(p - first);
  if (p == end) {
    put_repeated(o, lf, feeds);
    return p;
  }
  const std::size_t held = feeds % held_line_feeds_limit;
  put_repeated(o, lf, feeds - held);
  o.fill += write_charset_kludge(room(o, charset_kludge_line_max), to);
  constexpr char tag[] = "\x01TQ: ";
  put_bytes(o, tag, sizeof tag - 1);
  put_bytes(o, version_text, sizeof version_text - 1);
  put(o, cr);
  put_repeated(o, lf, held);
  return p;
}

// Reads the name of a CHARSET or CHRS kludge whose keyword ends at `p`, reports it and looks it
// up; returns the position after the removed line (its CR and an LF right after it), or the
// position of the 0 that ends the text when the name runs up to it.
const unsigned char* remove_set_kludge(const unsigned char* p, const unsigned char* end,
                                       const char* keyword, CharsetId& source, Report& report) {
  while (p < end && (*p == ':' || *p == ' ')) ++p;
  const unsigned char* name = p;
  while (p < end && *p != cr && *p != 0) ++p;
  std::size_t length = static_cast<std::size_t>(p - name);
  if (length > set_name_capacity - 1) length = set_name_capacity - 1;
  // The console line "Old CHRS: name", with the name as held.
  char line[sizeof "Old CHARSET: " + set_name_capacity];
  const std::size_t keyword_length = std::strlen(keyword);
  std::memcpy(line, "Old ", 4);
  std::memcpy(line + 4, keyword, keyword_length);
  std::memcpy(line + 4 + keyword_length, ": ", 2);
  char* const set_name = line + 6 + keyword_length;
  std::memcpy(set_name, name, length);
  set_name[length] = '\0';
  report.line(std::string_view(line, 6 + keyword_length + length));
  const CharsetId named = charset_from_name(set_name);
  if (named != charset_unknown) source = named;
  if (p < end && *p == cr) {
    ++p;
    if (p < end && *p == lf) ++p;
  }
  return p;
}

// The translation of text bytes from `source` to a target from 0 to 10.
RunTranslation text_translation(CharsetId source, CharsetId to) {
  return make_run_translation(translation_maps[source][to + 1], changed_nibbles[source][to + 1]);
}

}  // namespace

void convert_message_text(const unsigned char* text, std::size_t length, OutputBuffer& o,
                          const Conversion& c, Report& report) {
  const unsigned char* p = text;
  const unsigned char* const end = text + length;
  const CharsetId to = c.to;
  const bool drop_lf = c.nolf;
  const bool drop_soft = c.nosoft;
  // Kludge lines are copied: the map of a set to itself changes nothing.
  const RunTranslation copy{&translation_maps[0][1], 0, {}};
  CharsetId source = c.from;
  RunTranslation translation = text_translation(source, to);
  bool in_kludge_line = false;
  // Placement only writes the new lines, so without -k it has nothing to do.
  Placement placement = Placement::done;
  if (c.kludge)
    placement = starts_with(p, end, "AREA:") ? Placement::awaiting_area_end : Placement::due;

  const StopBytes& text_stops = stop_bytes_for(false, drop_lf, drop_soft);
  const StopBytes& line_stops = stop_bytes_for(true, drop_lf, drop_soft);
  while (p < end) {
    if (placement == Placement::due) {
      p = place_new_lines(o, p, end, to, drop_lf);
      placement = Placement::done;
      continue;
    }
    const StopBytes& stop =
        in_kludge_line || placement == Placement::awaiting_area_end ? line_stops : text_stops;
    if (in_kludge_line)
      p = translate_run(o, p, end, stop, copy, c.kernel);
    else if (to == charset_umlaut)
      p = expand_run(o, p, end, stop, translation_maps[source][0]);
    else
      p = translate_run(o, p, end, stop, translation, c.kernel);
    if (p == end) break;

    const unsigned char b = *p;
    if (b == ctrl_a) {
      in_kludge_line = true;
      if (starts_with(p + 1, end, "CHARSET")) {
        p = remove_set_kludge(p + 8, end, "CHARSET", source, report);
        translation = text_translation(source, to);
        in_kludge_line = false;
      } else if (starts_with(p + 1, end, "CHRS")) {
        p = remove_set_kludge(p + 5, end, "CHRS", source, report);
        translation = text_translation(source, to);
        in_kludge_line = false;
      } else if (starts_with(p + 1, end, "I51")) {
        // The rest of the line, if any, stays and passes untranslated.
        source = 2;
        translation = text_translation(source, to);
        p += 4;
        if (p < end && *p == cr) {
          ++p;
          in_kludge_line = false;
        }
        if (p < end && *p == lf) ++p;
      } else {
        put(o, b);
        ++p;
      }
    } else if (b == cr) {
      in_kludge_line = false;
      if (placement == Placement::awaiting_area_end) placement = Placement::due;
      put(o, b);
      ++p;
    } else {
      ++p;  // a dropped LF or soft CR
    }
  }
}

}  // namespace morva
