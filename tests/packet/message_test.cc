#include "packet/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/memory_stream.h"
#include "support/packet_builder.h"

namespace morva {
namespace {

using test_support::kludge;
using test_support::MemorySource;
using test_support::message_bytes;
using test_support::MessageFields;

struct Converted {
  MessageResult result;
  std::string bytes;
  std::string console;
  std::string rest;  // what the input still held afterwards
};

class MessageTest : public ::testing::Test {
 protected:
  // Converts the message whose bytes (header first) are `bytes`, with the switches of `options_`.
  Converted convert(const std::string& bytes, CharsetId from, CharsetId to) const {
    MemorySource source(bytes);
    PacketInput input(source, 16);
    MessageHeader header;
    std::memcpy(header.bytes, input.take_record(sizeof header.bytes), sizeof header.bytes);
    Conversion conversion = options_;
    conversion.from = from;
    conversion.to = to;
    conversion.kludge = conversion.kludge || kludge_;
    test_support::RecordingReport report;
    OutputBuffer buffer(nullptr, 16);
    MessageWorkspace scratch;
    Converted c;
    c.result = convert_message(header, input, buffer, conversion, 1, report, scratch);
    c.console = report.out;
    c.bytes.assign(reinterpret_cast<const char*>(buffer.bytes.data()), buffer.fill);
    while (const unsigned char* b = input.take_record(1)) c.rest += static_cast<char>(*b);
    return c;
  }

