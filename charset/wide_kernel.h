#pragma once
// The parts of a wide kernel, for the dispatch in charset/byte_runs.cc and the kernels' own
// sources alone: what each kernel's source, compiled for its instruction set, gives the dispatch.
#include <cstddef>

#include "charset/byte_runs.h"

namespace morva {

// What a wide kernel does; the plain loop of the dispatch finishes what it leaves.
struct WideKernel {
  // Maps the blocks of `src` (at most `n` bytes; which, `shortest` and the kernel say: `src` and
  // `dst` do not overlap, as a last block may map bytes again) and gives the position of the
  // first stop byte in them, or the number of bytes they hold. A block that holds a stop byte is
  // written whole all the same, never past dst + n.
  std::size_t (*translate_blocks)(const unsigned char* src, std::size_t n, unsigned char* dst,
                                  const RunTranslation& t, const StopBytes& stop);
  // Copies the blocks of `src` up to the first byte of 0x80 or above or a stop byte, as
  // translate_blocks maps them.
  std::size_t (*copy_ascii_blocks)(const unsigned char* src, std::size_t n, unsigned char* dst,
                                   const StopBytes& stop);
  std::size_t shortest;  // the shortest run that the two above take: shorter go to the plain loop
  // Writes the bytes of `src`, read in single-byte set `source`, in UTF-8, as
  // bytes_to_utf8_until_stop does, a block at a time. Stops where fewer than `to_utf8_block`
  // bytes of `src` or `unicode_room` places of room are left, and where the plain step stops.
  UnicodeRun (*bytes_to_utf8_blocks)(const unsigned char* src, std::size_t n, unsigned char* dst,
                                     std::size_t room, CharsetId source, const StopBytes& stop);
  std::size_t to_utf8_block;  // the fewest bytes that bytes_to_utf8_blocks takes
  // Writes the UTF-8 characters of `src` in single-byte set `to`, as utf8_to_bytes_until_stop
  // does, a block at a time, leaving to the plain step what it does not take. The stop bytes are
  // ASCII. Stops where fewer than `from_utf8_block` bytes of `src` or `unicode_room` places of
  // room are left.
  UnicodeRun (*utf8_to_bytes_blocks)(const unsigned char* src, std::size_t n, unsigned char* dst,
                                     std::size_t room, CharsetId to, const StopBytes& stop);
  std::size_t from_utf8_block;  // the fewest bytes that utf8_to_bytes_blocks takes
  // The room that such a block needs: it leaves char_max_length places after every character,
  // and writes nothing at or past dst + room.
  std::size_t unicode_room;
};

// The wide kernels, each defined in its own source (charset/byte_runs_NAME.cc) and reached only on
// a processor that runs its instructions.
extern const WideKernel avx2_kernel;
extern const WideKernel avx512_kernel;

}  // namespace morva
