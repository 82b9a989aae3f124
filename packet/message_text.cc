#include "packet/message_text.h"

#include <cstring>

#include "charset/charset_names.h"
#include "driver/report.h"
#include "packet/options.h"

namespace morva {
namespace {

constexpr unsigned char ctrl_a = 0x01;
constexpr unsigned char lf = 0x0A;
constexpr unsigned char cr = 0x0D;
constexpr unsigned char soft_cr = 0x8D;

// Bytes written since the new lines fell due, and still held back, are written after them once
// this many have gathered: line feeds at the start of a text, or after its area line, come
// partly before and partly after the new lines.
constexpr std::size_t held_line_feeds_limit = 121;

constexpr std::size_t set_name_capacity = 80;  // 79 characters and the NUL

enum class Placement { awaiting_area_end, due, done };

// Converted bytes gather here and go to the stream in large writes.
constexpr std::size_t output_capacity = 1 << 15;
constexpr std::size_t output_slack = 64;  // room for the widest single step past the capacity

struct Output {
  std::FILE* out;
  std::size_t fill;
  unsigned char bytes[output_capacity + output_slack];
};

void flush(Output& o) {
  if (o.fill != 0) std::fwrite(o.bytes, 1, o.fill, o.out);
  o.fill = 0;
}

// A place for at least `n` bytes (n at most output_slack) at the end of the buffer.
unsigned char* room(Output& o, std::size_t n) {
  if (o.fill + n > output_capacity) flush(o);
  return o.bytes + o.fill;
}

void put(Output& o, unsigned char b) {
  *room(o, 1) = b;
  ++o.fill;
}

void put_repeated(Output& o, unsigned char b, std::size_t count) {
  while (count != 0) {
    const std::size_t n = count < output_slack ? count : output_slack;
    std::memset(room(o, n), b, n);
    o.fill += n;
    count -= n;
  }
}

bool starts_with(const unsigned char* p, const unsigned char* end, const char* keyword) {
  const std::size_t n = std::strlen(keyword);
  return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, keyword, n) == 0;
}

// Which bytes end a run of ordinary bytes: ^A and CR always, LF and soft CR when they are dropped.
struct StopBytes {
  bool stops[256];
};

constexpr StopBytes make_stop_bytes(bool drop_lf, bool drop_soft) {
  StopBytes s{};
  s.stops[ctrl_a] = true;
  s.stops[cr] = true;
  s.stops[lf] = drop_lf;
  s.stops[soft_cr] = drop_soft;
  return s;
}

constexpr StopBytes stop_bytes[2][2] = {
    {make_stop_bytes(false, false), make_stop_bytes(false, true)},
    {make_stop_bytes(true, false), make_stop_bytes(true, true)},
};

// Copies bytes unchanged up to the next stop byte; returns where it stopped.
const unsigned char* copy_run(Output& o, const unsigned char* p, const unsigned char* end,
                              const StopBytes& stop) {
  while (p < end) {
    std::size_t n = 0;
    const std::size_t most = static_cast<std::size_t>(end - p);
    unsigned char* dst = room(o, output_slack);
    const std::size_t limit = most < output_slack ? most : output_slack;
    while (n < limit && !stop.stops[p[n]]) {
      dst[n] = p[n];
      ++n;
    }
    o.fill += n;
    p += n;
    if (n < limit) break;
  }
  return p;
}

// Translates bytes through `map` up to the next stop byte; returns where it stopped.
const unsigned char* translate_run(Output& o, const unsigned char* p, const unsigned char* end,
                                   const StopBytes& stop, const ByteMap& map) {
  while (p < end) {
    std::size_t n = 0;
    const std::size_t most = static_cast<std::size_t>(end - p);
    unsigned char* dst = room(o, output_slack);
    const std::size_t limit = most < output_slack ? most : output_slack;
    while (n < limit && !stop.stops[p[n]]) {
      dst[n] = map[p[n]];
      ++n;
    }
    o.fill += n;
    p += n;
    if (n < limit) break;
  }
  return p;
}

// Writes national letters out in ASCII up to the next stop byte; returns where it stopped.
const unsigned char* expand_run(Output& o, const unsigned char* p, const unsigned char* end,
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
const unsigned char* place_new_lines(Output& o, const unsigned char* p, const unsigned char* end,
                                     CharsetId to) {
  const unsigned char* first = p;
  while (p < end && *p == lf) ++p;
  const std::size_t feeds = opt_nolf != 0 ? 0 : static_cast<std::size_t>(p - first);
  if (p == end) {
    put_repeated(o, lf, feeds);
    return p;
  }
  const std::size_t held = feeds % held_line_feeds_limit;
  put_repeated(o, lf, feeds - held);
  flush(o);
  write_charset_kludge(o.out, to);
  std::fputc(ctrl_a, o.out);
  std::fputs("TQ: ", o.out);
  std::fputs(version_text, o.out);
  std::fputc(cr, o.out);
  put_repeated(o, lf, held);
  return p;
}

// Reads the name of a CHARSET or CHRS kludge whose keyword ends at `p`, reports it and looks it
// up; returns the position after the removed line (its CR and an LF right after it), or the
// position of the 0 that ends the text when the name runs up to it.
const unsigned char* remove_set_kludge(const unsigned char* p, const unsigned char* end,
                                       const char* keyword, CharsetId& source) {
  while (p < end && (*p == ':' || *p == ' ')) ++p;
  const unsigned char* name = p;
  while (p < end && *p != cr && *p != 0) ++p;
  char set_name[set_name_capacity];
  std::size_t length = static_cast<std::size_t>(p - name);
  if (length > set_name_capacity - 1) length = set_name_capacity - 1;
  std::memcpy(set_name, name, length);
  set_name[length] = '\0';
  std::printf("Old %s: %s\n", keyword, set_name);
  const CharsetId named = charset_from_name(set_name);
  if (named != charset_unknown) source = named;
  if (p < end && *p == cr) {
    ++p;
    if (p < end && *p == lf) ++p;
  }
  return p;
}

}  // namespace

void convert_message_text(const unsigned char* text, std::size_t length, std::FILE* out,
                          CharsetId from, CharsetId to) {
  Output o;
  o.out = out;
  o.fill = 0;
  const unsigned char* p = text;
  const unsigned char* const end = text + length;
  const StopBytes& stop = stop_bytes[opt_nolf != 0][opt_nosoft != 0];
  CharsetId source = from;
  bool in_kludge_line = false;
  // Placement only writes the new lines, so without opt_kludge it has nothing to do.
  Placement placement = Placement::done;
  if (opt_kludge != 0)
    placement = starts_with(p, end, "AREA:") ? Placement::awaiting_area_end : Placement::due;

  while (p < end) {
    if (placement == Placement::due) {
      p = place_new_lines(o, p, end, to);
      placement = Placement::done;
      continue;
    }
    if (in_kludge_line)
      p = copy_run(o, p, end, stop);
    else if (to == charset_umlaut)
      p = expand_run(o, p, end, stop, translation_maps[source][0]);
    else
      p = translate_run(o, p, end, stop, translation_maps[source][to + 1]);
    if (p == end) break;

    const unsigned char b = *p;
    if (b == ctrl_a) {
      in_kludge_line = true;
      if (starts_with(p + 1, end, "CHARSET")) {
        p = remove_set_kludge(p + 8, end, "CHARSET", source);
        in_kludge_line = false;
      } else if (starts_with(p + 1, end, "CHRS")) {
        p = remove_set_kludge(p + 5, end, "CHRS", source);
        in_kludge_line = false;
      } else if (starts_with(p + 1, end, "I51")) {
        // The rest of the line, if any, stays and passes untranslated.
        source = 2;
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
  flush(o);
}

}  // namespace morva
