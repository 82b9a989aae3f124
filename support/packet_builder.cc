/*
 * Builds packets as byte strings by appending each field in the order it has on the wire, numbers
 * through le16() and strings closed by a 0, so the order of the statements is the layout.
 */
#include "support/packet_builder.h"

namespace morva::test_support {

std::string le16(int value) {
  // Low byte first, and bits above 16 are dropped: 201 gives C9 00.
  std::string s(2, '\0');
  s[0] = static_cast<char>(value & 0xFF);
  s[1] = static_cast<char>((value >> 8) & 0xFF);
  return s;
}

std::string packet_header(int orig_net, int orig_node, int packet_type) {
  std::string h;
  h += le16(orig_node);
  h += le16(1);     // dest_node
  h += le16(2026);  // year
  h += le16(11);    // month, counted from 0
  h += le16(22);    // day
  h += le16(4);     // hour
  h += le16(0);     // minute
  h += le16(0);     // second
  h += le16(0);     // baud
  h += le16(packet_type);
  h += le16(orig_net);
  h += le16(200);  // dest_net
  h += '\xFE';     // product_code
  h += '\x01';     // serial_no
  h += std::string("PASSWORD", 8);
  h += le16(2);  // orig_zone
  h += le16(2);  // dest_zone
  // The fields so far take 38 bytes; these zeros fill the header up to 58.
  h += std::string(20, '\0');
  return h;
}

std::string message_bytes(const MessageFields& f) {
  std::string m;
  m += le16(f.type);
  m += le16(f.orig_node);
  m += le16(f.dest_node);
  m += le16(f.orig_net);
  m += le16(f.dest_net);
  m += le16(f.attribute);
  m += le16(f.cost);
  for (const std::string* s : {&f.date_time, &f.to_user, &f.from_user, &f.subject, &f.text}) {
    // Strings go in unchecked, so a 0 inside one ends that field early for a reader.
    m += *s;
    m += '\0';
  }
  return m;
}

std::string message(const std::string& subject, const std::string& text) {
  MessageFields f;
  f.subject = subject;
  f.text = text;
  return message_bytes(f);
}

}  // namespace morva::test_support
