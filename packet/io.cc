#include "packet/io.h"

#include <unistd.h>

#include <cerrno>

namespace morva {

long DescriptorSource::read(unsigned char* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n && !ended_) {
    const ssize_t got = ::read(fd_, p + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<std::size_t>(got);
    taken_ += got;
    // A short read of a regular file that has given all its bytes is its end; a short read
    // before them (a file system that gives less) reads on.
    ended_ = got == 0 || (size_ >= 0 && taken_ >= size_ && done < n);
  }
  return static_cast<long>(done);
}

bool DescriptorSink::write(const unsigned char* p, std::size_t n) {
  while (n != 0) {
    const ssize_t done = ::write(fd_, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace morva
