#pragma once
// The code pages of every single-byte set, as generated from iconv, and UTF-8: the character of a
// byte, the byte of a character, and UTF-8 read and written. The tables behind them, which the
// kernels read directly, are in charset/code_page_tables.h.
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
