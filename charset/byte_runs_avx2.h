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

}  // namespace morva