  bool kludge_ = false;
  Conversion options_;
};

MessageFields fields(const std::string& subject, const std::string& text) {
  MessageFields f;
  f.from_user = "J\x94rgen";  // names are never converted
  f.subject = subject;
  f.text = text;
  return f;
}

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
  const std::string empty = message_bytes(f);
  f.text = kludge("CHRS: LATIN-1 2") + kludge("TQ: 3.1");
  EXPECT_EQ(convert(empty, 1, 2).bytes, message_bytes(f));
}

TEST_F(MessageTest, AnotherTypeStopsWithoutWritingOrReading) {
  for (int type : {0, 1, 3, -1}) {
    MessageFields f;
    f.type = type;
    const Converted c = convert(message_bytes(f), 1, 2);
    // Type 0 is the end of the packet; any other ends it early.
    EXPECT_EQ(c.result, type == 0 ? MessageResult::packet_end : MessageResult::stop);
    EXPECT_EQ(c.bytes, "");
    EXPECT_EQ(c.console, "Idcode : " + std::to_string(type) + "\nIllegal packet type\n");
    EXPECT_EQ(c.rest, message_bytes(f).substr(14));
  }
}

// A message that the input ends in, anywhere before the closing 0 of its text, is cut short:
// nothing of it is written and nothing said.
TEST_F(MessageTest, AMessageCutShortIsNotWritten) {
  MessageFields f;
  f.from_user = "Sysop Svensson";
  f.subject = "x";
  f.text = kludge("CHRS: LATIN-1 2") + "y";
  const std::string bytes = message_bytes(f);
  for (const std::size_t cut : {std::size_t{14}, bytes.find("Svensson"), bytes.find("x"),
                                bytes.size() - 2, bytes.size() - 1}) {
    const Converted c = convert(bytes.substr(0, cut), 1, 2);
    EXPECT_EQ(c.result, MessageResult::cut) << cut;
    EXPECT_EQ(c.bytes, "") << cut;
    EXPECT_EQ(c.console, "") << cut;
  }
  EXPECT_EQ(convert(bytes, 1, 2).result, MessageResult::converted);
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

TEST_F(MessageTest, AMessageThatCannotBeConvertedIsLeftAsItWas) {
  const struct {
    const char* why;
    CharsetId from;
    CharsetId to;
    std::string subject;
    std::string text;
    std::string line;
  } cases[] = {
      {"a set morva does not know", 1, 2, "R\x84k",
       "Hej\r" + kludge("CHRS: EBCDIC 2") + "\x84\r\n" + kludge("CHARSET: X"),
       "Leaves message 1 unchanged: unknown set \"EBCDIC 2\""},
      {"a control byte in the unknown name", 1, 2, "x", kludge("CHRS: \x1B[2J"),
       "Leaves message 1 unchanged: unknown set \"?[2J\""},
      {"a broken UTF-8 sequence", 11, 2, "ok", "Hej \xC3\r\n",
       "Leaves message 1 unchanged: bytes that set 11 does not define"},
      {"0x81 in Windows-1252", 19, 11, "ok", "a\x81\r",
       "Leaves message 1 unchanged: bytes that set 19 does not define"},
      {"0x80 in a 7-bit set", 11, 11, "ok", kludge("CHRS: SWEDISH 1") + "\x80",
       "Leaves message 1 unchanged: bytes that set 0 does not define"},
      {"Cyrillic into Latin-1", 11, 2, "ok", "\xD0\x94\r\n",
       "Leaves message 1 unchanged: set 2 lacks some of its characters"},
      {"the euro sign into code page 437", 19, 1, "\x80", "x",
       "Leaves message 1 unchanged: set 1 lacks some of its characters"},
      {"i grave, 0x8D, into code page 437", 11, 1, "ok", "\xC3\xAC",
       "Leaves message 1 unchanged: set 1 lacks some of its characters"},
      {"what -1 cannot write", 16, -1, "\x8F", "\x8F\r",
       "Leaves message 1 unchanged: set -1 lacks some of its characters"},
      // The first reason in the list decides, and the first place where it holds names the set:
      // the subject, read in Windows-1252 by the text's first kludge, before the text.
      {"undefined bytes before lacking characters", 11, 2, "\x81",
       kludge("CHRS: CP1252 2") + "\xD0\x94" + kludge("CHRS: UTF-8 4") + "\xC3",
       "Leaves message 1 unchanged: bytes that set 19 does not define"},
      {"an unknown set before everything", 11, 2, "\x81", "\xC3" + kludge("CHRS: X"),
       "Leaves message 1 unchanged: unknown set \"X\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string in = message_bytes(fields(c.subject, c.text));
    for (bool k : {false, true}) {
      options_.kludge = k;
      options_.nolf = k;
      const Converted got = convert(in, c.from, c.to);
      EXPECT_EQ(got.result, MessageResult::left_unchanged);
      EXPECT_EQ(got.bytes, in) << "with -k and -l: " << k;
      EXPECT_EQ(got.console, c.line + "\n");
    }
  }
}

TEST_F(MessageTest, WithReplaceItIsConvertedAllTheSame) {
  options_.replace = true;
  EXPECT_EQ(convert(message_bytes(fields("\xD0\x94!", "\xD0\x94 \xC3\r")), 11, 2).bytes,
            message_bytes(fields("?!", "? ?\r")));
  EXPECT_EQ(convert(message_bytes(fields("x",
                                         "\xF0\x9F\x98"
                                         "A")),
                    11, 11)
                .bytes,
            message_bytes(fields("x",
                                 "\xEF\xBF\xBD"
                                 "A")));
  // A set morva does not know still leaves the message as it was.
  const std::string unknown = message_bytes(fields("x", kludge("CHRS: X") + "\xC3"));
  EXPECT_EQ(convert(unknown, 11, 2).bytes, unknown);
}

TEST_F(MessageTest, TheSubjectIsReadInTheSetThatTheTextNamesFirst) {
  const struct {
    CharsetId from;
    CharsetId to;
    std::string subject;
    std::string text;
    std::string want_subject;
  } cases[] = {
      {1, 2, "\x84", "x", "\xE4"},                              // from the from set
      {1, 2, "\xE4", kludge("CHRS: LATIN-1 2") + "x", "\xE4"},  // Latin-1 stays Latin-1
      {1, 2, "\xE4", "\x01I51\rx", "\xE4"},                     // I51 names Latin-1
      {2, 1, "\x84", kludge("CHRS: IBMPC 2") + kludge("CHRS: MAC 2"), "\x84"},  // the first
      {1, 11, "\x84", kludge("CHRS: CP866 2") + "x", "\xD0\x94"},               // through Unicode
      {16, -1, "\x84", "x", "\x84"},  // to -1 it is copied
      // A pair within the eleven goes through the table though the text starts in UTF-8.
      {11, 2, "\x84\x94", kludge("CHRS: IBMPC 2") + "x", "\xE4\xF6"},
      {11, 0, "\x84", "\xC3\xA4" + kludge("CHRS: IBMPC 2") + "x", "{"},
      {11, -1, "\x84", kludge("CHRS: IBMPC 2") + "x", "\x84"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Converted got = convert(message_bytes(fields(c.subject, c.text)), c.from, c.to);
    MessageFields want = fields(c.want_subject, "");
    ASSERT_EQ(got.bytes.substr(0, message_bytes(want).size() - 1),
              message_bytes(want).substr(0, message_bytes(want).size() - 1));
  }
}

TEST_F(MessageTest, ASubjectLongerThan71BytesIsCutAtAWholeCharacter) {
  const struct {
    CharsetId from;
    CharsetId to;
    std::string subject;
    std::string want;
  } cases[] = {
      {1, 11, std::string(70, 'a') + "\x84", std::string(70, 'a')},  // a 2-byte letter at 71
      {1, 11, std::string(69, 'a') + "\x84", std::string(69, 'a') + "\xC3\xA4"},
      {19, 11, std::string(69, 'a') + "\x80", std::string(69, 'a')},  // the euro sign: 3 bytes
      {19, 2, std::string(80, 'a'), std::string(71, 'a')},
      {1, 2, std::string(80, 'a'), std::string(80, 'a')},  // between the eleven: not cut
  };
  for (const auto& c : cases) {
    const Converted got = convert(message_bytes(fields(c.subject, "x")), c.from, c.to);
    EXPECT_EQ(got.bytes, message_bytes(fields(c.want, "x"))) << c.subject;
  }
}

TEST_F(MessageTest, TheSoftCarriageReturnThroughUnicode) {
  // Of the eleven sets, 0x8D is the soft carriage return: into a set beyond them it is dropped.
  EXPECT_EQ(convert(message_bytes(fields("a\x8D", "b\x8D\r" + kludge("X\x8D"))), 1, 11).bytes,
            message_bytes(fields("a", "b\r" + kludge("X"))));
  // In code page 866 it is a letter, which -s leaves alone.
  options_.nosoft = true;
  EXPECT_EQ(convert(message_bytes(fields("\x8D", "\x8D\r")), 16, 11).bytes,
            message_bytes(fields("\xD0\x9D", "\xD0\x9D\r")));
  // Between the eleven, as ever: -s drops it from the text.
  options_.nosoft = false;
  EXPECT_EQ(convert(message_bytes(fields("\x8D", "\x8D")), 1, 2).bytes,
            message_bytes(fields("\x8D", "\x8D")));
}

TEST_F(MessageTest, ToUtf8WithTheKludgeOfTheTarget) {
  kludge_ = true;
  EXPECT_EQ(
      convert(message_bytes(fields("M\x94te", kludge("CHRS: IBMPC 2") + "p\x86\r")), 1, 11).bytes,
      message_bytes(
          fields("M\xC3\xB6te", kludge("CHRS: UTF-8 4") + kludge("TQ: 3.1") + "p\xC3\xA5\r")));
}

// A CODEPAGE line says what an IBMPC name means in its text; the first one decides.
TEST_F(MessageTest, ACodePageLineSaysWhatIbmpcMeans) {
  const std::string ibmpc = kludge("CHRS: IBMPC 2");
  const std::string cp866 = kludge("CODEPAGE: 866");
  struct Case {
    std::string text;
    std::string want_text;  // converted to UTF-8
    std::string console;
  };
  const Case cases[] = {
      // Before or after the CHRS line, the text is read in code page 866.
      {cp866 + ibmpc + "\x8F", "\xD0\x9F", "Old CODEPAGE: 866\nOld CHRS: IBMPC 2\n"},
      {ibmpc + cp866 + "\x8F", "\xD0\x9F", "Old CHRS: IBMPC 2\nOld CODEPAGE: 866\n"},
      {ibmpc + "\x8F" + kludge("CODEPAGE:   866"), "\xD0\x9F",
       "Old CHRS: IBMPC 2\nOld CODEPAGE: 866\n"},
      // The first decides; every CODEPAGE line goes.
      {ibmpc + cp866 + kludge("CODEPAGE: 437") + "\x8F", "\xD0\x9F",
       "Old CHRS: IBMPC 2\nOld CODEPAGE: 866\nOld CODEPAGE: 437\n"},
      // IBM PC is an IBMPC name; CP437 names code page 437 whatever CODEPAGE says.
      {kludge("CHRS: IBM PC") + cp866 + "\x8F", "\xD0\x9F",
       "Old CHRS: IBM PC\nOld CODEPAGE: 866\n"},
      {kludge("CHRS: CP437 2") + cp866 + "\x8F",
       "\x01"
       "CODEPAGE: 866\r\xC3\x85",
       "Old CHRS: CP437 2\n"},
      // Without an IBMPC name it is a kludge line like any other.
      {cp866 + "\x8F",
       "\x01"
       "CODEPAGE: 866\r\xC3\x85",
       ""},
      {kludge("CHRS: LATIN-1 2") + kludge("CODEPAGE: 12") + "\xC5",
       "\x01"
       "CODEPAGE: 12\r\xC3\x85",
       "Old CHRS: LATIN-1 2\n"},
      // A ^A ends a CODEPAGE line's value, whether the line stays or goes: the kludge after it
      // is met alike.
      {"\x01"
       "CODEPAGE: x" +
           kludge("CHARSET: LATIN-1") + "\xC5",
       "\x01"
       "CODEPAGE: x\xC3\x85",
       "Old CHARSET: LATIN-1\n"},
      {ibmpc + cp866 +
           "\x01"
           "CODEPAGE: 437" +
           kludge("CHRS: IBMPC 2") + "\x8F",
       "\xD0\x9F", "Old CHRS: IBMPC 2\nOld CODEPAGE: 866\nOld CODEPAGE: 437\nOld CHRS: IBMPC 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MessageFields f = fields("s", c.text);
    const Converted got = convert(message_bytes(f), 1, 11);
    f.text = c.want_text;
    EXPECT_EQ(got.bytes, message_bytes(f));
    EXPECT_EQ(got.console, c.console);
  }
}

// Blanks and tabs after a CODEPAGE number, and zeros before it, leave the number as it is.
TEST_F(MessageTest, ACodePageNumberWithBlanksAfterItAndZerosBeforeIt) {
  for (const std::string value : {"866 ", "866\t", "0866", "00866 \t "}) {
    const std::string text = kludge("CHRS: IBMPC 2") + kludge("CODEPAGE: " + value) + "\x8F";
    const Converted got = convert(message_bytes(fields("s", text)), 1, 11);
    MessageFields f = fields("s", "\xD0\x9F");
    EXPECT_EQ(got.bytes, message_bytes(f)) << value;
    std::string shown = value;  // a control byte as a question mark
    std::replace(shown.begin(), shown.end(), '\t', '?');
    EXPECT_EQ(got.console, "Old CHRS: IBMPC 2\nOld CODEPAGE: " + shown + "\n") << value;
  }
}

TEST_F(MessageTest, AnUnknownCodePageLeavesTheMessageAsItWas) {
  for (const std::string value : {"999", "cp866", "866x", "", "8 66", "99999999999999"}) {
    const std::string text = kludge("CHRS: IBMPC 2") + kludge("CODEPAGE: " + value) + "\x8F";
    const std::string bytes = message_bytes(fields("s", text));
    const Converted got = convert(bytes, 1, 11);
    EXPECT_EQ(got.bytes, bytes) << value;
    EXPECT_EQ(got.console, "Leaves message 1 unchanged: unknown code page \"" + value + "\"\n");
  }
  // An unknown set comes first among the reasons.
  const std::string both = message_bytes(
      fields("s", kludge("CHRS: IBMPC 2") + kludge("CODEPAGE: 999") + kludge("CHRS: EBCDIC")));
  EXPECT_EQ(convert(both, 1, 2).console, "Leaves message 1 unchanged: unknown set \"EBCDIC\"\n");
}

TEST_F(MessageTest, TheRunSaysWhatIbmpcMeansWhereNoCodePageLineDoes) {
  options_.ibmpc = 16;
  const std::string ibmpc = kludge("CHRS: IBMPC 2");
  struct Case {
    std::string subject, text, want_subject, want_text;
  } cases[] = {
      {"\x8F", ibmpc + "\x8F", "\xD0\x9F", "\xD0\x9F"},
      {"\x8F", ibmpc + kludge("CODEPAGE: 437") + "\x8F", "\xC3\x85", "\xC3\x85"},
      {"\x8F", kludge("CHRS: CP437") + "\x8F", "\xC3\x85", "\xC3\x85"},
      {"\x8F", "\x8F", "\xC3\x85", "\xC3\x85"},  // without a set kludge: the from set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MessageFields f = fields(c.subject, c.text);
    const Converted got = convert(message_bytes(f), 1, 11);
    f.subject = c.want_subject;
    f.text = c.want_text;
    EXPECT_EQ(got.bytes, message_bytes(f));
  }
}

// Without a set kludge a message starts in UTF-8 where it reads as UTF-8 (with --detect), else
// in the set of the first area rule its area matches, else in --netmail's set for netmail.
TEST_F(MessageTest, TheSetOfAMessageWithoutASetKludge) {
  options_.detect = true;
  options_.areas = {{"RU.*", 16}, {"ru.fido", 20}, {"*", 2}};
  options_.netmail = 19;
  struct Case {
    std::string subject, text;
    std::string want_subject;  // in set 11
  } cases[] = {
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "x",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},  // UTF-8: detected
      // Box art of code page 437 is no UTF-8: a netmail, read in --netmail's Windows-1252.
      {"\xC9\xCD\xBB", "x", "\xC3\x89\xC3\x8D\xC2\xBB"},
      {"plain", "ascii only\r", "plain"},               // nothing to detect
      {"\xC2\x85", "x", "\xC3\x82\xE2\x80\xA6"},        // a C1 character: not detected
      {"\x8F", "AREA:RU.SYSOP\r\x8F", "\xD0\x9F"},      // an area rule
      {"\x8F", "AREA:  ru.fido  \r", "\xD0\x9F"},       // the first rule that matches
      {"\x8F", "AREA:\t ru.fido\t\r", "\xD0\x9F"},      // blanks and tabs around the tag
      {"\xC5", "AREA:ELSE\n", "\xC3\x85"},              // the last rule
      {"\xC5", kludge("CHRS: LATIN-1 2"), "\xC3\x85"},  // a set kludge decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    const Converted got = convert(message_bytes(fields(c.subject, c.text)), 1, 11);
    MessageFields want = fields(c.want_subject, "");
    EXPECT_EQ(got.bytes.substr(0, message_bytes(want).size() - 1),
              message_bytes(want).substr(0, message_bytes(want).size() - 1));
  }
}

TEST_F(MessageTest, NamesAreConvertedWithTheSubjectAndCutAtAWholeCharacter) {
  options_.names = true;
  MessageFields f;
  f.to_user = "J\x94rgen";
  f.from_user = std::string(34, 'a') + "\x84";  // the last letter takes two bytes in UTF-8
  f.subject = "M\x94te";
  f.text = "x";
  MessageFields want = f;
  want.to_user = "J\xC3\xB6rgen";
  want.from_user = std::string(34, 'a');
  want.subject = "M\xC3\xB6te";
  EXPECT_EQ(convert(message_bytes(f), 1, 11).bytes, message_bytes(want));
  // Between the eleven, through the table.
  want.to_user = "J\xF6rgen";
  want.from_user = std::string(34, 'a') + "\xE4";
  want.subject = "M\xF6te";
  EXPECT_EQ(convert(message_bytes(f), 1, 2).bytes, message_bytes(want));
  // To -1 they stay as they are.
  EXPECT_EQ(convert(message_bytes(f), 1, -1).bytes, message_bytes(f));
  // A name's fault comes first: the addressee's byte that UTF-8 does not define.
  f.to_user = "\xFF";
  f.subject = "\x84";
  const Converted bad = convert(message_bytes(f), 11, 2);
  EXPECT_EQ(bad.console, "Leaves message 1 unchanged: bytes that set 11 does not define\n");
  EXPECT_EQ(bad.bytes, message_bytes(f));
}

// With --exact the soft carriage return of a subject passes between the eleven as the table
// passes it; -s drops it from the text alone.
TEST_F(MessageTest, ExactKeepsTheSoftCarriageReturnOfTheEleven) {
  options_.exact = true;
  const Converted got = convert(message_bytes(fields("s\x8D\x84", "t\x8D")), 1, 2);
  EXPECT_EQ(got.bytes, message_bytes(fields("s\x8D\xE4", "t\x8D")));
  options_.nosoft = true;
  const Converted soft = convert(message_bytes(fields("s\x8D\x84", "t\x8D")), 1, 2);
  EXPECT_EQ(soft.bytes, message_bytes(fields("s\x8D\xE4", "t")));
}

TEST_F(MessageTest, ExactMapsEveryCharacterBetweenTheEleven) {
  options_.exact = true;
  const struct {
    CharsetId from, to;
    std::string text, want, console;
  } cases[] = {
      {1, 2, "\xF1", "\xB1", ""},  // plus-minus: the table would give n tilde
      {1, 2, "\x84", "\xE4", ""},
      {1, 2, "\xC9", "\xC9", "Leaves message 1 unchanged: set 2 lacks some of its characters\n"},
      {1, -1, "\x84\xF1", "\x84\xF1",
       "Leaves message 1 unchanged: set -1 lacks some of its characters\n"},
      {1, -1, "\x84\x8D!", "ae!", ""},  // the soft carriage return goes
      // Into one of the eleven it stays, as the table keeps it: in the text, and in kludge lines.
      {1, 2,
       "a\x8D"
       "b",
       "a\x8D"
       "b",
       ""},
      {0, 4, "\x8D\r\x01PID: x\x8D\r", "\x8D\r\x01PID: x\x8D\r", ""},
      {2, 11,
       "a\x8D"
       "b",
       "ab", ""},
      // Mac's bullet is no letter of the table, which passes it as Latin-1's yen sign.
      {3, 2, "\xA5", "\xA5", "Leaves message 1 unchanged: set 2 lacks some of its characters\n"},
      {3, 1, "\xA7\x8A", "\xE1\x84", ""},  // sharp s and a diaeresis, as the table has them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Converted got = convert(message_bytes(fields("s", c.text)), c.from, c.to);
    EXPECT_EQ(got.bytes, message_bytes(fields("s", c.want)));
    EXPECT_EQ(got.console, c.console);
  }
}

// With transliteration a character that the target lacks is written as its form where the
// target can write that, and the message converts; where the target has the character it stays.
TEST_F(MessageTest, WithTranslitWhatTheTargetLacksIsWrittenAsItsForm) {
  options_.translit = true;
  // Привет, «мир» №1… in UTF-8
  const std::string text =
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xC2\xAB\xD0\xBC\xD0\xB8\xD1\x80\xC2\xBB "
      "\xE2\x84\x96"
      "1\xE2\x80\xA6\r";
  const struct {
    CharsetId to;
    std::string subject, want_subject, want_text;
  } cases[] = {
      {16, "\xC3\xA4", "a",
       "\x8F\xE0\xA8\xA2\xA5\xE2, <<\xAC\xA8\xE0>> \xFC"
       "1...\r"},
      // Code page 437 has the guillemets.
      {1, "\xD0\xB6", "zh", "Privyet, \xAEmir\xAF No1...\r"},
      // Into -1 the letters of the table keep their forms, and the subject stays as it came.
      {-1, "\xD0\xB6", "\xD0\xB6", "Privyet, <<mir>> No1...\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const Converted got = convert(message_bytes(fields(c.subject, text)), 11, c.to);
    EXPECT_EQ(got.bytes, message_bytes(fields(c.want_subject, c.want_text)));
    EXPECT_EQ(got.console, "");
  }
  EXPECT_EQ(convert(message_bytes(fields("x", "\xC3\xA4\xD0\xB6\r")), 11, -1).bytes,
            message_bytes(fields("x", "aezh\r")));
  // Without it, the target lacks them.
  options_.translit = false;
  EXPECT_EQ(convert(message_bytes(fields("x", text)), 11, 16).console,
            "Leaves message 1 unchanged: set 16 lacks some of its characters\n");
}

// A character without a transliteration still counts as lacking: the message stays as it was,
// or with -r the character is "?".
TEST_F(MessageTest, WithTranslitACharacterWithoutAFormIsStillLacking) {
  options_.translit = true;
  const std::string in = message_bytes(fields("\xD0\xB6", "\xD0\xB6\xF0\xA0\x80\x80!\r"));
  const Converted left = convert(in, 11, 1);
  EXPECT_EQ(left.bytes, in);
  EXPECT_EQ(left.console, "Leaves message 1 unchanged: set 1 lacks some of its characters\n");
  options_.replace = true;
  const Converted replaced = convert(in, 11, 1);
  EXPECT_EQ(replaced.bytes, message_bytes(fields("zh", "zh?!\r")));
  EXPECT_EQ(replaced.console, "");
}

// A subject or name that grows is cut at 71 or 35 bytes, a transliteration kept or cut off
// whole.
TEST_F(MessageTest, WithTranslitASubjectThatGrowsIsCutBeforeAWholeForm) {
  options_.translit = true;
  const std::string shch = "\xD1\x89";  // щ: "shch"
  const struct {
    CharsetId from, to;
    std::string subject, want;
  } cases[] = {
      {11, 1, std::string(67, 'a') + shch, std::string(67, 'a') + "shch"},  // 71: whole
      {11, 1, std::string(68, 'a') + shch, std::string(68, 'a')},           // 72: cut off
      {11, 1,
       std::string(69, 'a') + "\xD0\xB6"
                              "b",
       std::string(69, 'a') + "zh"},
      {11, 1, std::string(70, 'a') + "\xD0\xB6", std::string(70, 'a')},
      {11, 1, shch + std::string(80, 'a'), "shch" + std::string(67, 'a')},
      {16, 2, std::string(68, 'a') + "\xE9", std::string(68, 'a')},  // щ in code page 866
      {16, 2, std::string(80, 'a'), std::string(71, 'a')},
      // Into UTF-8 nothing is transliterated; the cut is at a whole character as ever.
      {16, 11, std::string(70, 'a') + "\xE9", std::string(70, 'a')},
  };
  for (const auto& c : cases) {
    const Converted got = convert(message_bytes(fields(c.subject, "x")), c.from, c.to);
    EXPECT_EQ(got.bytes, message_bytes(fields(c.want, "x"))) << c.subject;
  }
  options_.names = true;
  MessageFields f = fields("s", "x");
  f.to_user = std::string(31, 'a') + shch;
  f.from_user = std::string(32, 'a') + shch;
  MessageFields want = f;
  want.to_user = std::string(31, 'a') + "shch";
  want.from_user = std::string(32, 'a');
  EXPECT_EQ(convert(message_bytes(f), 11, 1).bytes, message_bytes(want));
}

// Between the eleven, without -x, the letter table decides, which knows no transliteration: code
// page 437's box drawing passes as its bytes; with -x it is transliterated.
TEST_F(MessageTest, WithTranslitTheLetterTableStaysAsItIs) {
  options_.translit = true;
  const std::string in = message_bytes(fields("\xC4", "\xC4\xB3\x84\r"));
  EXPECT_EQ(convert(in, 1, 2).bytes, message_bytes(fields("\xC4", "\xC4\xB3\xE4\r")));
  EXPECT_EQ(convert(in, 1, -1).bytes, message_bytes(fields("\xC4",
                                                           "\xC4\xB3"
                                                           "ae\r")));
  options_.exact = true;
  EXPECT_EQ(convert(in, 1, 2).bytes, message_bytes(fields("-", "-|\xE4\r")));
  EXPECT_EQ(convert(in, 1, -1).bytes, message_bytes(fields("\xC4", "-|ae\r")));
}

// A message through Unicode is written where it goes and taken back whole where it cannot stand,
// however many times the buffer was written out meanwhile.
TEST_F(MessageTest, AMessageLargerThanTheBufferIsTakenBackWhole) {
  const MessageFields f = fields("\x84", std::string(1000, '\x84') + "\r");
  const std::string bytes = message_bytes(f);
  MessageFields in_utf8 = f;
  in_utf8.subject = "\xC3\xA4";
  in_utf8.text.clear();
  for (int i = 0; i < 1000; ++i) in_utf8.text += "\xC3\xA4";
  in_utf8.text += "\r";
  const struct {
    CharsetId from, to;
    std::string want, console;
  } cases[] = {
      {1, 11, message_bytes(in_utf8), ""},
      // 0x84 is De in code page 866, which Latin-1 lacks.
      {16, 2, bytes, "Leaves message 1 unchanged: set 2 lacks some of its characters\n"},
  };
  for (const auto& c : cases) {
    MemorySource source(bytes + "after!");
    PacketInput input(source, 16);
    MessageHeader header;
    std::memcpy(header.bytes, input.take_record(sizeof header.bytes), sizeof header.bytes);
    Conversion conversion;
    conversion.from = c.from;
    conversion.to = c.to;
    test_support::MemorySink sink;
    OutputBuffer buffer(&sink, 16);
    put_bytes(buffer, "before", 6);
    test_support::RecordingReport report;
    MessageWorkspace w;
    EXPECT_EQ(convert_message(header, input, buffer, conversion, 1, report, w),
              c.console.empty() ? MessageResult::converted : MessageResult::left_unchanged);
    put_bytes(buffer, "after!", 6);
    flush(buffer);
    EXPECT_EQ(sink.bytes(), "before" + c.want + "after!") << c.from << " to " << c.to;
    EXPECT_EQ(report.out, c.console);
  }
}

}  // namespace
}  // namespace morva
