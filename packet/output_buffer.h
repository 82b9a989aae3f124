#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace morva {

// Large writes cost the file system far less per byte; a quarter of a mebibyte stays in cache.
constexpr std::size_t output_capacity = 1 << 18;
constexpr std::size_t output_slack = 64;  // room for the widest single step past the capacity

// Converted bytes on their way to an output stream, gathered so that the stream sees few large
// writes. Its bytes are left uninitialised: a buffer costs nothing to set up.
struct OutputBuffer {
  std::FILE* out = nullptr;
  std::size_t fill = 0;
  unsigned char bytes[output_capacity + output_slack];
};

// Writes what the buffer holds to its stream and empties it. Write errors stay on the stream.
inline void flush(OutputBuffer& o) {
  if (o.fill != 0) std::fwrite(o.bytes, 1, o.fill, o.out);
  o.fill = 0;
}

// A place for `n` bytes (at most output_slack) at the end of the buffer.
inline unsigned char* room(OutputBuffer& o, std::size_t n) {
  if (o.fill + n > output_capacity) flush(o);
  return o.bytes + o.fill;
}

inline void put(OutputBuffer& o, unsigned char b) {
  *room(o, 1) = b;
  ++o.fill;
}

inline void put_bytes(OutputBuffer& o, const void* p, std::size_t n) {
  if (o.fill + n > output_capacity) {
    flush(o);
    if (n > output_capacity) {
      std::fwrite(p, 1, n, o.out);
      return;
    }
  }
  std::memcpy(o.bytes + o.fill, p, n);
  o.fill += n;
}

}  // namespace morva
