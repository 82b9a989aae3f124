#pragma once
// The run of `morva --info`, which tells what packets hold and writes nothing but the console.
// Its exit statuses are those of a converting run.
#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/exit_status.h"
#include "os/handles.h"

namespace morva {

// `morva --info PATTERN... [--from SET]`: tells what the packets that the patterns name hold,
// without writing anything. Gives the exit status: done, failed when a packet is bad or cannot be
// read (or a named file is missing), refused when the run is refused. The folders that `caller`
// covers are listed without a lock of the run's own.
[[nodiscard]] ExitStatus info_run(const CommandLine& line, Console& console,
                                  const CallerLocks& caller);

}  // namespace morva
