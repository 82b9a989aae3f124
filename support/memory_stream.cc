/*
 * Feeds and records a conversion without touching the disk. The sources hand out a string in
 * chosen pieces or end in an error, the sink gathers bytes up to an optional limit, and the report
 * keeps each message twice, by stream and in order. A failing read or write sets errno first, as a
 * system call does.
 */
#include "support/memory_stream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morva::test_support {

long MemorySource::read(unsigned char* p, std::size_t n) {
  std::size_t count = bytes_.size() - at_;
  if (count > n) count = n;
  if (count > piece_) count = piece_;
  std::memcpy(p, bytes_.data() + at_, count);
  at_ += count;
  return static_cast<long>(count);
}

// Bytes of `good_` past `n` are dropped, since one read delivers them. An empty `good_` fails on
// the very first read.
long FailingSource::read(unsigned char* p, std::size_t n) {
  if (!failed_) {
    failed_ = true;
    const std::size_t count = good_.size() < n ? good_.size() : n;
    std::memcpy(p, good_.data(), count);
    if (count != 0) return static_cast<long>(count);
  }
  errno = err_;
  return -1;
}

bool MemorySink::write(const unsigned char* p, std::size_t n) {
  if (limit_ != std::string::npos && bytes_.size() + n > limit_) {
    // The part that fits is kept: with limit 10 and 8 bytes held, a write of 5 adds 2 and fails.
    bytes_.append(reinterpret_cast<const char*>(p), limit_ - bytes_.size());
    errno = err_;
    return false;
  }
  bytes_.append(reinterpret_cast<const char*>(p), n);
  return true;
}

void RecordingReport::line(std::string_view text) {
  out.append(text).append("\n");
  merged.append(text).append("\n");
}

void RecordingReport::error(std::string_view what, int e) {
  const std::string text =
      std::string(what) + (e == 0 ? std::string() : std::string(": ") + std::strerror(e)) + "\n";
  err += text;
  merged += text;
}

Descriptor memory_file(std::string_view bytes) {
  Descriptor fd(memfd_create("memory_file", MFD_CLOEXEC));
  if (fd.valid() && !bytes.empty() &&
      pwrite(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return Descriptor();
  return fd;
}

std::string file_bytes(int fd) {
  std::string bytes;
  char block[1 << 16];
  for (off_t at = 0;;) {
    // Reading by offset leaves the descriptor's own position where it was.
    const ssize_t n = pread(fd, block, sizeof block, at);
    if (n <= 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(n));
    at += n;
  }
}

}  // namespace morva::test_support
