#pragma once
#include "driver/command_line.h"
#include "driver/console.h"

namespace morva {

// `morva --info PATTERN... [--from SET]`: tells what the packets that the patterns name hold,
// without writing anything. Gives the exit status: 0, 1 when a packet is bad or cannot be read,
// 9 when the run is refused.
int info_run(const CommandLine& line, Console& console);

}  // namespace morva
