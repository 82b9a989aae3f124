#pragma once
// The run of `morva --info`, which tells what packets hold and writes nothing but the console.
// Its exit statuses are those of a converting run.
#include "driver/console.h"
#include "driver/exit_status.h"
#include "driver/settings.h"
#include "os/handles.h"

namespace morva {

// `morva --info PATTERN... [--from SET] [--to SET]`: tells what the packets that the patterns
// name hold, without writing anything, reading and judging them with the conversion that
// `settings` gives. Gives the exit status: done, failed when a packet is bad or cannot be
// read (or a named file is missing), refused when the run is refused. The folders that `caller`
// covers are listed without a lock of the run's own.
[[nodiscard]] ExitStatus info_run(Settings& settings, Console& console, const CallerLocks& caller);

}  // namespace morva
