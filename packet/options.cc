/*
 * Defines the option words; all three start at 0, off.
 */
#include "packet/options.h"

namespace morva {

std::int16_t opt_kludge = 0;
std::int16_t opt_nolf = 0;
std::int16_t opt_nosoft = 0;

}  // namespace morva
