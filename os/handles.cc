/*
 * Ties descriptors, directory streams and flock locks to object lifetimes, and adds the read and
 * copy loops that go with them. CallerLocks scans /proc/self once, reading the lock lines of
 * inherited folder descriptors through read_all. FolderLocking asks it whether a folder is covered
 * before it opens or locks that folder, and hands out FolderLock holds that unlock when they end.
 */
#include "os/handles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace morva {

int Descriptor::reset() {
  if (fd_ < 0) return 0;
  // fd_ is cleared even when close fails: Linux frees the number on an error such as EINTR, so a
  // second close could hit a descriptor opened since.
  const int err = close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return err;
}

int read_all(int fd, std::string& bytes, std::size_t most) {
  char block[1 << 14];
  for (std::size_t read_so_far = 0; read_so_far < most;) {
    // The last request is cut to what remains: with `most` at 20000 and full reads, 16384 bytes
    // are asked for, then 3616.
    const ssize_t got = read(fd, block, std::min(sizeof block, most - read_so_far));
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.append(block, static_cast<std::size_t>(got));
    read_so_far += static_cast<std::size_t>(got);
  }
  return 0;
}

CopyResult copy_bytes(int from, off_t size, int to) {
  off_t at = 0;
  // The kernel's copy first; where it cannot be had, or fails, the rest by reads and writes,
  // which tell a failed read from a failed write.
  while (at < size) {
    off_t from_at = at;
    const ssize_t done =
        copy_file_range(from, &from_at, to, nullptr, static_cast<std::size_t>(size - at), 0);
    if (done > 0) {
      at += done;
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    // Zero or another error ends this loop, not the copy: `at` and the position of `to` both stand
    // after the bytes already copied, so the next loop goes on from there.
    break;
  }
  char block[1 << 16];
  while (at < size) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<off_t>(size - at, static_cast<off_t>(sizeof block)));
    const ssize_t got = pread(from, block, wanted, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {CopyResult::Status::read_failed, errno};
    if (got == 0) return {CopyResult::Status::read_failed, EIO};
    for (ssize_t written = 0; written < got;) {
      const ssize_t done = write(to, block + written, static_cast<std::size_t>(got - written));
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) return {CopyResult::Status::write_failed, errno};
      written += done;
    }
    at += got;
  }
  return {};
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

namespace {

// Whether the open file description at `fd` holds a flock lock: its lines in /proc/self/fdinfo
// name the locks it holds, one "lock:" line each, with their kind (FLOCK, POSIX, OFDLCK).
bool holds_flock(int fd) {
  const Descriptor info(
      open(("/proc/self/fdinfo/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC));
  if (!info.valid()) return false;
  std::string text;
  // What was read before a failed read is looked through all the same.
  static_cast<void>(read_all(info.get(), text));
  for (std::size_t at = 0; at < text.size();) {
    // A last line without a newline gives npos, which min turns into the text's end; `at` then
    // passes the size and the loop stops.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    if (line.substr(0, 5) == "lock:" && line.find(" FLOCK ") != std::string_view::npos) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

CallerLocks CallerLocks::inherited() {
  CallerLocks locks;
  const Descriptor fds(open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fds.valid()) return locks;
  const DirectoryStream stream(fds.get());
  if (stream.get() == nullptr) return locks;
  while (const dirent* entry = readdir(stream.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which have no digits, the standard streams, and the two descriptors this
    // scan opened itself.
    if (end == entry->d_name || *end != '\0' || fd < 3 || fd == fds.get() ||
        fd == dirfd(stream.get()))
      continue;
    ++locks.descriptors_seen_;
    struct stat st;
    if (fstat(static_cast<int>(fd), &st) == 0 && S_ISDIR(st.st_mode) &&
        holds_flock(static_cast<int>(fd)))
      locks.folders_.push_back({st.st_dev, st.st_ino});
  }
  return locks;
}

bool CallerLocks::covers(int folder) const {
  if (folders_.empty()) return false;
  struct stat st;
  if (fstat(folder, &st) != 0) return false;
  for (const auto& [device, inode] : folders_)
    if (device == st.st_dev && inode == st.st_ino) return true;
  return false;
}

FolderLock::FolderLock(int fd, int operation, bool* held) : fd_(fd), held_(held) {
  if (held_ != nullptr) *held_ = true;
  if (fd_ < 0) return;
  while (flock(fd_, operation) != 0) {
    if (errno != EINTR) {
      // Forgetting the descriptor keeps the destructor from unlocking what was never locked.
      fd_ = -1;
      return;
    }
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) flock(fd_, LOCK_UN);
  if (held_ != nullptr) *held_ = false;
}

FolderLocking::FolderLocking(int folder, const CallerLocks& caller) {
  if (!caller.covers(folder))
    fd_ = Descriptor(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

FolderLock FolderLocking::hold_alone_while_listing(int folder, const CallerLocks& caller) {
  return FolderLock(caller.covers(folder) ? -1 : folder, LOCK_EX);
}

FolderLock FolderLocking::hold_shared_while_committing() const {
  // While a batch is alive, a second hold on the same description would drop the batch's lock in
  // its destructor, so this one gets -1 and does nothing.
  return FolderLock(batch_held_ ? -1 : fd_.get(), LOCK_SH);
}

FolderLock FolderLocking::hold_shared_for_batch() {
  // The hold keeps a pointer to batch_held_, so this object must neither move nor end before it.
  return FolderLock(fd_.get(), LOCK_SH, &batch_held_);
}

}  // namespace morva
