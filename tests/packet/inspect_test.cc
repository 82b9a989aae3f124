/*
 * Checks the report that `inspect_packet` gives on a packet: header, messages, the character set
 * each is read in, whether it would convert, and how the packet ends. The `look` helpers feed a
 * packet built in memory through a source of short reads and return the findings with the console
 * text. The tests then search that text for a line or compare its end, so a change of wording in
 * the report shows up here.
 */
#include "packet/inspect.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/memory_stream.h"
#include "support/packet_builder.h"

namespace morva {
namespace {

using test_support::kludge;
using test_support::message;
using test_support::message_bytes;
using test_support::MessageFields;
using test_support::packet_end;
using test_support::packet_header;

struct Looked {
  Inspection found;
  std::string out;
};

// `to_target` decides whether the verdict also asks if the target set can hold the characters, or
// only if the message can be read.
Looked look(const std::string& packet, const Conversion& c, bool to_target = false) {
  // Reads of a few bytes each, so that every record and string crosses reads.
  test_support::MemorySource source(packet, 7);
  test_support::RecordingReport report;
  Workspace workspace;
  const Inspection found = inspect_packet(source, c, to_target, report, workspace);
  return {found, report.out};
}

// For tests where only the default set matters: the target keeps its default value and is left out
// of the verdict.
Looked look(const std::string& packet, CharsetId from = 1) {
  Conversion c;
  c.from = from;
  return look(packet, c);
}

const std::string header = packet_header(201, 14);

TEST(InspectPacket, ShowsTheHeaderAndEachMessage) {
  MessageFields m;
  m.from_user =
      "\x8F"
      "se";  // Åse in code page 437
  m.to_user = "Bj\x94rn";
  m.subject = "M\x94te";
  m.attribute = 1;
  m.text = "AREA:NORDIC\r" + kludge("CHRS: IBMPC 2") + "Hej\r";
  // The text counts 31 bytes: 12 for the AREA line with its CR, 15 for the kludge with its leading
  // control byte and CR, and 4 for "Hej" with its CR. The names are stored in code page 437 and
  // shown in UTF-8.
  const Looked l = look(header + message_bytes(m) + packet_end());
  EXPECT_FALSE(l.found.bad);
  EXPECT_EQ(l.found.read_error, 0);
  EXPECT_EQ(l.out,
            "  From 2:201/14.0 to 2:200/1.0, made 2026-12-22 04:00:00, password set, product code "
            "0xFE\n"
            "  Message 1: type 2, attribute 0x0001, from \"\u00C5se\" 201/14 to \"Bj\u00F6rn\" "
            "200/1\n"
            "    Subject: \"M\u00F6te\"\n"
            "    Date: \"22 Dec 26  04:00:00\"\n"
            "    Area: NORDIC\n"
            "    Set kludges: \"CHRS: IBMPC 2\"\n"
            "    Read in set 1; converts\n"
            "    Text: 31 bytes\n"
            "  Ends with the packet end\n");
}

TEST(InspectPacket, TheSetAMessageIsReadIn) {
  struct Case {
    std::string subject, text;
    CharsetId default_set;
    std::string want;  // the lines from Subject to the verdict
  };
  // The byte 0xE4 is "ä" in Latin-1, set 2, and "Σ" in code page 437, set 1, so the subject shows
  // which set was used. In the broken UTF-8, 0xC3 opens a sequence of two bytes that "(" cannot
  // continue. The `substr` drops the kludge's CR, so that the LF added after it ends the line. The
  // last subject is split because "b" would otherwise be taken as part of the hex escape.
  const Case cases[] = {
      // Without a set kludge, in the default set.
      {"\xE4", "x", 2, "Subject: \"\u00E4\""},
      {"\xE4", "x", 1, "Subject: \"\u03A3\""},
      // The first set kludge decides, whatever the default.
      {"\xE4", kludge("CHRS: LATIN-1 2") + kludge("CHRS: IBMPC 2"), 1, "Read in set 2; converts"},
      {"x", kludge("CHRS: EBCDIC 2"), 1,
       "Read in set 1; a conversion leaves it as it was: unknown set \"EBCDIC 2\""},
      {"\x80", "x", 12,
       "Read in set 12; a conversion through Unicode leaves it as it was: bytes that set 12 does "
       "not define"},
      // A broken UTF-8 sequence in the text.
      {"x", kludge("CHRS: UTF-8 4") + "\xC3(", 1,
       "Read in set 11; a conversion through Unicode leaves it as it was: bytes that set 11 does "
       "not define"},
      // A line ends at its first CR or LF.
      {"x", "AREA:R\n" + kludge("CHRS: LATIN-1 2").substr(0, 16) + "\nA\n", 1,
       "Area: R\n    Set kludges: \"CHRS: LATIN-1 2\"\n    Read in set 2"},
      // Control bytes and the soft carriage return shown as \xNN.
      {"a\x1B"
       "b\x8D",
       "x", 1, "Subject: \"a\\x1Bb\\x8D\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const Looked l = look(header + message(c.subject, c.text) + packet_end(), c.default_set);
    EXPECT_NE(l.out.find(c.want), std::string::npos) << l.out;
  }
}

// The verdict for a target is the conversion's: with transliteration, a message whose
// characters the target lacks converts where each has a form that the target can write.
TEST(InspectPacket, TheVerdictForATargetWithTransliteration) {
  // The first text is "№ «ж»", of which KOI8-R has only the "ж"; the other characters need a
  // replacement, so it converts only with transliteration. The last one adds U+20000, an ideograph
  // without such a form, and one character like that is enough to leave the whole message as it
  // was.
  const struct {
    std::string text;
    bool translit;
    std::string verdict;
  } cases[] = {
      {"\xE2\x84\x96 \xC2\xAB\xD0\xB6\xC2\xBB", false,
       "Read in set 11; a conversion leaves it as it was: set 20 lacks some of its characters"},
      {"\xE2\x84\x96 \xC2\xAB\xD0\xB6\xC2\xBB", true, "Read in set 11; converts"},
      {"\xD0\xB6\xF0\xA0\x80\x80", true,
       "Read in set 11; a conversion leaves it as it was: set 20 lacks some of its characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Conversion conversion;
    conversion.from = charset_utf8;
    conversion.to = 20;  // KOI8-R
    conversion.translit = c.translit;
    const Looked l = look(header + message("x", c.text) + packet_end(), conversion, true);
    EXPECT_NE(l.out.find("    " + c.verdict + "\n"), std::string::npos) << l.out;
  }
}

TEST(InspectPacket, WhatEndsThePacket) {
  MessageFields wrong;
  wrong.type = 3;
  struct Case {
    std::string packet;
    bool bad;
    std::string last_line;
  };
  // Bytes after the packet end, or no packet end at all, do not make a packet bad; one that stops
  // inside a message does. A single zero after the header is half of a two-byte field, so it
  // counts as a cut in the next message's header. Cuts at 9 and 30 bytes fall inside and behind
  // the fixed fields of a message, which gives the two different lines.
  const Case cases[] = {
      {header + packet_end(), false, "  Ends with the packet end\n"},
      {header + message("a", "b") + packet_end() + "X", false,
       "  Ends with the packet end and 1 byte after it\n"},
      {header + packet_end() + "trailing", false,
       "  Ends with the packet end and 8 bytes after it\n"},
      {header, false, "  Ends without a packet end\n"},
      {header + message("a", "b"), false, "  Ends without a packet end\n"},
      {header + std::string(1, '\0'), true, "  Cut short in the header of message 1\n"},
      {header + message("a", "b").substr(0, 9), true, "  Cut short in the header of message 1\n"},
      {header + message("a", "text without its 0").substr(0, 30), true,
       "  Cut short in message 1\n"},
      {header + message("a", "b") + message_bytes(wrong) + packet_end(), true,
       "  Ends at message 2, of type 3: what follows is not read\n"},
      {header.substr(0, 57), true, "  Not a packet: shorter than its 58-byte header\n"},
      {packet_header(201, 14, 3) + packet_end(), true, "  Packet type 3: not a packet of type 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_line);
    const Looked l = look(c.packet);
    EXPECT_EQ(l.found.bad, c.bad);
    // Stops the test before the subtraction below can wrap round on a report shorter than the
    // expected line.
    ASSERT_GE(l.out.size(), c.last_line.size());
    EXPECT_EQ(l.out.substr(l.out.size() - c.last_line.size()), c.last_line) << l.out;
  }
}

TEST(InspectPacket, AReadThatFailsIsGivenBackWithoutALastLine) {
  // The same bytes from a source that does not fail are reported as "Ends without a packet end",
  // so finding no "Ends" shows that the error was not taken for the end of the data.
  test_support::FailingSource source(header + message("a", "b"), EIO);
  test_support::RecordingReport report;
  Workspace workspace;
  const Inspection found = inspect_packet(source, Conversion{}, false, report, workspace);
  EXPECT_EQ(found.read_error, EIO);
  EXPECT_EQ(report.out.find("Ends"), std::string::npos) << report.out;
}

}  // namespace
}  // namespace morva
