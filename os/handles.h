#pragma once
// The operating system's handles, which every layer may use: descriptors and directory streams
// that close themselves, and the advisory folder lock with the rules by which runs share a folder.
#include <dirent.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace morva {

// A file descriptor that closes itself.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; gives 0, or the errno of a failed close, which matters only for a
  // file that was written.
  int reset();

 private:
  int fd_ = -1;
};

// Reads what is left of the file open at `fd` into `bytes`, after what they hold, through
// interrupted calls, up to the read that gives 0 or until `most` bytes are read. Gives 0, or the
// errno of a read that failed.
[[nodiscard]] int read_all(int fd, std::string& bytes,
                           std::size_t most = static_cast<std::size_t>(-1));

// How a copy of bytes from one descriptor to another ended.
struct CopyResult {
  enum class Status {
    copied,
    read_failed,   // reading failed (`error`), or the file ended before its size
    write_failed,  // writing failed (`error`)
  } status = Status::copied;
  int error = 0;
};

// Copies the first `size` bytes of the regular file open at `from`, read by their offsets (the
// file's position is left as it is), to `to` at its position: through copy_file_range, where the
// kernel copies within the file system, else by reads and writes. A file that ends before `size`
// bytes is a read that failed, with EIO.
[[nodiscard]] CopyResult copy_bytes(int from, off_t size, int to);

// The entries of a folder, read from the first one on through a duplicate of the folder's
// descriptor, which closes with the stream and leaves the folder's own open.
class DirectoryStream {
 public:
  // A stream on the folder open at `folder`, which is borrowed for the call only.
  explicit DirectoryStream(int folder);
  ~DirectoryStream();
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  // The stream to read; nullptr when it could not be opened.
  DIR* get() const { return dir_; }
  // The errno of the failed open; 0 when the stream is open.
  int error() const { return error_; }

 private:
  DIR* dir_ = nullptr;
  int error_ = 0;
};

// The folders that the run's caller holds locked (flock) through descriptors that the run
// inherited, as flock(1) hands the descriptor holding its lock to the command it runs. The run
// takes no lock of its own on them: its caller's covers them, and its own would wait on it for
// ever.
class CallerLocks {
 public:
  // None.
  CallerLocks() = default;
  // The folders open at descriptors from 3 on that hold a flock lock now, alone or shared, as
  // /proc/self/fdinfo shows the locks of each; none where /proc cannot tell. To be read at start,
  // before the run opens anything of its own.
  [[nodiscard]] static CallerLocks inherited();
  // Whether the folder open at `folder` is one of them, by device and inode.
  bool covers(int folder) const;
  // How many descriptors from 3 on were open when they were read.
  int descriptors_seen() const { return descriptors_seen_; }

 private:
  std::vector<std::pair<dev_t, ino_t>> folders_;
  int descriptors_seen_ = 0;
};

// A hold on the advisory lock (flock) of a folder, alone or shared, released when it ends. Only
// FolderLocking takes one, by its rules. The descriptor is borrowed: whoever passed it keeps it
// open while the hold lives. Where the file system has no locks it holds nothing: a lock never
// fails a run.
class FolderLock {
 public:
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  friend class FolderLocking;
  FolderLock(int fd, int operation, bool* held = nullptr);  // fd -1: holds nothing

  int fd_;      // borrowed; -1 while nothing is held
  bool* held_;  // set while the hold lives, where given: the batch hold of its FolderLocking
};

// How runs share a folder, by its advisory lock. A run lists a folder holding the lock alone, so
// that it never lists a file that another run is replacing; every commit of a packet into a
// folder holds it shared, each worker through a descriptor of its own, because flock locks belong
// to an open file description: on one description the workers would hold one lock between them,
// and the first to finish would release it under the others. A folder that the run's caller
// holds locked (CallerLocks) is not locked again.
class FolderLocking {
 public:
  // Locks nothing.
  FolderLocking() = default;
  // A worker's own way to the lock of the folder open at `folder`, which is borrowed for the call
  // only: a descriptor of its own on the folder. Where `caller` covers the folder, or that
  // cannot be opened, it locks nothing.
  explicit FolderLocking(int folder, const CallerLocks& caller = CallerLocks());

  // Holds the lock of the folder open at `folder` alone while the folder is listed, until the
  // result ends; nothing where `caller` covers it. `folder` is borrowed: the listing keeps it
  // open as long.
  [[nodiscard]] static FolderLock hold_alone_while_listing(
      int folder, const CallerLocks& caller = CallerLocks());
  // Holds the lock shared while a packet is put in place in the folder, until the result ends;
  // nothing more where a batch holds it already.
  [[nodiscard]] FolderLock hold_shared_while_committing() const;
  // Holds the lock shared for a batch of packets, until the result ends: their commits take it
  // no more, at a pair of calls each. Not to be nested.
  [[nodiscard]] FolderLock hold_shared_for_batch();

 private:
  Descriptor fd_;
  bool batch_held_ = false;  // a batch's hold is alive (the worker's own: no other thread's)
};

}  // namespace morva
