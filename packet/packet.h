#pragma once
#include <cstddef>
#include <string>

#include "packet/conversion.h"
#include "packet/format.h"
#include "packet/io.h"
#include "packet/report.h"

namespace morva {

// The 58-byte header of a type-2 packet, copied through unchanged.
struct PacketHeader {
  unsigned char bytes[packet_header_size];
};

// What happened to one packet.
enum class PacketOutcome {
  converted,          // the header, every message and the packet end were written
  ended_early,        // a message of a wrong type ended it; the messages before it were written
  too_short,          // shorter than its 58-byte header: nothing written
  wrong_packet_type,  // a packet type other than 2: nothing written
  cannot_open_input,  // the input could not be opened
  cannot_make_output,  // the output could not be made; the input was not read
  read_failed,         // reading the input failed; nothing is left of the output
  write_failed,        // writing the output failed; the output path keeps what it held
};

struct PacketResult {
  PacketOutcome outcome;
  int error = 0;  // the errno of a failed open, read or write
};

// Converts the packet read from `in` and writes it to `out`, with the node line, the removed set
// kludges and the messages of bad types to `report`. `size_hint`, where known, is the size of the
// input, which chooses the size of the blocks. Nothing is written for a packet that cannot be
// converted at all.
PacketResult convert_packet_stream(ByteSource& in, ByteSink& out, const Conversion& c,
                                   Report& report, std::size_t size_hint = 0);

// Converts the packet file `in_path` into a new packet file `out_path`. Failures are reported to
// `report`; an input or an earlier output is never left damaged.
PacketResult convert_packet(const std::string& in_path, const std::string& out_path,
                            const Conversion& c, Report& report);

}  // namespace morva
