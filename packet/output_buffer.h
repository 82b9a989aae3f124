#pragma once
// Converted bytes gathered on their way to a sink, so that the sink sees few large writes; without
// a sink, gathered in memory.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "packet/byte_buffer.h"
#include "packet/io.h"

namespace morva {

// Large writes cost the file system far less per byte: three quarters of a mebibyte, which with a
// quarter of a mebibyte of input fits a core's cache.
constexpr std::size_t output_capacity = 3 << 18;
constexpr std::size_t output_slack = 64;  // room for the widest single step past the capacity

// No bytes are held.
constexpr std::size_t no_hold = static_cast<std::size_t>(-1);

// Converted bytes on their way to a sink, gathered so that the sink sees few large writes. Without
// a sink the buffer gathers everything, growing as it must. The first failed write is kept and
// later bytes go nowhere, so that a conversion runs to its end whatever befalls its output. The
// bytes written since hold() stay in the buffer, which grows for them where it must, until they
// are kept or dropped: a message is written where it goes and taken back if it cannot stand.
struct OutputBuffer {
  // A buffer for `sink` (nullptr: gather in memory) that writes in pieces of up to `capacity`,
  // in `storage`, which it takes over.
  explicit OutputBuffer(ByteSink* to, std::size_t capacity_ = output_capacity,
                        ByteBuffer storage = {})
      : sink(to), capacity(capacity_), bytes(std::move(storage)) {
    bytes.resize(capacity + output_slack);
  }

  ByteSink* sink;
  std::size_t capacity;
  ByteBuffer bytes;  // capacity + output_slack of them
  std::size_t fill = 0;
  int error = 0;               // errno of the first failed write, 0 when none failed
  std::size_t held = no_hold;  // where the held bytes begin
};

// Writes what the buffer holds to its sink and empties it, but for the held bytes, which move to
// its front; where that leaves too little room, and without a sink, it grows instead.
inline void flush(OutputBuffer& o) {
  const bool holding = o.held != no_hold;
  const std::size_t ready = holding ? o.held : o.fill;
  if (o.sink != nullptr && ready != 0) {
    if (o.error == 0 && !o.sink->write(o.bytes.data(), ready)) o.error = errno != 0 ? errno : EIO;
    const std::size_t kept = o.fill - ready;
    if (kept != 0) std::memmove(o.bytes.data(), o.bytes.data() + ready, kept);
    o.fill = kept;
    if (holding) o.held = 0;
  } else if (o.sink != nullptr && !holding) {
    o.fill = 0;
  }
  if (o.fill + output_slack > o.capacity) {
    while (o.fill + output_slack > o.capacity) o.capacity *= 2;
    o.bytes.resize(o.capacity + output_slack);
  }
}

// Holds the bytes written from now on.
inline void hold(OutputBuffer& o) {
  o.held = o.fill;
}

// The held bytes stand; the buffer writes them as any other.
inline void keep_held(OutputBuffer& o) {
  o.held = no_hold;
}

// The held bytes are taken back, as if never written.
inline void drop_held(OutputBuffer& o) {
  o.fill = o.held;
  o.held = no_hold;
}

// The number of bytes held, and where they begin.
inline std::size_t held_size(const OutputBuffer& o) {
  return o.fill - o.held;
}
inline unsigned char* held_bytes(OutputBuffer& o) {
  return o.bytes.data() + o.held;
}

// A place for `n` bytes (at most output_slack) at the end of the buffer.
inline unsigned char* room(OutputBuffer& o, std::size_t n) {
  if (o.fill + n > o.capacity) flush(o);
  return o.bytes.data() + o.fill;
}

inline void put(OutputBuffer& o, unsigned char b) {
  *room(o, 1) = b;
  ++o.fill;
}

inline void put_bytes(OutputBuffer& o, const void* p, std::size_t n) {
  if (o.fill + n > o.capacity) {
    if (o.sink != nullptr) flush(o);
    if (o.sink != nullptr && o.held == no_hold && n > o.capacity) {
      // Too large to gather: written as it is, after what the buffer held.
      if (o.error == 0 && !o.sink->write(static_cast<const unsigned char*>(p), n))
        o.error = errno != 0 ? errno : EIO;
      return;
    }
    if (o.fill + n > o.capacity) {
      while (o.fill + n > o.capacity) o.capacity *= 2;
      o.bytes.resize(o.capacity + output_slack);
    }
  }
  std::memcpy(o.bytes.data() + o.fill, p, n);
  o.fill += n;
}

}  // namespace morva
