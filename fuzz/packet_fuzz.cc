// Fuzzes the conversion of a whole packet read from a stream.
//
// Input: byte 0 picks the source set (mod the number of sets), byte 1 the target set (mod one more,
// minus 1, so -1 and every set) and, by the rest of that division, transliteration (where it is
// odd), byte 2 the option bits below; the rest is the packet.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "charset/charset_table.h"
#include "charset/code_pages.h"
#include "packet/format.h"
#include "packet/packet.h"
#include "support/memory_stream.h"

namespace morva {
namespace {

constexpr std::size_t prefix_size = 3;

constexpr unsigned char mode_kludge = 0x01;
constexpr unsigned char mode_nolf = 0x02;
constexpr unsigned char mode_nosoft = 0x04;
constexpr unsigned char mode_replace = 0x08;
constexpr unsigned char mode_exact = 0x10;
constexpr unsigned char mode_names = 0x20;
constexpr unsigned char mode_rules = 0x40;  // --detect, area rules and --netmail
constexpr unsigned char mode_ibmpc = 0x80;  // IBMPC names mean code page 866

void check(bool property) {
  if (!property) __builtin_trap();
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
  if (size < prefix_size) return;
  const unsigned char mode = data[2];
  const auto from = static_cast<CharsetId>(data[0] % charset_count);
  const auto to = static_cast<CharsetId>(data[1] % (charset_count + 1) - 1);
  Conversion c;
  c.from = from;
  c.to = to;
  c.kludge = (mode & mode_kludge) != 0;
  c.nolf = (mode & mode_nolf) != 0;
  c.nosoft = (mode & mode_nosoft) != 0;
  c.replace = (mode & mode_replace) != 0;
  c.exact = (mode & mode_exact) != 0;
  c.names = (mode & mode_names) != 0;
  c.translit = data[1] / (charset_count + 1) % 2 != 0;
  if ((mode & mode_rules) != 0) {
    c.detect = true;
    c.areas = {{"RU.*", 16}, {"?", 19}, {"*", 2}};
    c.netmail = 20;
  }
  if ((mode & mode_ibmpc) != 0) c.ibmpc = 16;
  c.kernel = best_run_kernel();

  const std::string packet(reinterpret_cast<const char*>(data) + prefix_size, size - prefix_size);
  test_support::MemorySource in(packet);
  test_support::MemorySink out;
  test_support::SilentReport report;
  Workspace workspace;
  const PacketResult result = convert_packet_stream(in, out, c, report, workspace, packet.size());
  const std::string& converted = out.bytes();

  check(result.outcome != StreamOutcome::read_failed);  // memory does not fail
  check(result.outcome != StreamOutcome::write_failed);
  const bool is_type_2 = packet.size() >= packet_header_size &&
                         get_le16(reinterpret_cast<const unsigned char*>(packet.data()) +
                                  packet_type_offset) == type_2;
  if (is_type_2 && result.outcome == StreamOutcome::cut_short) {
    // Cut short in a message that the packet holds, and no packet end after what was written.
    check(result.message >= 1);
    check(converted.size() >= packet_header_size);
    check(converted.compare(0, packet_header_size, packet, 0, packet_header_size) == 0);
  } else if (is_type_2) {
    // The header passes unchanged, and the packet end follows whatever the messages were.
    check(result.outcome == StreamOutcome::converted ||
          result.outcome == StreamOutcome::ended_early);
    check(converted.size() >= packet_header_size + 3);
    check(converted.compare(0, packet_header_size, packet, 0, packet_header_size) == 0);
    check(converted.compare(converted.size() - 3, 3, std::string(3, '\0')) == 0);
  } else {
    check(result.outcome == StreamOutcome::too_short ||
          result.outcome == StreamOutcome::wrong_packet_type);
    check(converted.empty());
  }
}

}  // namespace
}  // namespace morva

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morva::fuzz_one(data, size);
  return 0;
}
