#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>

namespace morva {

// The input of one packet, read in large blocks. Records and strings are taken from the front;
// the block grows only when one string is longer than it.
struct PacketInput {
  std::FILE* in = nullptr;
  std::unique_ptr<unsigned char[]> bytes;  // [start, end) read and not yet taken
  std::size_t size = 0;                    // of `bytes`, one spare byte after `end` included
  std::size_t start = 0;
  std::size_t end = 0;
  bool at_end = false;  // nothing more can be read: the end of the file, or a read error
  int error = 0;        // errno of a read that failed, 0 when none did
};

// An input for `in` whose first block holds `block_size` bytes.
PacketInput make_packet_input(std::FILE* in, std::size_t block_size);

// Takes the next `n` bytes; nullptr when fewer remain (the rest is then taken too).
const unsigned char* read_record(PacketInput& input, std::size_t n);

// A string taken from the input: its bytes, and a 0 right after them.
struct InputString {
  unsigned char* data;
  std::size_t length;  // without the 0
};

// Takes the bytes up to the next 0, and the 0; at the end of the input, whatever is left, which
// is then closed with a 0 of its own. The bytes stay valid until the next call.
InputString read_string(PacketInput& input);

}  // namespace morva
