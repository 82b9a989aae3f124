#include "packet/message_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/memory_stream.h"
#include "support/packet_builder.h"
#include "support/reference_text.h"

namespace morva {
namespace {

using test_support::kludge;
using test_support::reference_text;
using test_support::TextOptions;

const std::string chrs_ibmpc = kludge("CHRS: IBMPC 2");
const std::string chrs_latin1 = kludge("CHRS: LATIN-1 2");
const std::string chrs_swedish = kludge("CHRS: SWEDISH 1");
const std::string tag_line = kludge("TQ: 3.1");

class MessageTextTest : public ::testing::Test {
 protected:
  void set_options(const TextOptions& o) { options_ = o; }

  // Converts `text`, which holds its closing 0, with every kernel this processor runs; they
  // must agree. The console lines go to `console`.
  std::string convert_raw(const std::string& text, CharsetId from, CharsetId to,
                          std::string* console = nullptr) const {
    std::string first;
    for (RunKernel kernel : available_run_kernels()) {
      Conversion c;
      c.from = from;
      c.to = to;
      c.kludge = options_.kludge;
      c.nolf = options_.nolf;
      c.nosoft = options_.nosoft;
      c.kernel = kernel;
      OutputBuffer out(nullptr, 16);
      test_support::RecordingReport report;
      convert_message_text(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, c,
                           report);
      EXPECT_EQ(report.err, "");
      const std::string converted(reinterpret_cast<const char*>(out.bytes.data()), out.fill);
      if (kernel == RunKernel::plain) {
        first = converted;
        if (console != nullptr) *console = report.out;
      } else {
        EXPECT_EQ(converted, first) << "the wide kernel differs";
      }
    }
    return first;
  }

  std::string convert(const std::string& text, CharsetId from, CharsetId to,
                      std::string* console = nullptr) const {
    return convert_raw(text + '\0', from, to, console);
  }

