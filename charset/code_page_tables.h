#pragma once
// The tables of the code pages in the shapes that the kernels and the conversion through Unicode
// read directly, for the charset floor and its tests alone: the bytes of characters in blocks,
// the UTF-8 form of every byte, and the same in columns for the wide kernels.
#include <array>
#include <cstdint>

#include "charset/code_pages.h"

namespace morva {

// The bytes that write 64 characters in a row in one single-byte set, 0 where the set lacks a
// character: byte 0 writes U+0000 alone, so 0 stands for "lacking" everywhere but there.
using CharBlock = std::array<unsigned char, 64>;

// The blocks of 64 characters of 4096 in a row (U+n000 to U+nFFF), by their number in the pool.
using BlockPage = std::array<std::uint16_t, 64>;

// Where the blocks of one single-byte set are, by their number in the pool. `low` holds the 32
// blocks of U+0000 to U+07FF by bits 6 to 10 of the character: the low five bits of the first
// byte of its UTF-8 form, whose second byte's low six bits are its place in the block. `pages`
// holds a page for each 4096 characters up to U+FFFF by bits 12 to 15, the low four bits of the
// first byte of a 3-byte form, and a page's block by bits 6 to 11, the second byte's low six; the
// entries of a page below U+0800 are the empty block.
struct SetBlocks {
  std::uint16_t low[32];
  std::uint16_t pages[16];
};

// The bytes that write every character below U+10000 in every single-byte set, without a search:
// blocks shared by the sets that write 64 characters alike, `blocks[0]` empty and `pages[0]`
// empty blocks alone; `sets` by set number (set 11 has empty blocks alone). A conversion reads
// the blocks of its set only: a few kilobytes of them.
struct CharByteTables {
  const CharBlock* blocks;
  const BlockPage* pages;
  const SetBlocks* sets;
};
extern const CharByteTables char_byte_tables;

// The byte that writes `c` (below U+10000) in single-byte set `set`, or 0 where the set lacks it
// or c == 0.
constexpr unsigned char block_byte(const CharByteTables& t, CharsetId set, char32_t c) {
  const SetBlocks& s = t.sets[set];
  if (c < 0x800) return t.blocks[s.low[c >> 6]][c & 0x3F];
  return t.blocks[t.pages[s.pages[c >> 12]][c >> 6 & 0x3F]][c & 0x3F];
}

// A byte of a single-byte set written in UTF-8: its bytes (every character of the code pages
// is below U+10000) and their number, 0 where the set does not define the byte.
struct Utf8Bytes {
  unsigned char length;
  unsigned char bytes[3];
};
using Utf8Forms = std::array<std::array<Utf8Bytes, 256>, charset_count>;
extern const Utf8Forms code_page_utf8_forms;
inline const Utf8Bytes& code_page_utf8(CharsetId set, unsigned char b) {
  return code_page_utf8_forms[set][b];
}

// The UTF-8 forms of the 128 bytes of a single-byte set that are not ASCII as they stand, in
// three columns, for the kernels that look up many bytes at once. Where the set's bytes 0x00 to
// 0x7F are ASCII (`high`) the columns hold bytes 0x80 to 0xFF; in another set they hold bytes
// 0x00 to 0x7F, and the set defines no byte above them.
struct alignas(64) Utf8FormColumns {
  unsigned char first[128];   // 0xFF, which no form holds, where the set does not define the byte
  unsigned char second[128];  // 0 for a form of one byte
  unsigned char third[128];   // 0 for a form of one or two bytes
  bool high;
};
extern const std::array<Utf8FormColumns, charset_count> utf8_form_columns;

// The bytes 0x00 to 0x7F of a single-byte set that are not ASCII as they stand, a bit each (bit
// b % 8 of byte b / 8): those whose character is another, and those whose character the set
// writes as another byte or lacks. None where the set's bytes 0x00 to 0x7F are ASCII.
using LowByteBits = std::array<unsigned char, 16>;
extern const std::array<LowByteBits, charset_count> unlike_ascii_bytes;

}  // namespace morva
