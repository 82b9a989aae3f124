#include "packet/io.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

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

BackgroundSink::BackgroundSink(int fd) : direct_(fd) {
  // Where no thread can be made (a limit on processes, memory), every write is direct.
  try {
    // Room for every buffer that comes back, so that the writer allocates nothing: a buffer is
    // made only when none is idle, so there are never more than the caller's and those queued.
    idle_.reserve(depth + 1);
    writer_ = std::thread([this] { write_in_turn(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

BackgroundSink::~BackgroundSink() {
  finish();
}

void BackgroundSink::write_in_turn() {
  std::unique_lock<std::mutex> held(mutex_);
  for (;;) {
    turn_.wait(held, [this] { return queued_ != 0 || stopping_; });
    if (queued_ == 0) return;
    Piece& piece = queue_[first_];
    const bool failed_before = error_ != 0;
    held.unlock();
    // After a failure nothing more is written: the packet is lost all the same.
    const bool ok = failed_before || direct_.write(piece.bytes.data(), piece.size);
    const int err = ok ? 0 : errno;
    held.lock();
    if (!ok && error_ == 0) error_ = err != 0 ? err : EIO;
    idle_.push_back(std::move(piece.bytes));
    first_ = (first_ + 1) % depth;
    --queued_;
    turn_.notify_all();
  }
}

bool BackgroundSink::hand_over(ByteBuffer& buffer, std::size_t n) {
  if (!writer_.joinable()) return direct_.write(buffer.data(), n);
  std::unique_lock<std::mutex> held(mutex_);
  turn_.wait(held, [this] { return queued_ < depth; });
  Piece& piece = queue_[(first_ + queued_) % depth];
  piece.bytes = std::move(buffer);
  piece.size = n;
  ++queued_;
  turn_.notify_all();
  // The caller sizes an empty one, as it does the first few times.
  buffer = ByteBuffer();
  if (!idle_.empty()) {
    buffer = std::move(idle_.back());
    idle_.pop_back();
  }
  if (error_ != 0) errno = error_;  // the writer's errno, for the caller's thread
  return error_ == 0;
}

bool BackgroundSink::write(const unsigned char* p, std::size_t n) {
  std::unique_lock<std::mutex> held(mutex_);
  turn_.wait(held, [this] { return queued_ == 0; });
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  return direct_.write(p, n);
}

int BackgroundSink::finish() {
  {
    std::unique_lock<std::mutex> held(mutex_);
    turn_.wait(held, [this] { return queued_ == 0; });
    stopping_ = true;
    turn_.notify_all();
  }
  if (writer_.joinable()) writer_.join();
  return error_;
}

}  // namespace morva
