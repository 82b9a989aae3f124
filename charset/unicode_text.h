#pragma once
// Text read and written through Unicode: every pair of sets but those that the letter table
// decides, a character at a time, with what the sets cannot read or write noted.
#include <cstddef>

#include "charset/byte_runs.h"
#include "charset/charset_table.h"
#include "charset/code_pages.h"

namespace morva {

// Whether `set` is one of the eleven sets of the table, 0 to 10.
inline bool is_table_set(CharsetId set) {
  return set >= 0 && set < table_set_count;
}

// Whether text read in `source` and written in `to` goes through Unicode: with `every_pair`
// every pair; otherwise every pair but those between two of the eleven sets, and from one of them
// to -1, which the letter table decides.
inline bool through_unicode(CharsetId source, CharsetId to, bool every_pair) {
  return every_pair || !(is_table_set(source) && (is_table_set(to) || to == charset_ascii_forms));
}

// The row of the table whose letter is `c`, 1 to 42, or 0 for none: the letter of code page 437,
// or the other sign that set 2 holds in the row.
int letter_row(char32_t c);

// Writes `c` in set `to` (0 to 36, or -1) at `out` and gives the number of bytes, 0 to 4, or -1
// where `to` lacks `c`. For -1, characters below U+0080 stand as they are and the letters of the
// table as their ASCII forms (nothing for the two signs whose form is empty); no other can be
// written. No set of the eleven writes a character as 0x8D.
int write_char(char32_t c, CharsetId to, unsigned char* out);

// Writes the transliteration of `c` (transliteration_of) in set `to` (0 to 36, or -1) at `out`,
// each of its characters as write_char writes it, and gives the number of bytes, at most
// transliteration_max_length; -1 where `c` has none or `to` lacks one of its characters. A
// transliteration is never transliterated again.
int write_transliteration(char32_t c, CharsetId to, unsigned char* out);

// Where a text read through Unicode went wrong first, in each of the two ways it can.
struct UnicodeFaults {
  bool undefined = false;  // a byte that its set does not define
  CharsetId undefined_set = 0;
  bool lacking = false;  // a character that the target lacks
};

// Converts the bytes of `src` (at most `n`), read in `source`, into `to` at `dst`, up to the
// first stop byte, stopping early when fewer than char_max_length places of `room` are left, or
// before a transliteration that the room left cannot hold whole; the places from the count
// written up to `dst + room` may be written too, none beyond. With `translit` a character that
// `to` lacks is written as its transliteration where `to` can write that (write_transliteration).
// A byte that `source` does not define and a character that `to` lacks otherwise are noted in
// `faults`; with `replace` they are written as U+FFFD and "?" (a broken UTF-8 sequence as one
// U+FFFD for each maximal part of it), without it they are left out. A byte 0x8D of one of the
// eleven sets is the soft carriage return, which no other set has: it passes into one of the
// eleven, and is left out of any other.
UnicodeRun convert_unicode_run(const unsigned char* src, std::size_t n, unsigned char* dst,
                               std::size_t room, CharsetId source, CharsetId to,
                               const StopBytes& stop, bool replace, bool translit,
                               UnicodeFaults& faults, RunKernel kernel);

}  // namespace morva
