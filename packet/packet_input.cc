#include "packet/packet_input.h"

#include <cerrno>
#include <cstring>

namespace morva {
namespace {

// Moves the untaken bytes to the front and reads more after them, growing the block when it is
// full; returns false when nothing more could be read.
bool read_more(PacketInput& input) {
  if (input.at_end) return false;
  if (input.start != 0) {
    std::memmove(input.bytes.data(), input.bytes.data() + input.start, input.end - input.start);
    input.end -= input.start;
    input.start = 0;
  }
  if (input.end + 1 >= input.bytes.size()) input.bytes.resize(input.bytes.size() * 2);
  const std::size_t wanted = input.bytes.size() - 1 - input.end;
  errno = 0;
  const std::size_t got = std::fread(input.bytes.data() + input.end, 1, wanted, input.in);
  input.end += got;
  if (got < wanted) {
    input.at_end = true;
    if (std::ferror(input.in)) input.error = errno != 0 ? errno : EIO;
  }
  return got != 0;
}

}  // namespace

PacketInput make_packet_input(std::FILE* in, std::size_t block_size) {
  PacketInput input{in, {}, 0, 0, false, 0};
  input.bytes.resize(block_size < 64 ? 64 : block_size + 1);
  return input;
}

const unsigned char* read_record(PacketInput& input, std::size_t n) {
  while (input.end - input.start < n)
    if (!read_more(input)) {
      input.start = input.end;
      return nullptr;
    }
  const unsigned char* record = input.bytes.data() + input.start;
  input.start += n;
  return record;
}

InputString read_string(PacketInput& input) {
  std::size_t searched = 0;
  for (;;) {
    unsigned char* first = input.bytes.data() + input.start;
    const std::size_t available = input.end - input.start;
    if (const void* zero = std::memchr(first + searched, 0, available - searched)) {
      const std::size_t length = static_cast<const unsigned char*>(zero) - first;
      input.start += length + 1;
      return {first, length};
    }
    searched = available;
    if (!read_more(input)) {
      first = input.bytes.data() + input.start;
      first[available] = 0;  // the spare byte after the untaken ones
      input.start = input.end;
      return {first, available};
    }
  }
}

}  // namespace morva
