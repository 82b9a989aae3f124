#pragma once
// The letter table of the eleven sets 0 to 10: each of its 42 national letters in each set, their
// ASCII forms for the target -1, and the byte maps derived from it that translate between them.
#include <array>
#include <cstdint>

#include "charset/sets.h"

namespace morva {

constexpr int row_count = 42;

// One string per set of the eleven: its byte for each of the 42 letters (row r at index r - 1),
// then a 0. A blank marks a letter the set lacks.
using CharsetColumn = std::array<unsigned char, row_count + 1>;
extern const std::array<CharsetColumn, table_set_count> charset_columns;

// The letter of each row as a Unicode character (row r at index r - 1): the letter that code page
// 437 has in the row.
extern const std::array<char32_t, row_count> letter_chars;

// The rows whose byte in set 2 is another sign than the letter of code page 437: y acute in the
// row of y diaeresis, the division sign in the row of the infinity sign. Both signs of such a row
// are its letters.
struct SecondLetter {
  int row;
  char32_t c;
};
extern const std::array<SecondLetter, 2> second_letters;

// The ASCII form of each row, for the target -1; index 0 (no row) is the empty string.
extern const char* const umlaut_expansions[row_count + 1];

// A byte for each byte.
using ByteMap = std::array<unsigned char, 256>;

// The map from table set `from` to `to` (0 to 10, or -1 for the row numbers of the letters).
const ByteMap& translation_map(CharsetId from, CharsetId to);

// The high nibbles in which translation_map(from, to) changes bytes: bit h for bytes 0xh0-0xhF.
// A translation need only look at the rows of those nibbles.
std::uint16_t changed_nibbles_of(CharsetId from, CharsetId to);

// A map that leaves every byte as it is.
const ByteMap& identity_map();

// The byte `ch` of set `from` in set `to` (0 to 10): the target's byte of the same letter, a
// blank where the target lacks it, `ch` itself where `ch` is no letter of `from`. For `to` -1 the
// letter's row number (1 to 42), or 0 when `ch` is none. Only the low 8 bits of `ch` count.
std::uint8_t translate_char(int ch, CharsetId from, CharsetId to);

}  // namespace morva
