/*
 * Builds packets in memory, runs them through the converter and compares the outcome, the
 * resulting bytes and the console text with exact expectations. Input is a header, messages and
 * packet_end(); expected output repeats the header but closes with converted_end(), so a converted
 * packet is never compared with its own input trailer. The cases share no state.
 */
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

// The tests rely on this pair mapping 0x84 to 0xE4 and 0x94 to 0xF6, one byte for one, so texts
// keep their length.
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
  // Input and expectation grow in step, by over 5000 bytes a round, until the input reaches 3 MiB.
  while (in.size() < (3 << 20)) {
    in += message("\x84mne", std::string(5000, '\x94') + "\r");
    want += message("\xE4mne", std::string(5000, '\xF6') + "\r");
  }
  const MemoryConversion c = convert_in_memory(in + packet_end(), cp437_to_latin1());
  EXPECT_EQ(c.result.outcome, StreamOutcome::converted);
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of packet; the size is
  // shown instead.
  EXPECT_TRUE(c.bytes == want + converted_end()) << c.bytes.size() << " bytes";
}

// With transliteration a text may grow by several bytes a character: one larger than the blocks
// in which the packet is written comes through whole, and a message with a character that has
// no form is left as it was.
TEST(ConvertInMemory, TransliteratedTextsLargerThanTheBlocks) {
  const std::string header = packet_header(201, 14);
  std::string text;
  std::string want_text;
  while (text.size() < (1 << 20)) {
    text += "\xD1\x89\xE2\x80\xA6\xEF\xB7\xBB\xD0\x96";  // щ … ﷻ Ж
    // Each round turns 10 input bytes into 17, so a text of just over 1 MiB becomes about 1.7 MiB.
    want_text += "shch...jl jlalhZH";
  }
  Conversion c;
  c.from = charset_utf8;
  c.to = charset_us_ascii;
  c.translit = true;
  // The first character alone could become ZH, but U+20000 holds back the whole message, its other
  // field included.
  const std::string kept = message("\xD0\x96", "\xD0\x96\xF0\xA0\x80\x80");  // Ж and U+20000
  const MemoryConversion m =
      convert_in_memory(header + message("\xD1\x89", text) + kept + packet_end(), c);
  EXPECT_EQ(m.result.outcome, StreamOutcome::converted);
  EXPECT_TRUE(m.bytes == header + message("shch", want_text) + kept + converted_end())
      << m.bytes.size() << " bytes";
  EXPECT_EQ(m.out,
            "PKT-file created at node : 201/14\n"
            "Leaves message 2 unchanged: set 12 lacks some of its characters\n");
}

TEST(ConvertInMemory, APacketShorterThanItsHeaderWritesNothing) {
  const MemoryConversion c = convert_in_memory(std::string(20, '\0'), cp437_to_latin1());
  EXPECT_EQ(c.result.outcome, StreamOutcome::too_short);
  EXPECT_EQ(c.bytes, "");
}

}  // namespace
}  // namespace morva
