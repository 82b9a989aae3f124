#pragma once
#include <cstddef>
#include <cstdint>

#include "charset/charset_table.h"

namespace morva {

// The bytes that end a run of ordinary text bytes, one to four of them, and the same as a table.
struct StopBytes {
  int count;
  unsigned char bytes[4];
  bool stops[256];
};

// The stop bytes of one state of the text conversion: ^A always; CR when `at_cr`; LF and soft CR
// when they are dropped.
const StopBytes& stop_bytes_for(bool at_cr, bool drop_lf, bool drop_soft);

// A byte map, with the high nibbles in which it changes bytes.
struct RunTranslation {
  const ByteMap* map;
  int nibble_count;
  unsigned char nibbles[16];
};

// `map` prepared for translate_until_stop; `nibbles` has bit h set where it changes bytes
// 0xh0-0xhF.
RunTranslation make_run_translation(const ByteMap& map, std::uint16_t nibbles);

// Whether this processor can translate in wide blocks.
bool wide_runs_available();

// Maps the bytes of `src` through the map into `dst`, up to the first stop byte and at most `n`;
// returns how many. With `wide` (where available) whole blocks of 32 bytes go at a time; the
// bytes written are the same either way.
std::size_t translate_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                 const RunTranslation& t, const StopBytes& stop, bool wide);

}  // namespace morva
