#pragma once
// The log of a run (--log=FILE): each console line, stamped with the local time and the process,
// appended whole, so that runs at once interleave whole lines.
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "os/handles.h"

namespace morva {

// A log file open for appending.
class RunLog {
 public:
  // Opens `path`, made with mode 0640 where it is new, for appending; gives 0 or the errno of
  // the open that failed.
  [[nodiscard]] int open(const std::string& path);
  bool is_open() const { return fd_.valid(); }
  const std::string& path() const { return path_; }

  // Appends the pieces as one line, "YYYY-MM-DD HH:MM:SS [PID] " and the pieces, and where `err`
  // is not 0 ": " and the system's text for it, in one write. Gives 0, or the errno of the write
  // that failed.
  [[nodiscard]] int line(std::span<const std::string_view> pieces, int err = 0);

 private:
  Descriptor fd_;
  std::string path_;
  std::string pending_;  // the line being written, its room kept from one to the next
};

// The stamp of a log line at time `t` of process `pid`: "2027-01-03 09:05:00 [1234] ".
std::string log_stamp(std::time_t t, long pid);

}  // namespace morva
