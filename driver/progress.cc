/*
 * Times and words the progress line: done() and the wait for an entry both end in tick(), where
 * the clock alone decides whether a call shows anything.
 */
#include "driver/progress.h"

#include <cstdio>
#include <new>

namespace morva {

std::string progress_text(std::size_t packets_done, std::size_t packets, std::uint64_t bytes_done,
                          std::uint64_t bytes, std::chrono::seconds elapsed) {
  constexpr double mebibyte = 1024.0 * 1024.0;
  char text[128];
  // 1572864 bytes show as 1.5.
  std::snprintf(text, sizeof text, "%zu/%zu packets, %.1f/%.1f MiB, %lld s", packets_done, packets,
                static_cast<double>(bytes_done) / mebibyte, static_cast<double>(bytes) / mebibyte,
                static_cast<long long>(elapsed.count()));
  return text;
}

void Progress::tick() {
  const Clock::time_point now = Clock::now();
  if (now - start_ <= std::chrono::seconds(1) || now - shown_ < interval) return;
  // Set before the line is made, so that after a failure too the next try waits out the interval.
  shown_ = now;
  try {
    console_.show_progress(
        progress_text(packets_done_, packets_, bytes_done_, bytes_,
                      std::chrono::duration_cast<std::chrono::seconds>(now - start_)));
  } catch (const std::bad_alloc&) {
    // A line that cannot be made is not shown; the run goes on.
  }
}

}  // namespace morva
