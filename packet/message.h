#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "charset/charset_table.h"
#include "packet/output_buffer.h"
#include "packet/packet_input.h"

namespace morva {

// The 14-byte header of a packed message, copied through unchanged.
struct MessageHeader {
  unsigned char bytes[14];
};
constexpr std::size_t message_type_offset = 0;

inline std::int16_t get_le16(const unsigned char* p) {  // 16-bit fields: low byte first
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

enum MessageResult { message_converted = 0, message_stop = 1 };

// Converts the packed message whose header is `header` and whose strings and text follow in
// `in`: the header and the date, addressee and sender strings are copied, the subject is
// translated (not for target -1) and the text converted, all written to `out`. Gives
// message_stop, writing nothing, when the message type is not 2.
MessageResult convert_message(const MessageHeader& header, PacketInput& in, OutputBuffer& out,
                              CharsetId from, CharsetId to);

}  // namespace morva
