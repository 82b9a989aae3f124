#pragma once
// The exit statuses of a run, which only the driver chooses: one set for converting runs and for
// --info alike; and the tally of a converting run's entries that decides it.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "driver/entries.h"
#include "driver/pool.h"

namespace morva {

// How a run ends, as the status it exits with.
enum class ExitStatus {
  done = 0,     // every listed packet converted whole (with --info: every packet sound)
  failed = 1,   // a packet not converted or only in part (bad), a named infile missing, or
                // standard output that could not be written
  refused = 9,  // the run did nothing: a wrong command line, set or folder
};

// The entries that count against a run: those whose file was not dealt with (converted whole,
// or put aside as a bad packet) under any of its names; the skip of one name of a file that was
// dealt with under another counts for nothing. Made with room for every entry before the
// conversion, so that counting allocates nothing.
class Tally {
 public:
  explicit Tally(std::size_t entries) {
    dealt_with_.reserve(entries);
    against_.reserve(entries);
  }
  // Counts the entries that gave `results`.
  void count(const std::vector<Entry>& entries, const std::vector<EntryResult>& results);
  // Whether entry `entry` counts against the run.
  bool against(std::size_t entry) const { return against_[entry]; }
  // The run's status: failed where an entry counts against it or `missing` (a named infile was
  // not there), else done.
  ExitStatus status(bool missing) const;

 private:
  std::vector<std::pair<dev_t, ino_t>> dealt_with_;  // the files dealt with, sorted
  std::vector<bool> against_;
  bool any_ = false;
};

// What became of a run's packets, for the last line of its log: a packet converted only in part,
// or skipped, counts as failed.
struct RunCount {
  int converted = 0;
  int moved_to_bad = 0;
  int failed = 0;
  int messages_left_unchanged = 0;

  void add(const PacketResult& result);
  void add(const std::vector<EntryResult>& results);
  // "Done: N converted, N moved to bad, N failed, N messages left unchanged"
  std::string line() const;
};

}  // namespace morva
