#include "packet/message.h"

#include <string>

#include "packet/message_text.h"

namespace morva {
namespace {

void put_string(OutputBuffer& out, const InputString& s) {
  put_bytes(out, s.data, s.length + 1);  // with its 0
}

}  // namespace

MessageResult convert_message(const MessageHeader& header, PacketInput& in, OutputBuffer& out,
                              const Conversion& c, Report& report) {
  const std::int16_t type = get_le16(header.bytes + message_type_offset);
  if (type != type_2) {
    report.line("Idcode : " + std::to_string(type));
    report.line("Illegal packet type");
    return MessageResult::stop;
  }
  const MessageStrings s = in.take_message_strings();
  put_bytes(out, header.bytes, sizeof header.bytes);
  put_string(out, s.date_time);
  put_string(out, s.to_user);
  put_string(out, s.from_user);
  if (c.from >= 0 && c.to >= 0)
    for (std::size_t i = 0; i < s.subject.length; ++i)
      s.subject.data[i] = translate_char(s.subject.data[i], c.from, c.to);
  put_string(out, s.subject);
  convert_message_text(s.text.data, s.text.length + 1, out, c, report);
  return MessageResult::converted;
}

}  // namespace morva
