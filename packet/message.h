#pragma once
// One packed message converted: its header and strings copied, its subject translated and its
// text converted, or the message left as it came where its sets cannot read or write it.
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
  converted,   // written; the next message may follow
  packet_end,  // a header of type 0: nothing written, the packet ends here as it should
  stop,        // a type other than 2 and 0: nothing written, the packet ends here early
};

// Converts the packed message whose header is `header` and whose strings and text follow in
// `in`, the `number`th of its packet: the header and the date, addressee and sender strings are
// copied, the subject is translated (not for target -1) from the set that the text's first set
// kludge names, or else from `c.from`, and the text converted, all written to `out`. A message
// that names a set morva does not know, or that holds bytes its sets do not define or
// characters the target lacks (without `c.replace`), is written as it came, with a line that
// says why. A message whose type is not 2 is not converted and gives its "Idcode" lines. A
// message converted aside goes through `scratch`.
[[nodiscard]] MessageResult convert_message(const MessageHeader& header, PacketInput& in, OutputBuffer& out,
                              const Conversion& c, int number, Report& report,
                              ByteBuffer& scratch);

}  // namespace morva
