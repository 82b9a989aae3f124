#pragma once
#include <cstdint>

namespace morva {

// The option words: 0 (off) or -1 (on). Set by the driver before the first file is touched and
// only read afterwards, by the text conversion.
extern std::int16_t opt_kludge;  // -1: write a set kludge and a tag line into every text
extern std::int16_t opt_nolf;    // -1: drop line feeds
extern std::int16_t opt_nosoft;  // -1: drop soft carriage returns (0x8D)

}  // namespace morva
