#pragma once
#include <array>
#include <cstdint>

namespace morva {

// A set number: 0 to 10 name the eleven sets of the table; -1 is the ASCII target.
using CharsetId = std::int16_t;

constexpr CharsetId charset_umlaut = -1;    // target only: national letters written out in ASCII
constexpr CharsetId charset_unknown = -10;  // a set name that names no set
constexpr int set_count = 11;
constexpr int row_count = 42;

// One string per set: its byte for each of the 42 letters (row r at index r - 1), then a 0.
// A blank marks a letter the set lacks.
using CharsetColumn = std::array<unsigned char, row_count + 1>;
extern const std::array<CharsetColumn, set_count> charset_columns;

// The letter of each row as a Unicode character (row r at index r - 1): the letter that code page
// 437 has in the row.
extern const std::array<char32_t, row_count> letter_chars;

// The ASCII form of each row, for the target -1; index 0 (no row) is the empty string.
extern const char* const umlaut_expansions[row_count + 1];

// Every translate_char result, by from (0 to 10), to + 1 (0 to 11) and byte.
using ByteMap = std::array<unsigned char, 256>;
extern const std::array<std::array<ByteMap, set_count + 1>, set_count> translation_maps;

// For each map of translation_maps, bit h set when the map changes a byte whose high nibble is h:
// a translation need only look at the rows of bytes in those nibbles.
extern const std::array<std::array<std::uint16_t, set_count + 1>, set_count> changed_nibbles;

// The byte `ch` of set `from` in set `to` (0 to 10): the target's byte of the same letter, a
// blank where the target lacks it, `ch` itself where `ch` is no letter of `from`. For `to` -1 the
// letter's row number (1 to 42), or 0 when `ch` is none. Only the low 8 bits of `ch` count.
inline std::uint8_t translate_char(int ch, CharsetId from, CharsetId to) {
  return translation_maps[from][to + 1][static_cast<unsigned char>(ch)];
}

}  // namespace morva
