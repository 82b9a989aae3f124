#pragma once
// Where a packet's bytes come from and go to: the source and sink interfaces, and those on a
// descriptor.
#include <sys/types.h>

#include <cstddef>

#include "packet/byte_buffer.h"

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
  // Writes whatever the sink still holds, after the last write; gives 0, or the errno of a
  // write that failed.
  virtual int finish() { return 0; }
};

// Reads from a descriptor, through interrupted calls and short reads: a read gives all `n` bytes
// unless the end comes first, which a read of 0 bytes tells (the kernel gives at most about
// 2 GiB a call, whatever the file), or, for a regular file of `size` bytes as fstat gave it, a
// short read once that many have come: a file of 4 KB costs one read, not two. A file that grew
// meanwhile is read on. After the end, a read gives 0 without asking the kernel again.
class DescriptorSource : public ByteSource {
 public:
  explicit DescriptorSource(int fd, off_t size = -1) : fd_(fd), size_(size) {}
  long read(unsigned char* p, std::size_t n) override;

 private:
  int fd_;      // borrowed: the caller keeps it open while the source lives
  off_t size_;  // of the regular file; -1: not known
  off_t taken_ = 0;
  bool ended_ = false;
};

// Writes to a descriptor, through short writes and interrupted calls.
class DescriptorSink : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool write(const unsigned char* p, std::size_t n) override;

 private:
  int fd_;  // borrowed: the caller keeps it open while the sink lives
};

// Takes every byte and keeps none: the output of a dry run.
class DiscardingSink : public ByteSink {
 public:
  bool write(const unsigned char*, std::size_t) override { return true; }
};

// Keeps every byte in memory, for a caller that writes them only once they are all there.
class GatheringSink : public ByteSink {
 public:
  bool write(const unsigned char* p, std::size_t n) override {
    bytes_.insert(bytes_.end(), p, p + n);
    return true;
  }
  const ByteBuffer& bytes() const { return bytes_; }

 private:
  ByteBuffer bytes_;
};

}  // namespace morva
