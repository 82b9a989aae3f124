#pragma once
#include <string>

#include "charset/charset_table.h"

namespace morva::testing {

struct TextOptions {
  bool kludge = false;
  bool nolf = false;
  bool nosoft = false;
};

// A plain model of the text conversion, one byte after another with a line buffer of its own,
// to hold the fast conversion against. `text` ends with its closing 0 and holds no other 0.
// Returns the bytes written; the console lines are appended to `console`.
std::string reference_text(const std::string& text, CharsetId from, CharsetId to,
                           const TextOptions& options, std::string& console);

// translate_char as a plain search of the set columns.
unsigned reference_translate(unsigned char ch, CharsetId from, CharsetId to);

}  // namespace morva::testing
