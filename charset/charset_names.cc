#include "charset/charset_names.h"

#include <cstring>
#include <iterator>
#include <string>

#include "charset/text_match.h"

namespace morva {
namespace {

struct NameEntry {
  const char* pattern;
  CharsetId set;
};

// The last match decides, so "ISO-60" and "ISO-69" beat "ISO-6".
constexpr NameEntry charset_names[] = {
    {"ISO-11", 0}, {"SWEDISH", 0},    {"FINNISH", 0},   {"CP437", 1},       {"IBM", 1},
    {"PC-8", 1},   {"ISO 8859-1", 2}, {"ISO8859-1", 2}, {"ISO LATIN-1", 2}, {"LATIN-1", 2},
    {"ISO-6", 2},  {"AMIGA", 2},      {"I51", 2},       {"MAC", 3},         {"FRENCH", 4},
    {"ISO-69", 4}, {"GERMAN", 5},     {"ISO-21", 5},    {"BRITISH", 6},     {"UK", 6},
    {"ISO-60", 7}, {"DANISH", 7},     {"NORWEG", 7},    {"ITALIAN", 8},     {"SPANISH", 9},
    {"JAPAN", 10},
};

// The kludge text of each target, from -1 to 10.
constexpr const char* kludge_texts[set_count + 1] = {
    "CHARSET: UMLAUT",    //  -1
    "CHRS: SWEDISH 1",    //   0
    "CHRS: IBMPC 2",      //   1
    "CHRS: LATIN-1 2",    //   2
    "CHRS: MAC 2",        //   3
    "CHRS: FRENCH 1",     //   4
    "CHRS: GERMAN 1",     //   5
    "CHRS: UK 1",         //   6
    "CHARSET: NORWEG 1",  //   7
    "CHRS: ITALIAN 1",    //   8
    "CHRS: SPANISH 1",    //   9
    "CHARSET: JAPANESE",  //  10
};

}  // namespace

CharsetId charset_from_name(const char* name) {
  char held[set_name_capacity];
  const std::size_t length = strnlen(name, set_name_capacity - 1);
  std::memcpy(held, name, length);
  held[length] = '\0';
  char upper[set_name_capacity];
  upcase_national(upper, held);
  // The last match decides, so the search may as well go backwards and stop at the first.
  for (std::size_t i = std::size(charset_names); i-- > 0;) {
    const NameEntry& entry = charset_names[i];
    // Every pattern has two characters or more; most names part from it at one of them.
    if (upper[0] == entry.pattern[0] && upper[1] == entry.pattern[1] &&
        prefix_match(entry.pattern, upper) == 0)
      return entry.set;
  }
  return charset_unknown;
}

const char* charset_kludge_text(CharsetId to) {
  return to >= -1 && to < set_count ? kludge_texts[to + 1] : nullptr;
}

constexpr bool every_kludge_line_fits() {
  for (const char* text : kludge_texts)
    if (std::char_traits<char>::length(text) + 2 > charset_kludge_line_max) return false;
  return true;
}
static_assert(every_kludge_line_fits(), "a kludge line is longer than charset_kludge_line_max");

std::size_t write_charset_kludge(unsigned char* dst, CharsetId to) {
  std::size_t n = 0;
  dst[n++] = 0x01;
  if (const char* text = charset_kludge_text(to)) {
    const std::size_t length = std::strlen(text);
    std::memcpy(dst + n, text, length);
    n += length;
  }
  dst[n++] = 0x0D;
  return n;
}

}  // namespace morva
