#include "packet/packet_input.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace morva {
namespace {

// Moves the untaken bytes to the front and reads more after them, growing the block when it is
// full; returns false when nothing more could be read.
bool read_more(PacketInput& input) {
  if (input.at_end) return false;
  if (input.start != 0) {
    std::memmove(input.bytes.get(), input.bytes.get() + input.start, input.end - input.start);
    input.end -= input.start;
    input.start = 0;
  }
  if (input.end + 1 >= input.size) {
    auto larger = std::make_unique_for_overwrite<unsigned char[]>(input.size * 2);
    std::memcpy(larger.get(), input.bytes.get(), input.end);
    input.bytes = std::move(larger);
    input.size *= 2;
  }
  const std::size_t wanted = input.size - 1 - input.end;
  errno = 0;
  const std::size_t got = std::fread(input.bytes.get() + input.end, 1, wanted, input.in);
  input.end += got;
  if (got < wanted) {
    input.at_end = true;
    if (std::ferror(input.in)) input.error = errno != 0 ? errno : EIO;
  }
  return got != 0;
}

}  // namespace

PacketInput make_packet_input(std::FILE* in, std::size_t block_size) {
  PacketInput input;
  input.in = in;
  input.size = block_size < 64 ? 64 : block_size + 1;
  input.bytes = std::make_unique_for_overwrite<unsigned char[]>(input.size);
  return input;
}

const unsigned char* read_record(PacketInput& input, std::size_t n) {
  while (input.end - input.start < n)
    if (!read_more(input)) {
      input.start = input.end;
      return nullptr;
    }
  const unsigned char* record = input.bytes.get() + input.start;
  input.start += n;
  return record;
}

InputString read_string(PacketInput& input) {
  std::size_t searched = 0;
  for (;;) {
    unsigned char* first = input.bytes.get() + input.start;
    const std::size_t available = input.end - input.start;
    if (const void* zero = std::memchr(first + searched, 0, available - searched)) {
      const std::size_t length = static_cast<const unsigned char*>(zero) - first;
      input.start += length + 1;
      return {first, length};
    }
    searched = available;
    if (!read_more(input)) {
      first = input.bytes.get() + input.start;
      first[available] = 0;  // the spare byte after the untaken ones
      input.start = input.end;
      return {first, available};
    }
  }
}

}  // namespace morva