  TextOptions options_;
};

TEST_F(MessageTextTest, EchomailGetsTheNewLinesAfterItsAreaLine) {
  const std::string text = "AREA:TEST\r\nHello\r";
  EXPECT_EQ(convert(text, 1, 1), text + '\0');
  set_options({true, false, false});
  EXPECT_EQ(convert(text, 1, 1), "AREA:TEST\r" + chrs_ibmpc + tag_line + "\nHello\r" + '\0');
  set_options({true, true, false});
  EXPECT_EQ(convert(text, 1, 1), "AREA:TEST\r" + chrs_ibmpc + tag_line + "Hello\r" + '\0');
}

TEST_F(MessageTextTest, NetmailGetsTheNewLinesFirst) {
  set_options({true, false, false});
  EXPECT_EQ(convert("Hej\r", 1, 2), chrs_latin1 + tag_line + "Hej\r" + '\0');
  EXPECT_EQ(convert("area:X\rHej\r", 1, 2), chrs_latin1 + tag_line + "area:X\rHej\r" + '\0');
  EXPECT_EQ(convert("", 1, 2), chrs_latin1 + tag_line + '\0');
  EXPECT_EQ(convert("AREA:X", 1, 2), std::string("AREA:X") + '\0');  // no CR: no new lines
  EXPECT_EQ(convert("\n\nHej\r", 1, 0), chrs_swedish + tag_line + "\n\nHej\r" + '\0');
  EXPECT_EQ(convert("AREA:X\r", 1, -1),
            "AREA:X\r\x01"
            "CHARSET: UMLAUT\r" +
                tag_line + '\0');
  set_options({false, false, false});
  EXPECT_EQ(convert("", 1, 2), std::string(1, '\0'));
}

TEST_F(MessageTextTest, LineFeedsBeyondALineBufferComePartlyBeforeTheNewLines) {
  set_options({true, false, false});
  for (std::size_t feeds : {120u, 121u, 122u, 242u, 300u}) {
    const std::string text = "AREA:X\r" + std::string(feeds, '\n') + "Hej\r";
    const std::size_t after = feeds % 121;
    EXPECT_EQ(convert(text, 1, 2), "AREA:X\r" + std::string(feeds - after, '\n') + chrs_latin1 +
                                       tag_line + std::string(after, '\n') + "Hej\r" + '\0')
        << feeds << " line feeds";
  }
}

// Texts from some gateways end their lines in LF alone: a line ends at its first CR or LF.
TEST_F(MessageTextTest, ALineEndsAtItsFirstCrOrLf) {
  const std::string utf8_kludge =
      "\x01"
      "CHRS: UTF-8 4\r";
  struct Case {
    std::string text;
    CharsetId from, to;
    TextOptions options;
    std::string want;     // without the closing 0
    std::string console;  // the lines of removed set kludges
  };
  const Case cases[] = {
      // A set kludge removed with its LF takes nothing after it.
      {"AREA:T\n\x01"
       "CHRS: IBMPC 2\nSch\x94ne Gr\x81\xE1"
       "e\nsecond line\n",
       1,
       11,
       {true, false, false},
       "AREA:T\n" + utf8_kludge + tag_line +
           "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
           "e\nsecond line\n",
       "Old CHRS: IBMPC 2\n"},
      // Any other kludge line ends at its LF: what follows is translated.
      {"\x01MSGID: 1\n\x84\n", 1, 2, {}, "\x01MSGID: 1\n\xE4\n", ""},
      {"\x01MSGID: \x84\n\x84\r", 1, 0, {}, "\x01MSGID: \x84\n{\r", ""},
      // The name runs to the LF, and the rest of the text is read in the set it names.
      {"\x01"
       "CHRS: LATIN-1\n2\xE4\r",
       1,
       0,
       {},
       "2{\r",
       "Old CHRS: LATIN-1\n"},
      {"\x01"
       "CHARSET: MAC\n\r\x8A",
       1,
       2,
       {},
       "\r\xE4",
       "Old CHARSET: MAC\n"},
      // An LF that I51 removes ends its kludge line, as a removed CR does.
      {"\x01I51\n\xE4", 1, 0, {}, "{", ""},
      {"\x01I51 X\n\xE4", 1, 0, {}, " X\n{", ""},
      // The new lines stand right after the LF that ends the area line; later LFs follow them.
      {"AREA:T\nHej\r",
       1,
       2,
       {true, false, false},
       "AREA:T\n" + chrs_latin1 + tag_line + "Hej\r",
       ""},
      {"AREA:T\n\n\nHej\r",
       1,
       2,
       {true, false, false},
       "AREA:T\n" + chrs_latin1 + tag_line + "\n\nHej\r",
       ""},
      // With -l an LF that ends a line by itself stands as a CR, one right after a CR goes.
      {"AREA:T\n\nHej\r",
       1,
       2,
       {true, true, false},
       "AREA:T\r" + chrs_latin1 + tag_line + "\rHej\r",
       ""},
      {"AREA:T\r\n\nHej\r\n",
       1,
       2,
       {true, true, false},
       "AREA:T\r" + chrs_latin1 + tag_line + "\rHej\r",
       ""},
      {"\nAREA:T\n\x01"
       "CHRS: IBMPC 2\n\x84\n",
       1,
       2,
       {true, true, false},
       chrs_latin1 + tag_line + "\rAREA:T\r\xE4\r",
       "Old CHRS: IBMPC 2\n"},
      // CR LF and CR convert as they always have.
      {"AREA:T\r\n\x01"
       "CHRS: IBMPC 2\r\n\x84\r\n",
       1,
       2,
       {true, false, false},
       "AREA:T\r" + chrs_latin1 + tag_line + "\n\xE4\r\n",
       "Old CHRS: IBMPC 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    set_options(c.options);
    std::string console;
    EXPECT_EQ(convert(c.text, c.from, c.to, &console), c.want + '\0');
    EXPECT_EQ(console, c.console);
  }
}

TEST_F(MessageTextTest, TranslatesTextButNotKludgeLines) {
  EXPECT_EQ(convert("\x84\r\x01X\x84\r\x84", 1, 0), std::string("{\r\x01X\x84\r{") + '\0');
  // A ^A in the middle of a line starts a kludge line there.
  EXPECT_EQ(convert("\x84\x01\x84\r\x84", 1, 2), std::string("\xE4\x01\x84\r\xE4") + '\0');
}

TEST_F(MessageTextTest, WritesNationalLettersOutForTargetMinusOne) {
  EXPECT_EQ(convert("\x94\x8E\x41\xF8!\r", 1, -1), std::string("oeAEA!\r") + '\0');
  // A line of letters grows in place, every form standing where its letter stood.
  std::string want;
  for (int i = 0; i < 100; ++i) want += "aa";
  EXPECT_EQ(convert(std::string(100, '\x86') + "\r", 1, -1), want + "\r" + '\0');
  EXPECT_EQ(convert("\x01\x94\r\x94", 1, -1), std::string("\x01\x94\roe") + '\0');
}

TEST_F(MessageTextTest, SetKludgesAreRemovedAndTakeEffectInTurn) {
  const struct {
    std::string text;
    CharsetId from;
    std::string want;  // without the closing 0
    std::string console;
  } cases[] = {
      {"\x01"
       "CHARSET: LATIN-1\r\n\xE4\r",
       1, "{\r", "Old CHARSET: LATIN-1\n"},
      {"\xE4\x01"
       "CHRS: IBMPC 2\r\x84\x01"
       "CHRS:LATIN-1 2\r\xE4\x84\r",
       3, "\xE4{{\x84\r", "Old CHRS: IBMPC 2\nOld CHRS: LATIN-1 2\n"},
      // A name that names no set: the line goes all the same, and the source set stays.
      {"\x01"
       "CHARSET: EBCDIC\r\x84",
       1, "{", "Old CHARSET: EBCDIC\n"},
      {"\x01"
       "CHARSET:::  LATIN-1\r\xE4",
       1, "{", "Old CHARSET: LATIN-1\n"},
      // The line after a removed one is ordinary text, even when it looks like a kludge.
      {"\x01"
       "CHARSET: LATIN-1\rCHRS: \xE4\r",
       1, "CHRS: {\r", "Old CHARSET: LATIN-1\n"},
      // The last line, without a CR, is removed up to the closing 0.
      {"Hej\r\x01"
       "CHRS: MAC",
       1, "Hej\r", "Old CHRS: MAC\n"},
      // Small letters are no set kludge.
      {"\x01"
       "chrs: LATIN-1\r\x84",
       1,
       "\x01"
       "chrs: LATIN-1\r{",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string console;
    EXPECT_EQ(convert(c.text, c.from, 0, &console), c.want + '\0');
    EXPECT_EQ(console, c.console);
  }
}

TEST_F(MessageTextTest, ALongSetNameIsCutTo79Bytes) {
  std::string console;
  const std::string name = "ISO-6" + std::string(74, 'Y') + "0MORE";
  convert(
      "\x01"
      "CHARSET: " +
          name + "\r",
      1, 0, &console);
  EXPECT_EQ(console, "Old CHARSET: " + name.substr(0, 79) + "\n");
}

TEST_F(MessageTextTest, I51IsRemovedWithWhatEndsItsLine) {
  std::string console;
  EXPECT_EQ(convert("\x01I51\r\n\xE4\r", 1, 0, &console), std::string("{\r") + '\0');
  EXPECT_EQ(console, "");
  EXPECT_EQ(convert("\x01I51\n\xE4", 1, 0), std::string("{") + '\0');  // the LF ends the line
  EXPECT_EQ(convert("\x01I51 FOO\x84\r\xE4", 1, 0), std::string(" FOO\x84\r{") + '\0');
  EXPECT_EQ(convert("\x01I51", 1, 0), std::string(1, '\0'));
}

TEST_F(MessageTextTest, DropsLineFeedsAndSoftReturnsWhenAsked) {
  const std::string text =
      "a\r\n\x8D"
      "b\x01K\n\x8D\r";
  EXPECT_EQ(convert(text, 1, 2), text + '\0');
  // The LF after a CR goes; the one that ends the kludge line by itself stands as a CR.
  set_options({false, true, false});
  EXPECT_EQ(convert(text, 1, 2), std::string("a\r\x8D"
                                             "b\x01K\r\x8D\r") +
                                     '\0');
  set_options({false, false, true});
  EXPECT_EQ(convert(text, 1, 2), std::string("a\r\nb\x01K\n\r") + '\0');
  set_options({false, true, true});
  EXPECT_EQ(convert(text, 1, 2), std::string("a\rb\x01K\r\r") + '\0');
}

TEST_F(MessageTextTest, LongTextsComeThroughWhole) {
  std::string text(70000, 'x');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = '\x84';
  std::string want = text;
  for (char& c : want)
    if (c == '\x84') c = '\xE4';
  EXPECT_EQ(convert(text, 1, 2), want + '\0');
}

TEST_F(MessageTextTest, NeverReadsPastItsLength) {
  // Texts without their closing 0 stop where they end.
  for (const char* text : {"\x01",
                           "\x01"
                           "CHR",
                           "\x01"
                           "CHRS: MAC",
                           "\x01I5", "AREA:", "\n\n"}) {
    set_options({true, true, true});
    const std::string got = convert_raw(text, 1, 2);
    EXPECT_EQ(got.find('\0'), std::string::npos) << text;
  }
  EXPECT_EQ(convert_raw("", 1, 2), "");
}

// Random texts built from the bytes that matter, held against the plain model.
std::string random_text(std::mt19937& rng) {
  static const char* const pieces[] = {
      "\r",
      "\n",
      "\r\n",
      "\x8D",
      "\x01",
      "\x01"
      "CHRS: ",
      "\x01"
      "CHARSET: ",
      "\x01I51",
      "IBMPC 2",
      "LATIN-1",
      "MAC",
      "SWEDISH",
      "ISO-60",
      "AREA:",
      "Hej ",
      "\x84\x94\x86",
      "{|}[\\]",
      "\xE4\xF6\xE5",
      "#@`~",
      "\x9E\xF8\xEC",
  };
  std::string text = rng() % 3 != 0 ? "" : rng() % 2 == 0 ? "AREA:ECHO\r" : "AREA:ECHO\n";
  const int count = static_cast<int>(rng() % 40);
  for (int i = 0; i < count; ++i) {
    if (rng() % 4 == 0) {
      text += static_cast<char>(1 + rng() % 255);
    } else {
      text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    }
    if (rng() % 20 == 0) text += std::string(rng() % 300, rng() % 2 ? '\n' : 'x');
  }
  return text;
}

TEST_F(MessageTextTest, MatchesThePlainModelOnRandomTexts) {
  std::mt19937 rng(20261222);
  for (int i = 0; i < 4000; ++i) {
    const std::string text = random_text(rng) + '\0';
    const CharsetId from = static_cast<CharsetId>(rng() % 11);
    const CharsetId to = static_cast<CharsetId>(static_cast<int>(rng() % 12) - 1);
    const TextOptions options{rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0};
    set_options(options);
    std::string want_console;
    std::string want;
    if (!reference_text(text, from, to, options, want, want_console)) continue;
    std::string console;
    const std::string got = convert_raw(text, from, to, &console);
    ASSERT_EQ(got, want) << "case " << i << ", " << from << " to " << to;
    ASSERT_EQ(console, want_console) << "case " << i;
  }
}

}  // namespace
}  // namespace morva
