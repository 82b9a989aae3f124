#include "support/convert_in_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "support/packet_builder.h"

namespace morva {
namespace {

using test_support::convert_in_memory;
using test_support::converted_end;
using test_support::MemoryConversion;
using test_support::message;
using test_support::packet_end;
using test_support::packet_header;

Conversion cp437_to_latin1() {
  Conversion c;
  c.from = 1;
  c.to = 2;
  return c;
}

TEST(ConvertInMemory, GivesTheBytesAndTheConsole) {
  const std::string header = packet_header(201, 14);
  const MemoryConversion c = convert_in_memory(
      header + message("R\x84ksm\x94rg", "Hej\r") + packet_end(), cp437_to_latin1());
  EXPECT_EQ(c.result.outcome, StreamOutcome::converted);
  EXPECT_EQ(c.bytes, header + message("R\xE4ksm\xF6rg", "Hej\r") + converted_end());
  EXPECT_EQ(c.out, "PKT-file created at node : 201/14\n");
  EXPECT_EQ(c.err, "");
}

TEST(ConvertInMemory, APacketLargerThanTheBlocksComesThroughWhole) {
  const std::string header = packet_header(201, 14);
  std::string in = header;
  std::string want = header;
  while (in.size() < (3 << 20)) {
    in += message("\x84mne", std::string(5000, '\x94') + "\r");
    want += message("\xE4mne", std::string(5000, '\xF6') + "\r");
  }
  const MemoryConversion c = convert_in_memory(in + packet_end(), cp437_to_latin1());
  EXPECT_EQ(c.result.outcome, StreamOutcome::converted);
  EXPECT_TRUE(c.bytes == want + converted_end()) << c.bytes.size() << " bytes";
}

TEST(ConvertInMemory, APacketShorterThanItsHeaderWritesNothing) {
  const MemoryConversion c = convert_in_memory(std::string(20, '\0'), cp437_to_latin1());
  EXPECT_EQ(c.result.outcome, StreamOutcome::too_short);
  EXPECT_EQ(c.bytes, "");
}

}  // namespace
}  // namespace morva
