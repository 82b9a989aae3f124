#pragma once
// The transliterations of characters, generated once from ICU: what a character that a target
// lacks may be written as instead, in characters that the target may have.
#include <cstddef>
#include <string_view>

namespace morva {

// The most bytes that a transliteration takes in UTF-8. Written in any set it takes no more: a
// single-byte set writes each of its characters as one byte, the target -1 as its ASCII form,
// which is no longer than the character's UTF-8.
constexpr std::size_t transliteration_max_length = 24;

// The characters that have a transliteration are below this one.
constexpr char32_t transliteration_limit = 0x20000;

// The transliteration of a character in UTF-8, where it has one (`found`); it may be empty
// (ICU drops some signs), and it may hold characters beyond ASCII.
struct Transliteration {
  bool found;
  std::string_view utf8;
};

// What ICU's transform "Russian-Latin/BGN; Any-Latin; Latin-ASCII" makes of `c` alone, where
// that is not `c` itself; for box drawing (U+2500 to U+257F) "-", "|" or "+" by the words of the
// character's name, for block elements (U+2580 to U+259F) "#", for the euro sign "EUR". No
// transliteration holds a control character. Characters from transliteration_limit up have
// none.
[[nodiscard]] Transliteration transliteration_of(char32_t c);

}  // namespace morva
