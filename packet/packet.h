#pragma once
#include <cstddef>
#include <cstdio>

#include "charset/charset_table.h"

namespace morva {

// The 58-byte header of a type-2 packet, copied through unchanged.
struct PacketHeader {
  unsigned char bytes[58];
};
constexpr std::size_t orig_node_offset = 0;
constexpr std::size_t packet_type_offset = 18;
constexpr std::size_t orig_net_offset = 20;

enum class PacketOutcome {
  converted,      // the header, every message and the packet end were written
  not_converted,  // a header shorter than 58 bytes or a packet type other than 2: nothing written
  read_failed,    // reading the input failed; what was written is incomplete
};

struct PacketResult {
  PacketOutcome outcome;
  int error;  // with read_failed: the errno of the failed read
};

// Converts the packet read from `in` from set `from` (0 to 10) to `to` (-1 to 10) and writes it
// to `out`, with the node line and the messages of bad types on standard output. Write errors
// are left on `out` for the caller to find.
PacketResult convert_packet_stream(std::FILE* in, std::FILE* out, CharsetId from, CharsetId to);

// Converts the packet file `in_path` into a new packet file `out_path`. Failures are reported on
// the console; an input or an earlier output is never left damaged.
void convert_packet(const char* in_path, const char* out_path, CharsetId from, CharsetId to);

}  // namespace morva
