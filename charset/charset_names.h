#pragma once
// Set names as set kludges and the command line give them, and the kludge line that names a
// target set in a converted text.
#include <cstddef>
#include <string_view>
#include <vector>

#include "charset/sets.h"

namespace morva {

// Room for a set name as a set kludge holds it: 79 characters and the NUL.
constexpr std::size_t set_name_capacity = 80;

// The set that a set kludge's name gives (a row of `charsets`), or charset_unknown. The name's
// first 79 characters, upper-cased, are matched against every pattern: it matches where the name
// begins with it and no ASCII letter or digit follows it there. The last match decides.
[[nodiscard]] CharsetId charset_from_name(const char* name);

// What a set name gives, and whether it is an IBMPC name: one that gives code page 437 through
// the entry "IBMPC" or "IBM" ("IBMPC 2", "IBM PC"). Writers of Russian mail mean code page 866 by
// those, so a CODEPAGE kludge or the run may say what they mean; "CP437" and "IBM437" name code
// page 437 itself.
struct NameMatch {
  CharsetId set;
  bool ibmpc;
};
[[nodiscard]] NameMatch match_charset_name(const char* name);

// The set that a CODEPAGE kludge's number names (866 is code page 866), or charset_unknown.
[[nodiscard]] CharsetId charset_from_code_page(long number);

// The patterns of the name list that give `set`, in the order of the list.
std::vector<std::string_view> charset_names_of(CharsetId set);

// The kludge text that names target `to` (a set, or -1), without ^A and CR; nullptr for any other.
const char* charset_kludge_text(CharsetId to);

// The longest line that write_charset_kludge writes.
constexpr std::size_t charset_kludge_line_max = 32;

// Writes the kludge line for target `to` at `dst`: ^A, the set's kludge text, CR; for a `to`
// that is neither a set nor -1 only ^A and CR. Gives the number of bytes written.
std::size_t write_charset_kludge(unsigned char* dst, CharsetId to);

}  // namespace morva
