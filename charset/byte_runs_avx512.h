#pragma once
// The AVX-512 kernel's parts, for charset/byte_runs.cc alone, which calls them only on a processor
// that runs AVX-512 with VBMI and VBMI2: mapping and copying do a whole run, in blocks of 64
// bytes and its tail by a mask; the others do whole blocks of 64 bytes, the plain loop the rest.
#include <cstddef>

#include "charset/byte_runs.h"

namespace morva {

// Maps the `n` bytes of `src`, 64 at a time and the tail by a mask, and gives the position of the
// first stop byte, or n. A block that holds a stop byte is written whole all the same (the tail
// no further than n).
std::size_t translate_blocks_avx512(const unsigned char* src, std::size_t n, unsigned char* dst,
                                    const RunTranslation& t, const StopBytes& stop);

// Copies the bytes of `src` up to the first byte of 0x80 or above or a stop byte, as
// translate_blocks_avx512 maps them.
std::size_t copy_ascii_blocks_avx512(const unsigned char* src, std::size_t n, unsigned char* dst,
                                     const StopBytes& stop);

// The room that a block into or out of UTF-8 needs: into UTF-8, the forms of 64 bytes take up to
// 192 places and the last of their stores of 64 bytes starts at most 144 in; out of it, one
// store of 64 bytes. Each leaves char_max_length places after every character, and a block
// writes nothing at or past dst + room.
constexpr std::size_t avx512_unicode_room = 144 + 64;

// Writes the bytes of `src`, read in single-byte set `source`, in UTF-8, as
// bytes_to_utf8_until_stop does, 64 at a time: each byte's form looked up in the columns of its
// set, and the forms packed together. Stops where fewer than 64 bytes of `src` or
// avx512_unicode_room places of room are left, and where the plain step stops.
UnicodeRun bytes_to_utf8_blocks_avx512(const unsigned char* src, std::size_t n, unsigned char* dst,
                                       std::size_t room, CharsetId source, const StopBytes& stop);

// Writes the UTF-8 characters of `src` in single-byte set `to`, as utf8_to_bytes_until_stop does,
// 64 bytes at a time: sequences of two bytes through the blocks of U+0000 to U+07FF, of three
// through the pages, each block of 64 characters looked up for all its characters at once; those
// of three bytes that start with 0xE0 or 0xED are left to the plain step, which checks their
// second byte's narrower range. The stop bytes are ASCII. Stops where fewer than 64 bytes of
// `src` or avx512_unicode_room places of room are left.
UnicodeRun utf8_to_bytes_blocks_avx512(const unsigned char* src, std::size_t n, unsigned char* dst,
                                       std::size_t room, CharsetId to, const StopBytes& stop);

}  // namespace morva
