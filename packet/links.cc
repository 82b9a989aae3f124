/*
 * Turns the zone, net and node fields of a packet header into address text, matches it against two
 * ordered rule lists, and overlays the sets found on a copy of the general conversion, made only
 * when a rule gives a set.
 */
#include "packet/links.h"

#include <cstdint>
#include <vector>

#include "charset/text_match.h"

namespace morva {
namespace {

std::string address_at(const unsigned char* header, std::size_t zone, std::size_t net,
                       std::size_t node) {
  const auto field = [header](std::size_t offset) {
    // The cast keeps large fields from printing as negative: bytes FF FF give 65535, not -1.
    return std::to_string(static_cast<std::uint16_t>(get_le16(header + offset)));
  };
  return field(zone) + ":" + field(net) + "/" + field(node);
}

// The set of the first rule of `rules` that `address` matches; charset_unknown for none.
CharsetId first_match(const std::vector<LinkRule>& rules, const std::string& address) {
  // The first match wins, so a narrow pattern must stand before a wider one that covers it.
  for (const LinkRule& rule : rules)
    if (wildcard_match(rule.pattern.c_str(), address.c_str())) return rule.set;
  return charset_unknown;
}

}  // namespace

std::string destination_address(const unsigned char* header) {
  return address_at(header, dest_zone_offset, dest_net_offset, dest_node_offset);
}

std::string origin_address(const unsigned char* header) {
  return address_at(header, orig_zone_offset, orig_net_offset, orig_node_offset);
}

PacketConversion conversion_for_packet(const unsigned char* header, const Conversion& c,
                                       Conversion& room) {
  if (c.to_links.empty() && c.from_links.empty()) return {&c};
  const CharsetId to = first_match(c.to_links, destination_address(header));
  const CharsetId from = first_match(c.from_links, origin_address(header));
  if (to == charset_unknown && from == charset_unknown) return {&c};
  // The result points into `room`, which must therefore stay alive and unchanged while the packet
  // is converted.
  room = c;
  if (to != charset_unknown) room.to = to;
  // Without an origin match this stores charset_unknown, and start_without_set_kludge then falls
  // back to `from`.
  room.from_link = from;
  return {&room, to != charset_unknown};
}

}  // namespace morva
