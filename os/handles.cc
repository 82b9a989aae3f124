#include "os/handles.h"

#include <fcntl.h>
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

DirectoryStream::DirectoryStream(int folder) {
  const int fd = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  dir_ = fdopendir(fd);
  if (dir_ == nullptr) {
    error_ = errno;  // before the close, which may change errno
    close(fd);
    return;
  }
  // A duplicate shares the folder's offset, which an earlier reading may have moved.
  rewinddir(dir_);
}

DirectoryStream::~DirectoryStream() {
  if (dir_ != nullptr) closedir(dir_);
}

FolderLock::FolderLock(int fd, int operation) : fd_(fd) {
  if (fd_ < 0) return;
  while (flock(fd_, operation) != 0) {
    if (errno != EINTR) {
      fd_ = -1;
      return;
    }
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) flock(fd_, LOCK_UN);
}

FolderLocking::FolderLocking(int folder)
    : fd_(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

FolderLock FolderLocking::hold_alone_while_listing(int folder) {
  return FolderLock(folder, LOCK_EX);
}

FolderLock FolderLocking::hold_shared_while_committing() const {
  return FolderLock(fd_.get(), LOCK_SH);
}

}  // namespace morva
