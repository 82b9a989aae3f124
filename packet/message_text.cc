#include "packet/message_text.h"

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

template <std::size_t size>
bool starts_with(const unsigned char* p, const unsigned char* end, const char (&keyword)[size]) {
  constexpr std::size_t n = size - 1;
  return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, keyword, n) == 0;
}

// A set kludge at a ^A: its keyword, its name and where the removed bytes end.
struct SetKludge {
  enum class Kind { none, charset, chrs, i51 } kind = Kind::none;
  const unsigned char* name = nullptr;  // CHARSET and CHRS: the name as held, up to 79 bytes
  std::size_t name_length = 0;
  const unsigned char* after = nullptr;  // the first byte after what is removed
  bool line_ended = false;               // the removal took the line's CR
};

// The set kludge that starts at the ^A at `p`, if one does. A line ends at its first CR or LF. A
// CHARSET or CHRS line is removed with what ends it: a CR and an LF right after it, or an LF
// alone (up to the closing 0 when nothing ends it); its name starts after the colons and blanks
// that follow the keyword. Of an I51 kludge only ^A and "I51" go, and a CR and an LF that follow
// them; either ends its kludge line.
SetKludge set_kludge_at(const unsigned char* p, const unsigned char* end) {
  SetKludge k;
  // Most kludge lines are none of the three: their first letter says so.
  if (p + 1 == end || (p[1] != 'C' && p[1] != 'I')) return k;
  const bool charset = starts_with(p + 1, end, "CHARSET");
  if (charset || starts_with(p + 1, end, "CHRS")) {
    k.kind = charset ? SetKludge::Kind::charset : SetKludge::Kind::chrs;
    p += charset ? 8 : 5;
    while (p < end && (*p == ':' || *p == ' ')) ++p;
    k.name = p;
    while (p < end && *p != cr && *p != lf && *p != 0) ++p;
    const auto length = static_cast<std::size_t>(p - k.name);
    k.name_length = length < set_name_capacity - 1 ? length : set_name_capacity - 1;
    if (p < end && *p == cr) {
      ++p;
      if (p < end && *p == lf) ++p;
    } else if (p < end && *p == lf) {
      ++p;
    }
    k.after = p;
    k.line_ended = true;
  } else if (starts_with(p + 1, end, "I51")) {
    k.kind = SetKludge::Kind::i51;
    p += 4;
    if (p < end && *p == cr) {
      ++p;
      k.line_ended = true;
    }
    if (p < end && *p == lf) {
      ++p;
      k.line_ended = true;
    }
    k.after = p;
  }
  return k;
}

// The set a set kludge names: 2 for I51, charset_unknown for a name that names none.
CharsetId named_set(const SetKludge& k) {
  if (k.kind == SetKludge::Kind::i51) return charset_latin1;
  char name[set_name_capacity];
  std::memcpy(name, k.name, k.name_length);
  name[k.name_length] = '\0';
  return charset_from_name(name);
}

// How the text is read while one source set is in force.
struct Reading {
  CharsetId source;
  bool unicode;
  RunTranslation translation;  // through the table to a set of the eleven
  const StopBytes* text_stops;
  const StopBytes* line_stops;
};

Reading reading_for(CharsetId source, const Conversion& c) {
  Reading r{source, through_unicode(source, c.to), {nullptr, 0, {}}, nullptr, nullptr};
  // The soft CR of the eleven sets is dropped with -s, and always into a set that has none.
  const bool drop_soft = is_table_set(source) && (c.nosoft || r.unicode);
  r.text_stops = &stop_bytes_for(false, c.nolf, drop_soft);
  r.line_stops = &stop_bytes_for(true, c.nolf, drop_soft);
  if (!r.unicode && c.to != charset_ascii_forms) r.translation = table_translation(source, c.to);
  return r;
}

