#pragma once
#include <cstddef>

namespace morva {

// Where the bytes of a packet come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `n` bytes into `p`: gives their number, 0 at the end, or -1 with errno set.
  virtual long read(unsigned char* p, std::size_t n) = 0;
};

// Where the bytes of a converted packet go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `n` bytes: false, with errno set, when they could not be written.
  virtual bool write(const unsigned char* p, std::size_t n) = 0;
};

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
  // Closes the descriptor; gives 0, or the errno of a failed close.
  int reset();

 private:
  int fd_ = -1;
};

// An advisory lock on the folder (or file) open at a descriptor, held for its scope: shared or
// alone. Where the file system has no locks, it holds nothing; it never fails a run. A
// descriptor of -1 locks nothing.
class FolderLock {
 public:
  FolderLock(int fd, bool exclusive);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// Reads from a descriptor, through interrupted calls.
class DescriptorSource : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  long read(unsigned char* p, std::size_t n) override;

 private:
  int fd_;
};

// Writes to a descriptor, through short writes and interrupted calls.
class DescriptorSink : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool write(const unsigned char* p, std::size_t n) override;

 private:
  int fd_;
};

}  // namespace morva
