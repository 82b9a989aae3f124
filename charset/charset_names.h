#pragma once
#include <cstddef>

#include "charset/charset_table.h"

namespace morva {

// Room for a set name as a set kludge holds it: 79 characters and the NUL.
constexpr std::size_t set_name_capacity = 80;

// The set that a set kludge's name gives (0 to 24), or charset_unknown. The name's first 79
// characters, upper-cased, are matched by prefix against every pattern; the last match decides.
CharsetId charset_from_name(const char* name);

// The kludge text that names target `to` (-1 to 24), without ^A and CR; nullptr for any other.
const char* charset_kludge_text(CharsetId to);

// What each set is, for people: its number and its name.
struct CharsetDescription {
  CharsetId set;
  const char* name;
};
extern const CharsetDescription charset_descriptions[26];

// The longest line that write_charset_kludge writes.
constexpr std::size_t charset_kludge_line_max = 32;

// Writes the kludge line for target `to` at `dst`: ^A, the set's kludge text, CR; for a `to`
// outside -1 to 24 only ^A and CR. Gives the number of bytes written.
std::size_t write_charset_kludge(unsigned char* dst, CharsetId to);

}  // namespace morva
