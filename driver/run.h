#pragma once

namespace morva {

// One whole run of the program on its command line; gives the exit status, 0 or 9.
int run(int argc, char** argv);

}  // namespace morva
