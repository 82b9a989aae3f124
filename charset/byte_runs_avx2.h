#pragma once
// The AVX2 kernel's parts, for charset/byte_runs.cc alone, which calls them only on a processor
// that runs AVX2: each does the whole blocks of 32 bytes, and the plain loop finishes the tail.
#include <cstddef>

#include "charset/byte_runs.h"

namespace morva {

// Maps the whole blocks of 32 bytes of `src` (the first n - n % 32) and gives the position of the
// first stop byte in them, or the number of bytes in them. A block that holds a stop byte is
// written whole all the same.
std::size_t translate_blocks_avx2(const unsigned char* src, std::size_t n, unsigned char* dst,
                                  const RunTranslation& t, const StopBytes& stop);

// Copies the whole blocks of 32 bytes of `src` up to the first byte of 0x80 or above or a stop
// byte, as translate_blocks_avx2 does them.
std::size_t copy_ascii_blocks_avx2(const unsigned char* src, std::size_t n, unsigned char* dst,
                                   const StopBytes& stop);

// The room that a block into or out of UTF-8 needs: 32 bytes stored whole, and a form of up to
// three bytes at most 31 places in, which leave char_max_length places after each character. A
// block writes nothing at or past dst + room.
constexpr std::size_t avx2_unicode_room = 32 + char_max_length;

// Writes the bytes of `src`, read in single-byte set `source`, in UTF-8, as
// bytes_to_utf8_until_stop does, in blocks of 32 bytes: each block of ASCII whole, and the other
// bytes one at a time. Stops where fewer than 32 bytes of `src` or avx2_unicode_room places of
// room are left, and where the plain step stops.
UnicodeRun bytes_to_utf8_blocks_avx2(const unsigned char* src, std::size_t n, unsigned char* dst,
                                     std::size_t room, CharsetId source, const StopBytes& stop);

// Writes the UTF-8 characters of `src` in single-byte set `to`, as utf8_to_bytes_until_stop does,
// in blocks of 32 bytes: each block of ASCII whole, and the other characters one at a time; it
// leaves sequences of three bytes and more to the plain step. The stop bytes are ASCII. Stops
// where fewer than 32 bytes of `src` or avx2_unicode_room places of room are left.
UnicodeRun utf8_to_bytes_blocks_avx2(const unsigned char* src, std::size_t n, unsigned char* dst,
                                     std::size_t room, CharsetId to, const StopBytes& stop);

}  // namespace morva
