#pragma once
#include "packet/conversion.h"
#include "packet/format.h"
#include "packet/output_buffer.h"
#include "packet/packet_input.h"
#include "packet/report.h"

namespace morva {

// The 14-byte header of a packed message, copied through unchanged.
struct MessageHeader {
  unsigned char bytes[message_header_size];
};

enum class MessageResult {
  converted,  // written; the next message may follow
  stop,       // the message type is not 2: nothing written, the packet ends here
};

// Converts the packed message whose header is `header` and whose strings and text follow in
// `in`: the header and the date, addressee and sender strings are copied, the subject is
// translated (not for target -1) and the text converted, all written to `out`. A message whose
// type is not 2 gives MessageResult::stop, with its "Idcode" lines to `report`.
MessageResult convert_message(const MessageHeader& header, PacketInput& in, OutputBuffer& out,
                              const Conversion& c, Report& report);

}  // namespace morva
