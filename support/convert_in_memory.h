#pragma once
// One packet converted in memory, as a file of its bytes would be, for tests, fuzzing and the
// benchmark's check.
#include <string>

#include "packet/conversion.h"
#include "packet/packet.h"

namespace morva::test_support {

// One packet converted in memory: what convert_packet_stream gave, the bytes it wrote and what
// it had to say.
struct MemoryConversion {
  PacketResult result;
  std::string bytes;  // the converted packet; empty where nothing was written
  std::string out;    // the standard output lines, each with its newline
  std::string err;    // the error lines, "what: reason\n" each
};

// Converts the packet `packet` with `c` as convert_packet converts a file of those bytes: the
// same size hint, so the same blocks. `packet` is taken over, so that a large one is not copied.
MemoryConversion convert_in_memory(std::string packet, const Conversion& c);

}  // namespace morva::test_support
