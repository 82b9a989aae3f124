#pragma once
// The rules of links: a packet's addresses as the rules match them, and the conversion of the
// packet at hand where a rule of its destination or its origin decides.
#include <string>

#include "packet/conversion.h"
#include "packet/format.h"

namespace morva {

// The destination's or the origin's address in a packet's header: "ZONE:NET/NODE", each in
// unsigned decimal.
std::string destination_address(const unsigned char* header);
std::string origin_address(const unsigned char* header);

// The conversion of the packet whose header is `header`: `c` itself where no rule of a link
// decides, else `room` made from it, with the destination's set as its target (`to_link` true)
// and the origin's set for messages without a set kludge.
struct PacketConversion {
  const Conversion* conversion;
  bool to_link = false;  // a rule of the destination decided the target
};
[[nodiscard]] PacketConversion conversion_for_packet(const unsigned char* header,
                                                     const Conversion& c, Conversion& room);

}  // namespace morva
