#pragma once
#include <cstdio>

#include "charset/charset_table.h"

namespace morva {

// The set that a set kludge's name gives (0 to 10), or charset_unknown. The name's first 79
// characters, upper-cased, are matched by prefix against every pattern; the last match decides.
CharsetId charset_from_name(const char* name);

// The kludge text that names target `to` (-1 to 10), without ^A and CR; nullptr for any other.
const char* charset_kludge_text(CharsetId to);

// Writes the kludge line for target `to` to `out`: ^A, the set's kludge text, CR. For a `to`
// outside -1 to 10 only ^A and CR are written.
void write_charset_kludge(std::FILE* out, CharsetId to);

}  // namespace morva
