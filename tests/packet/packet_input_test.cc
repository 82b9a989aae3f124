#include "packet/packet_input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/memory_stream.h"

namespace morva {
namespace {

using test_support::FailingSource;
using test_support::MemorySource;

std::string taken(const InputString& s) {
  EXPECT_EQ(s.data[s.length], 0);
  return std::string(reinterpret_cast<const char*>(s.data), s.length);
}

// The first block, looked at before anything is taken, is taken all the same afterwards.
TEST(PacketInput, PeeksAtWhatItBeginsWith) {
  MemorySource source("PK\x03\x04 and more", 6);  // reads of 6 bytes
  PacketInput input(source, 64);
  const std::span<const unsigned char> head = input.peek();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data()), head.size()), "PK\x03\x04 a");
  EXPECT_EQ(input.peek().data(), head.data()) << "read once";
  const unsigned char* record = input.take_record(13);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), 13), "PK\x03\x04 and more");
  MemorySource empty("");
  PacketInput nothing(empty, 6);
  EXPECT_TRUE(nothing.peek().empty());
  FailingSource failing("", EIO);
  PacketInput failed(failing, 6);
  EXPECT_TRUE(failed.peek().empty());
  EXPECT_EQ(failed.error(), EIO);
}

TEST(PacketInput, TakesRecordsAndStringsAcrossBlocks) {
  // Blocks far smaller than the strings, and reads that end anywhere: each string comes whole.
  const std::string long_string(1000, 'L');
  MemorySource source("HEAD" + std::string("a\0\0\0", 4) + long_string + '\0' + "tail", 7);
  PacketInput input(source, 3);
  const unsigned char* head = input.take_record(4);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), 4), "HEAD");
  const MessageStrings s = input.take_message_strings();
  EXPECT_EQ(taken(s.date_time), "a");
  EXPECT_EQ(taken(s.to_user), "");
  EXPECT_EQ(taken(s.from_user), "");
  EXPECT_EQ(taken(s.subject), long_string);
  EXPECT_EQ(taken(s.text), "tail");  // the end of the input ends it
  EXPECT_EQ(taken(input.take_message_strings().date_time), "");
  EXPECT_EQ(input.take_record(1), nullptr);
  EXPECT_EQ(input.error(), 0);
}

TEST(PacketInput, TakesTheFiveStringsOfAMessageAtOnce) {
  const std::string text(5000, 'T');
  MemorySource source(std::string("date\0to\0from\0subject\0", 21) + text + '\0' + "next", 100);
  PacketInput input(source, 16);
  const MessageStrings s = input.take_message_strings();
  EXPECT_EQ(taken(s.date_time), "date");
  EXPECT_EQ(taken(s.to_user), "to");
  EXPECT_EQ(taken(s.from_user), "from");
  EXPECT_EQ(taken(s.subject), "subject");
  EXPECT_EQ(taken(s.text), text);
  const unsigned char* next = input.take_record(4);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(next), 4), "next");
}

TEST(PacketInput, FindsWhereTheTextsCtrlABytesStandAcrossBlocks) {
  // Reads of 5 bytes into a block of 64: the text's ^A bytes are each found once, also the one
  // that a read ends before and the last byte of a text that the input cuts off.
  std::string text =
      "\x01"
      "CHRS: IBMPC 2\r" +
      std::string(200, 'x') + "\x01\x01" + "y\x01";
  const std::vector<std::size_t> expected = {0, 215, 216, 218};
  for (const bool cut : {false, true}) {
    MemorySource source(
        std::string("d\0t\0f\0s\0", 8) + text + (cut ? "" : std::string(1, '\0')) + "\x01next", 5);
    PacketInput input(source, 64);
    const MessageStrings s = input.take_message_strings();
    const std::string got = taken(s.text);
    EXPECT_EQ(got, cut ? text + "\x01next" : text);
    std::vector<std::size_t> want = expected;
    if (cut) want.push_back(text.size());
    EXPECT_EQ(std::vector<std::size_t>(s.text_kludges.begin(), s.text_kludges.end()), want);
  }
}

TEST(PacketInput, AMessageCutShortIsClosedWhereTheInputEnds) {
  MemorySource source(std::string("date\0to\0fr", 10));
  PacketInput input(source, 4);
  const MessageStrings s = input.take_message_strings();
  EXPECT_EQ(taken(s.date_time), "date");
  EXPECT_EQ(taken(s.to_user), "to");
  EXPECT_EQ(taken(s.from_user), "fr");
  EXPECT_EQ(taken(s.subject), "");
  EXPECT_EQ(taken(s.text), "");
  EXPECT_EQ(input.take_record(1), nullptr);
  // Cut right after a 0: the next string is the empty one.
  MemorySource after_zero(std::string("date\0", 5));
  PacketInput second(after_zero, 64);
  const MessageStrings t = second.take_message_strings();
  EXPECT_EQ(taken(t.date_time), "date");
  EXPECT_EQ(taken(t.to_user), "");
  EXPECT_EQ(taken(t.text), "");
}

TEST(PacketInput, AShortRecordIsNone) {
  MemorySource source("0123456789");
  PacketInput input(source, 4);
  EXPECT_NE(input.take_record(8), nullptr);
  EXPECT_EQ(input.take_record(3), nullptr);
  EXPECT_EQ(input.take_record(1), nullptr);  // the short rest was taken
}

TEST(PacketInput, AReadErrorEndsTheInputAndIsKept) {
  FailingSource source("0123", EIO);
  PacketInput input(source, 64);
  EXPECT_NE(input.take_record(2), nullptr);
  EXPECT_EQ(input.take_record(8), nullptr);
  EXPECT_EQ(input.error(), EIO);
}

}  // namespace
}  // namespace morva
