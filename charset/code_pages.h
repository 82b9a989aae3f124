#pragma once
// The code pages of every single-byte set, as generated from iconv, and UTF-8: the character of a
// byte, the byte of a character, the UTF-8 form of every byte, and UTF-8 read and written.
#include <array>
#include <cstdint>

#include "charset/sets.h"

namespace morva {

constexpr char32_t no_char = 0xFFFFFFFF;  // a byte that its set does not define
constexpr char32_t replacement_char = 0xFFFD;

// Whether byte `b` of `set` is 0x8D of one of the eleven sets, 0 to 10: the soft carriage return
// of their message texts, which no other set has and no character of theirs is written as.
constexpr bool is_soft_cr(CharsetId set, unsigned char b) {
  return b == 0x8D && set >= 0 && set < table_set_count;
}

// The character of byte `b` in single-byte set `set` (any set but 11), or no_char where the set
// does not define `b`. Set 11 gives no_char for every byte.
char32_t code_page_char(CharsetId set, unsigned char b);

// The byte that writes `c` in single-byte set `set`, or -1 where the set lacks `c`. In sets 0 to
// 10 no character is ever written as 0x8D (the result is then -1): in those sets that byte is the
// soft carriage return of message texts. c == 0 gives 0. Set 11 gives -1 for every character.
int code_page_byte(CharsetId set, char32_t c);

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

// Whether bytes 0x00 to 0x7F of `set` are the ASCII characters (true for 11).
bool ascii_compatible(CharsetId set);

// A character read from UTF-8 and the number of bytes it took.
struct Decoded {
  char32_t c;
  int length;
};

// One character decoded from UTF-8 at `p` (p < end). A broken sequence gives no_char and the
// length of its maximal subpart (at least 1), as the Unicode standard recommends and as Python's
// and the web's decoders do, so that each broken part becomes one U+FFFD. Overlong forms,
// surrogates and values above U+10FFFF are broken. Reads no byte at or past `end`.
Decoded decode_utf8(const unsigned char* p, const unsigned char* end);

// One character of `set` at `p` (p < end): decoded from UTF-8 in set 11, else the byte's own
// character (no_char where the set does not define it), of length 1.
inline Decoded read_char(CharsetId set, const unsigned char* p, const unsigned char* end) {
  if (set == charset_utf8) return decode_utf8(p, end);
  return {code_page_char(set, *p), 1};
}

// The most bytes that encode_utf8 writes.
constexpr int utf8_max_length = 4;

// Writes `c` (a Unicode scalar value) in UTF-8 to `out` and gives the number of bytes, 1 to 4.
int encode_utf8(char32_t c, unsigned char* out);

}  // namespace morva
