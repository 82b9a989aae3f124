#pragma once
// The exit statuses of a run, which only the driver chooses: one set for converting runs and for
// --info alike.

namespace morva {

// How a run ends, as the status it exits with.
enum class ExitStatus {
  done = 0,     // every listed packet converted whole (with --info: every packet sound)
  failed = 1,   // a packet not converted or only in part (bad), a named infile missing, or
                // standard output that could not be written
  refused = 9,  // the run did nothing: a wrong command line, set or folder
};

}  // namespace morva
