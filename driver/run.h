#pragma once
// The whole program as a function, which main calls: reads the command line and the environment,
// runs, and gives the exit status.

namespace morva {

// One whole run of the program on its command line; gives the exit status, an ExitStatus
// (driver/exit_status.h): 0, 1 or 9.
[[nodiscard]] int run(int argc, char** argv);

}  // namespace morva
