#pragma once
// Bytes of packets for tests: headers, messages with their fields, packet ends as other software
// writes them and as morva writes them, and kludge lines.
#include <cstdint>
#include <string>
#include <string_view>

namespace morva::test_support {

// Bytes of a 58-byte type-2 packet header; every other field has a fixed value.
std::string packet_header(int orig_net = 201, int orig_node = 14, int packet_type = 2);

// The fields of one packed message.
struct MessageFields {
  int type = 2;
  int orig_node = 14;
  int dest_node = 1;
  int orig_net = 201;
  int dest_net = 200;
  int attribute = 0;
  int cost = 0;
  std::string date_time = "22 Dec 26  04:00:00";
  std::string to_user = "All";
  std::string from_user = "Sysop";
  std::string subject;
  std::string text;  // without its closing 0
};

// Bytes of one packed message: the 14-byte header, the four strings and the text, each with its 0.
std::string message_bytes(const MessageFields& fields);

// A message of type 2 with the given subject and text.
std::string message(const std::string& subject, const std::string& text);

// The end of a packet as other software writes it: a 16-bit zero.
inline std::string packet_end() {
  return std::string(2, '\0');
}

// The end that the converter writes: three 0 bytes.
inline std::string converted_end() {
  return std::string(3, '\0');
}

// A 16-bit little-endian field.
std::string le16(int value);

// A kludge line: ^A, `text`, CR. Keeps kludge literals whole where a hex escape would split them.
inline std::string kludge(std::string_view text) {
  return "\x01" + std::string(text) + "\r";
}

}  // namespace morva::test_support