void put_repeated(OutputBuffer& o, unsigned char b, std::size_t count) {
  while (count != 0) {
    const std::size_t n = count < output_slack ? count : output_slack;
    std::memset(room(o, n), b, n);
    o.fill += n;
    count -= n;
  }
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

// Converts bytes through Unicode up to the next stop byte; returns where it stopped.
const unsigned char* unicode_run(OutputBuffer& o, const unsigned char* p, const unsigned char* end,
                                 const StopBytes& stop, CharsetId source, const Conversion& c,
                                 UnicodeFaults& faults) {
  while (p < end) {
    if (o.fill + output_slack > o.capacity) flush(o);
    const UnicodeRun run =
        convert_unicode_run(p, static_cast<std::size_t>(end - p), o.bytes.data() + o.fill,
                            o.capacity - o.fill, source, c.to, stop, c.replace, faults, c.kernel);
    p += run.taken;
    o.fill += run.written;
    if (p == end || stop.stops[*p]) break;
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

// Reports a removed CHARSET or CHRS line: "Old CHRS: name", the name as held, each byte outside
// 0x20 to 0x7E shown as "?", as console_safe_set_name shows it.
void report_old_kludge(const SetKludge& k, Report& report) {
  char line[sizeof "Old CHARSET: " + set_name_capacity];
  const bool charset = k.kind == SetKludge::Kind::charset;
  const std::size_t head = charset ? sizeof "Old CHARSET: " - 1 : sizeof "Old CHRS: " - 1;
  std::memcpy(line, charset ? "Old CHARSET: " : "Old CHRS: ", head);
  for (std::size_t i = 0; i < k.name_length; ++i) {
    const unsigned char b = k.name[i];
    line[head + i] = b < 0x20 || b > 0x7E ? '?' : static_cast<char>(b);
  }
  report.line(std::string_view(line, head + k.name_length));
}

}  // namespace

SetKludgeScan scan_set_kludges(const unsigned char* text, std::size_t length, CharsetId from,
                               CharsetId to) {
  SetKludgeScan scan;
  const unsigned char* p = text;
  const unsigned char* const end = text + length;
  bool first = true;
  scan.unicode = through_unicode(from, to);
  while (p < end) {
    const void* found = std::memchr(p, ctrl_a, static_cast<std::size_t>(end - p));
    if (found == nullptr) break;
    p = static_cast<const unsigned char*>(found);
    const SetKludge k = set_kludge_at(p, end);
    if (k.kind == SetKludge::Kind::none) {
      ++p;
      continue;
    }
    p = k.after;
    const CharsetId set = named_set(k);
    if (scan.count < scan.sets.size()) scan.sets[scan.count] = set;
    ++scan.count;
    if (set == charset_unknown) {
      if (!scan.unknown) {
        scan.unknown = true;
        scan.unknown_name.assign(reinterpret_cast<const char*>(k.name), k.name_length);
      }
    } else {
      scan.unicode = scan.unicode || through_unicode(set, to);
      if (first) {
        scan.first_known = true;
        scan.first = set;
      }
    }
    first = false;
  }
  return scan;
}

UnicodeFaults convert_message_text(const unsigned char* text, std::size_t length,
                                   OutputBuffer& o, const Conversion& c, Report& report,
                                   const SetKludgeScan* scan) {
  UnicodeFaults faults;
  std::size_t kludges_met = 0;
  const unsigned char* p = text;
  const unsigned char* const end = text + length;
  const CharsetId to = c.to;
  const RunTranslation copy = copying_translation();  // for kludge lines
  Reading reading = reading_for(c.from, c);
  bool in_kludge_line = false;
  // Placement only writes the new lines, so without -k it has nothing to do.
  Placement placement = Placement::done;
  if (c.kludge)
    placement = starts_with(p, end, "AREA:") ? Placement::awaiting_area_end : Placement::due;

  while (p < end) {
    if (placement == Placement::due) {
      p = place_new_lines(o, p, end, to, c.nolf);
      placement = Placement::done;
      continue;
    }
    const StopBytes& stop = in_kludge_line || placement == Placement::awaiting_area_end
                                ? *reading.line_stops
                                : *reading.text_stops;
    if (in_kludge_line)
      p = translate_run(o, p, end, stop, copy, c.kernel);
    else if (reading.unicode)
      p = unicode_run(o, p, end, stop, reading.source, c, faults);
    else if (to == charset_ascii_forms)
      p = expand_run(o, p, end, stop, translation_map(reading.source, charset_ascii_forms));
    else
      p = translate_run(o, p, end, stop, reading.translation, c.kernel);
    if (p == end) break;

    const unsigned char b = *p;
    if (b == ctrl_a) {
      in_kludge_line = true;
      const SetKludge k = set_kludge_at(p, end);
      if (k.kind == SetKludge::Kind::none) {
        put(o, b);
        ++p;
        continue;
      }
      if (k.kind != SetKludge::Kind::i51) report_old_kludge(k, report);
      const CharsetId named = scan != nullptr && kludges_met < scan->sets.size()
                                  ? scan->sets[kludges_met]
                                  : named_set(k);
      ++kludges_met;
      if (named != charset_unknown && named != reading.source) reading = reading_for(named, c);
      // The rest of an I51 line, if any, stays and passes untranslated.
      if (k.line_ended) in_kludge_line = false;
      p = k.after;
    } else if (b == cr || (b == lf && (in_kludge_line || placement == Placement::awaiting_area_end))) {
      // A line ends at its first CR or LF: a kludge line, and the area line after which the new
      // lines stand.
      in_kludge_line = false;
      if (placement == Placement::awaiting_area_end) placement = Placement::due;
      if (b == cr || !c.nolf) put(o, b);
      ++p;
    } else {
      ++p;  // a dropped LF or soft CR
    }
  }
  return faults;
}

}  // namespace morva
