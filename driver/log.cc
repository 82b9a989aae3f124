/*
 * Appends stamped lines to a log file: open comes first, then each call of line joins the stamp,
 * the pieces and any error text in pending_ before handing them to the sink in one call.
 */
#include "driver/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "packet/io.h"

namespace morva {

int RunLog::open(const std::string& path) {
  path_ = path;
  fd_ =
      Descriptor(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0640));
  return fd_.valid() ? 0 : errno;
}

std::string log_stamp(std::time_t t, long pid) {
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[64];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // The buffer has room to spare: 19 characters of date and time, 4 of brackets and blanks, and at
  // most 20 for the number.
  const int more = std::snprintf(stamp + n, sizeof stamp - n, " [%ld] ", pid);
  return std::string(stamp, n + static_cast<std::size_t>(more));
}

int RunLog::line(std::span<const std::string_view> pieces, int err) {
  pending_ = log_stamp(std::time(nullptr), static_cast<long>(getpid()));
  for (const std::string_view piece : pieces) pending_ += piece;
  if (err != 0) {
    pending_ += ": ";
    pending_ += std::strerror(err);
  }
  pending_ += '\n';
  DescriptorSink sink(fd_.get());
  if (!sink.write(reinterpret_cast<const unsigned char*>(pending_.data()), pending_.size()))
    return errno;
  return 0;
}

}  // namespace morva
