#pragma once
// What a packet holds, told a line at a time without writing anything: the header, each message
// with the set it is read in and what a conversion would do, and what ends the packet.
#include <cstddef>

#include "charset/charset_table.h"
#include "packet/conversion.h"
#include "packet/io.h"
#include "packet/report.h"
#include "packet/workspace.h"

namespace morva {

// What a look into a packet found.
struct Inspection {
  // Too short, another packet type, cut short, or a message of a wrong type; a sound packet is
  // a header, messages of type 2 and a packet end, perhaps with bytes after it.
  bool bad = false;
  // The errno of a read that failed (ENOMEM: a message too large for the memory), 0 when none did.
  int read_error = 0;
};

// Reads the packet from `in` and tells what it holds, a line at a time to `report`: its header,
// each message with its names, subject, area, set kludges, the set it is read in and whether a
// conversion would leave it as it was, and what ends the packet. A message is read as conversion
// `c` reads it (in the set of its first set kludge, or else in `c.from` or what --detect, an area
// rule or --netmail gives it); the verdict is what a conversion into `c.to` would do where
// `to_target`, and judged on the source side alone otherwise. Names and subjects are shown in
// UTF-8; control bytes and bytes the set lacks are shown as \xNN. Nothing is written anywhere.
[[nodiscard]] Inspection inspect_packet(ByteSource& in, const Conversion& c, bool to_target,
                                        Report& report, Workspace& workspace);

}  // namespace morva
