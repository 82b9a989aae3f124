#include "packet/io.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace morva {

int Descriptor::reset() {
  if (fd_ < 0) return 0;
  const int err = close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return err;
}

FolderLock::FolderLock(int fd, bool exclusive) : fd_(fd) {
  if (fd_ < 0) return;
  while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) {
      fd_ = -1;
      return;
    }
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) flock(fd_, LOCK_UN);
}

long DescriptorSource::read(unsigned char* p, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, p, n);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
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
