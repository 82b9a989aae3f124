#pragma once
// The records of a type-2 packet as they stand in the file: sizes, field offsets and the one
// reader of their 16-bit little-endian fields.
#include <cstddef>
#include <cstdint>

namespace morva {

// The records of a type-2 packet: a 58-byte packet header, then packed messages, each a 14-byte
// header and five strings (date, addressee, sender, subject, text) that end in a 0 byte.
constexpr std::size_t packet_header_size = 58;
constexpr std::size_t message_header_size = 14;
constexpr int message_string_count = 5;

// Fields of the packet header.
constexpr std::size_t orig_node_offset = 0;
constexpr std::size_t dest_node_offset = 2;
constexpr std::size_t year_offset = 4;
constexpr std::size_t month_offset = 6;  // 0 to 11
constexpr std::size_t day_offset = 8;
constexpr std::size_t hour_offset = 10;
constexpr std::size_t minute_offset = 12;
constexpr std::size_t second_offset = 14;
constexpr std::size_t packet_type_offset = 18;
constexpr std::size_t orig_net_offset = 20;
constexpr std::size_t dest_net_offset = 22;
constexpr std::size_t product_code_offset = 24;
constexpr std::size_t password_offset = 26;
constexpr std::size_t password_size = 8;
constexpr std::size_t orig_zone_offset = 34;
constexpr std::size_t dest_zone_offset = 36;

// Fields of a packed message's header.
constexpr std::size_t message_type_offset = 0;
constexpr std::size_t message_orig_node_offset = 2;
constexpr std::size_t message_dest_node_offset = 4;
constexpr std::size_t message_orig_net_offset = 6;
constexpr std::size_t message_dest_net_offset = 8;
constexpr std::size_t message_attribute_offset = 10;

// The packet type and message type that the converter accepts.
constexpr int type_2 = 2;

inline std::int16_t get_le16(const unsigned char* p) {  // 16-bit fields: low byte first
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

}  // namespace morva
