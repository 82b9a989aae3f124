#pragma once
// Word matching on NUL-terminated byte strings: whether a text begins with a pattern, and the
// upper-case copy (ASCII and eight national letters of code page 437) that names are matched in.
#include <cstddef>
#include <cstdint>
#include <string>

namespace morva {

// The letters that upcase_national folds: the byte at position i of lower_letters becomes the
// byte at position i of upper_letters (ASCII and eight national letters of code page 437).
extern const char lower_letters[35];
extern const char upper_letters[35];

// Whether `text` begins with `pattern`: 0 when it does (equal texts included), -1 when `text` is
// shorter than `pattern`, 1 otherwise. Bytes compare exactly, with no case folding.
inline std::int16_t prefix_match(const char* pattern, const char* text) {
  std::size_t i = 0;
  while (pattern[i] != '\0' && pattern[i] == text[i]) ++i;
  if (pattern[i] == '\0') return 0;
  // A text shorter than the pattern gives -1 wherever they part; only as much of the text is
  // looked at as the pattern needs, so a long text costs nothing.
  for (; pattern[i] != '\0'; ++i)
    if (text[i] == '\0') return -1;
  return 1;
}

// `c` made small where it is an ASCII capital.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `name` with ASCII capitals made small: the form in which file names are matched, and in which
// a folder that ignores case takes them alike.
std::string folded_name(const std::string& name);

// Whether `name` matches the wildcard `pattern`: "*" stands for any bytes, "?" for one, and ASCII
// letters match in either case.
bool wildcard_match(const char* pattern, const char* name);

// Copies `src` into `dst` with every byte of lower_letters replaced by its capital, then a NUL.
// `dst` has room for the length of `src` plus one.
void upcase_national(char* dst, const char* src);

}  // namespace morva
