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

// Large writes cost the file system far less per byte; a quarter of a mebibyte stays in cache.
constexpr std::size_t output_capacity = 1 << 18;
constexpr std::size_t output_slack = 64;  // room for the widest single step past the capacity

// Converted bytes on their way to a sink, gathered so that the sink sees few large writes. Without
// a sink the buffer gathers everything, growing as it must. The first failed write is kept and
// later bytes go nowhere, so that a conversion runs to its end whatever befalls its output.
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
  int error = 0;  // errno of the first failed write, 0 when none failed
};

// Writes what the buffer holds to its sink and empties it; without a sink, makes room instead.
inline void flush(OutputBuffer& o) {
  if (o.sink == nullptr) {
    if (o.fill + output_slack > o.capacity) {
      o.capacity *= 2;
      o.bytes.resize(o.capacity + output_slack);
    }
    return;
  }
  if (o.fill != 0 && o.error == 0) {
    if (!o.sink->hand_over(o.bytes, o.fill)) o.error = errno != 0 ? errno : EIO;
    o.bytes.resize(o.capacity + output_slack);
  }
  o.fill = 0;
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
    if (o.sink == nullptr) {
      while (o.fill + n > o.capacity) o.capacity *= 2;
      o.bytes.resize(o.capacity + output_slack);
    } else {
      flush(o);
      if (n > o.capacity) {
        if (o.error == 0 && !o.sink->write(static_cast<const unsigned char*>(p), n))
          o.error = errno != 0 ? errno : EIO;
        return;
      }
    }
  }
  std::memcpy(o.bytes.data() + o.fill, p, n);
  o.fill += n;
}

}  // namespace morva
