// Fuzzes the conversion of a whole packet read from a stream.
//
// Input: byte 0 picks the source set (mod 11), byte 1 the target set (mod 12, minus 1, so -1 to
// 10), byte 2 the option bits below; the rest is the packet.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "charset/charset_table.h"
#include "packet/message.h"
#include "packet/options.h"
#include "packet/packet.h"

namespace morva {
namespace {

constexpr std::size_t prefix_size = 3;

constexpr unsigned char mode_kludge = 0x01;
constexpr unsigned char mode_nolf = 0x02;
constexpr unsigned char mode_nosoft = 0x04;

constexpr std::size_t header_size = sizeof(PacketHeader::bytes);

void check(bool property) {
  if (!property) __builtin_trap();
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
  if (size < prefix_size) return;
  const unsigned char mode = data[2];
  const auto from = static_cast<CharsetId>(data[0] % set_count);
  const auto to = static_cast<CharsetId>(data[1] % (set_count + 1) - 1);
  opt_kludge = (mode & mode_kludge) != 0 ? -1 : 0;
  opt_nolf = (mode & mode_nolf) != 0 ? -1 : 0;
  opt_nosoft = (mode & mode_nosoft) != 0 ? -1 : 0;

  // One spare byte, so that an empty packet still has a buffer to open.
  std::vector<unsigned char> packet(data + prefix_size, data + size);
  const std::size_t packet_size = packet.size();
  packet.push_back(0);
  std::FILE* in = fmemopen(packet.data(), packet_size, "rb");
  char* out_bytes = nullptr;
  std::size_t out_size = 0;
  std::FILE* out = open_memstream(&out_bytes, &out_size);
  if (in == nullptr || out == nullptr) __builtin_trap();
  const PacketResult result = convert_packet_stream(in, out, from, to);
  std::fclose(in);
  std::fclose(out);
  const std::vector<unsigned char> converted(out_bytes, out_bytes + out_size);
  std::free(out_bytes);

  check(result.outcome != PacketOutcome::read_failed);  // memory does not fail
  const bool type_2 =
      packet_size >= header_size && get_le16(packet.data() + packet_type_offset) == 2;
  if (type_2) {
    // The header passes unchanged, and the packet end follows whatever the messages were.
    check(result.outcome == PacketOutcome::converted);
    check(converted.size() >= header_size + 3);
    check(std::memcmp(converted.data(), packet.data(), header_size) == 0);
    check(converted[converted.size() - 1] == 0 && converted[converted.size() - 2] == 0 &&
          converted[converted.size() - 3] == 0);
  } else {
    check(result.outcome == PacketOutcome::not_converted);
    check(converted.empty());
  }
}

}  // namespace
}  // namespace morva

// The node line and the lines of bad messages would cost more than the conversion.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morva::fuzz_one(data, size);
  return 0;
}
