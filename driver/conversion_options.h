#pragma once
// The options of a conversion beyond its two sets, read into its settings: what an IBMPC name
// means, the rules for messages without a set kludge, --names and --exact.
#include "driver/command_line.h"
#include "driver/console.h"
#include "packet/conversion.h"

namespace morva {

// Fills the settings of `c` that the options of `line` give. Gives false, after the refusal's
// line on `console`, where an option names no set or an area rule cannot be used.
[[nodiscard]] bool read_conversion_options(const CommandLine& line, Conversion& c,
                                           Console& console);

// The set that option `o` names: 0 to 31, or also -1 where `target`. Gives false, after the
// refusal's line, where it names none.
[[nodiscard]] bool read_option_set(const ValuedOption& o, bool target, CharsetId& set,
                                   Console& console);

}  // namespace morva
