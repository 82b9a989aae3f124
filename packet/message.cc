#include "packet/message.h"

#include "packet/message_text.h"

namespace morva {
namespace {

void copy_string(PacketInput& in, OutputBuffer& out) {
  const InputString s = read_string(in);
  put_bytes(out, s.data, s.length + 1);  // with its 0
}

}  // namespace

MessageResult convert_message(const MessageHeader& header, PacketInput& in, OutputBuffer& out,
                              CharsetId from, CharsetId to) {
  const std::int16_t type = get_le16(header.bytes + message_type_offset);
  if (type != 2) {
    std::printf("Idcode : %d\n", type);
    std::printf("Illegal packet type\n");
    return message_stop;
  }
  put_bytes(out, header.bytes, sizeof header.bytes);
  copy_string(in, out);  // date_time
  copy_string(in, out);  // to_user
  copy_string(in, out);  // from_user

  const InputString subject = read_string(in);
  if (from >= 0 && to >= 0) {
    const ByteMap& map = translation_maps[from][to + 1];
    for (std::size_t i = 0; i < subject.length; ++i) subject.data[i] = map[subject.data[i]];
  }
  put_bytes(out, subject.data, subject.length + 1);

  const InputString text = read_string(in);
  convert_message_text(text.data, text.length + 1, out, from, to);
  return message_converted;
}

}  // namespace morva
