#pragma once
// Where a packet's bytes come from and go to: the source and sink interfaces, and those on a
// descriptor, written directly or on a thread of their own.
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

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
  // Writes the first `n` bytes of `buffer` and leaves in `buffer` one to fill next: the same one,
  // or another while this one is still being written. False, with errno set, where a write is
  // known to have failed.
  virtual bool hand_over(ByteBuffer& buffer, std::size_t n) { return write(buffer.data(), n); }
  // Waits for every write handed over; gives 0, or the errno of one that failed.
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

// Writes to a descriptor on a thread of its own: while one buffer is written, the next is filled,
// so that a large packet's writes, the larger part of the kernel's work for it, go on beside its
// conversion. Bytes reach the descriptor in the order they were handed over. Where the thread
// cannot be made, the sink writes directly, on the caller's thread.
class BackgroundSink : public ByteSink {
 public:
  explicit BackgroundSink(int fd);
  ~BackgroundSink() override;
  BackgroundSink(const BackgroundSink&) = delete;
  BackgroundSink& operator=(const BackgroundSink&) = delete;

  bool write(const unsigned char* p, std::size_t n) override;
  bool hand_over(ByteBuffer& buffer, std::size_t n) override;
  int finish() override;

 private:
  void write_in_turn();

  // Buffers handed over and not yet written, at most `depth` of them: the writer takes the
  // oldest, so that a slow write and a slow fill even out.
  static constexpr std::size_t depth = 2;
  struct Piece {
    ByteBuffer bytes;
    std::size_t size = 0;
  };

  DescriptorSink direct_;
  std::mutex mutex_;
  std::condition_variable turn_;
  Piece queue_[depth];
  std::size_t first_ = 0;         // the oldest piece in queue_
  std::size_t queued_ = 0;        // pieces in queue_, the one being written included
  std::vector<ByteBuffer> idle_;  // written, to be filled again
  bool stopping_ = false;
  int error_ = 0;
  std::thread writer_;
};

}  // namespace morva
