#include "packet/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/memory_stream.h"
#include "support/packet_builder.h"

namespace morva {
namespace {

using testing::kludge;
using testing::MemorySource;
using testing::message_bytes;
using testing::MessageFields;

struct Converted {
  MessageResult result;
  std::string bytes;
  std::string console;
  std::string rest;  // what the input still held afterwards
};

class MessageTest : public ::testing::Test {
 protected:
  // Converts the message whose bytes (header first) are `bytes`.
  Converted convert(const std::string& bytes, CharsetId from, CharsetId to) const {
    MemorySource source(bytes);
    PacketInput input(source, 16);
    MessageHeader header;
    std::memcpy(header.bytes, input.take_record(sizeof header.bytes), sizeof header.bytes);
    Conversion conversion;
    conversion.from = from;
    conversion.to = to;
    conversion.kludge = kludge_;
    testing::RecordingReport report;
    OutputBuffer buffer(nullptr, 16);
    Converted c;
    c.result = convert_message(header, input, buffer, conversion, report);
    c.console = report.out;
    c.bytes.assign(reinterpret_cast<const char*>(buffer.bytes.data()), buffer.fill);
    while (const unsigned char* b = input.take_record(1)) c.rest += static_cast<char>(*b);
    return c;
  }

  bool kludge_ = false;
};

TEST_F(MessageTest, CopiesTheStringsAndTranslatesTheSubject) {
  MessageFields f;
  f.to_user = "J\x94rgen";
  f.from_user =
      "\x8E"
      "ke";
  f.subject = "R\x84ksm\x94rg";
  f.text = "Hej \x84\r";
  MessageFields want = f;
  want.subject = "R\xE4ksm\xF6rg";
  want.text = "Hej \xE4\r";
  const Converted c = convert(message_bytes(f) + "rest", 1, 2);
  EXPECT_EQ(c.result, MessageResult::converted);
  EXPECT_EQ(c.bytes, message_bytes(want));
  EXPECT_EQ(c.rest, "rest");
  EXPECT_EQ(c.console, "");
}

TEST_F(MessageTest, TargetMinusOneLeavesTheSubject) {
  MessageFields f;
  f.subject = "R\x84k";
  f.text = "\x84";
  MessageFields want = f;
  want.text = "ae";
  EXPECT_EQ(convert(message_bytes(f), 1, -1).bytes, message_bytes(want));
}

TEST_F(MessageTest, SameSetsLeaveEveryByte) {
  MessageFields f;
  f.subject = "\x84\x94\x7B\x23";
  f.text = "\x84\x94\x7B\x23\r\n";
  for (CharsetId set = 0; set <= 10; ++set)
    EXPECT_EQ(convert(message_bytes(f), set, set).bytes, message_bytes(f)) << "set " << set;
}

TEST_F(MessageTest, EmptyStringsAndText) {
  MessageFields f;
  f.date_time = f.to_user = f.from_user = "";
  EXPECT_EQ(convert(message_bytes(f), 1, 2).bytes, message_bytes(f));
  kludge_ = true;
  f.text = kludge("CHRS: LATIN-1 2") + kludge("TQ: 3.1");
  EXPECT_EQ(convert(message_bytes(f).substr(0, 18), 1, 2).bytes, message_bytes(f));
}

TEST_F(MessageTest, AnotherTypeStopsWithoutWritingOrReading) {
  for (int type : {0, 1, 3, -1}) {
    MessageFields f;
    f.type = type;
    const Converted c = convert(message_bytes(f), 1, 2);
    EXPECT_EQ(c.result, MessageResult::stop);
    EXPECT_EQ(c.bytes, "");
    EXPECT_EQ(c.console, "Idcode : " + std::to_string(type) + "\nIllegal packet type\n");
    EXPECT_EQ(c.rest, message_bytes(f).substr(14));
  }
}

TEST_F(MessageTest, AMessageCutShortIsClosedWhereTheInputEnds) {
  MessageFields f;
  f.from_user = "Sysop Svensson";
  f.subject = "x";
  f.text = "y";
  const std::string bytes = message_bytes(f);
  const std::size_t cut = bytes.find("Svensson");
  // The header, date and addressee, the part of the sender read, then an empty subject and text.
  EXPECT_EQ(convert(bytes.substr(0, cut), 1, 2).bytes, bytes.substr(0, cut) + std::string(3, '\0'));
  // Cut in the text: the text is what was read, closed with its 0.
  EXPECT_EQ(convert(bytes.substr(0, bytes.size() - 1), 1, 2).bytes, bytes);
  // Only the header: four empty strings and the empty text.
  EXPECT_EQ(convert(bytes.substr(0, 14), 1, 2).bytes, bytes.substr(0, 14) + std::string(5, '\0'));
}

TEST_F(MessageTest, LongStringsAndTextsAreNotCut) {
  MessageFields f;
  f.to_user = std::string(300, 'T');
  f.subject = std::string(5000, '\x84');
  f.text = std::string(200000, '\x94');
  MessageFields want = f;
  want.subject = std::string(5000, '\xE4');
  want.text = std::string(200000, '\xF6');
  EXPECT_EQ(convert(message_bytes(f), 1, 2).bytes, message_bytes(want));
}

}  // namespace
}  // namespace morva
