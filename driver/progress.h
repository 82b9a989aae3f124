#pragma once
// The progress line of a run on a terminal: the packets and bytes done of all, and the time the
// run has taken, kept up to date at the foot of the error stream.
#include <chrono>
#include <cstdint>
#include <string>

#include "driver/console.h"

namespace morva {

// A run's progress, shown on `console` once the run has gone on for more than a second, at most
// ten times a second, and erased at the end. Every other console line erases it first.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  Progress(Console& console, std::size_t packets, std::uint64_t bytes, Clock::time_point start)
      : console_(console), packets_(packets), bytes_(bytes), start_(start) {}
  ~Progress() { console_.erase_progress(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // One more packet done, of `bytes` bytes; the line is shown where it is due.
  void done(std::uint64_t bytes) {
    ++packets_done_;
    bytes_done_ += bytes;
    tick();
  }
  // Shows the line where it is due. Throws nothing: a line that cannot be made is not shown.
  void tick();

  // How long the run may wait before the line is due again.
  static constexpr std::chrono::milliseconds interval{100};

 private:
  Console& console_;
  std::size_t packets_;
  std::uint64_t bytes_;
  Clock::time_point start_;
  std::size_t packets_done_ = 0;
  std::uint64_t bytes_done_ = 0;
  Clock::time_point shown_{};
};

// The progress line: "12/300 packets, 45.2/120.0 MiB, 3 s".
std::string progress_text(std::size_t packets_done, std::size_t packets, std::uint64_t bytes_done,
                          std::uint64_t bytes, std::chrono::seconds elapsed);

}  // namespace morva
