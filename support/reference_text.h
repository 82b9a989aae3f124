#pragma once
// A plain model of the text conversion between the eleven sets, a byte at a time, that the fast
// conversion is held against.
#include <string>

#include "charset/charset_table.h"

namespace morva::test_support {

struct TextOptions {
  bool kludge = false;
  bool nolf = false;
  bool nosoft = false;
};

// A plain model of the text conversion between the eleven sets of the table, one byte after
// another with a line buffer of its own, to hold the fast conversion against. `text` ends with
// its closing 0 and holds no other 0. Writes the converted bytes to `out` and appends the console
// lines to `console`; gives false, for a text the model does not cover, where a set kludge names
// a set beyond the table or the text holds a CODEPAGE line.
bool reference_text(const std::string& text, CharsetId from, CharsetId to,
                    const TextOptions& options, std::string& out, std::string& console);

// translate_char as a plain search of the set columns.
unsigned reference_translate(unsigned char ch, CharsetId from, CharsetId to);

}  // namespace morva::test_support
