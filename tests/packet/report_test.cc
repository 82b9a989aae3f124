#include "packet/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace morva {
namespace {

// Every call a report gets, in order: "out: text" for a line, "err N: text" for a failure.
class CallLog : public Report {
 public:
  void line(std::string_view text) override { calls.push_back("out: " + std::string(text)); }
  void error(std::string_view what, int err) override {
    calls.push_back("err " + std::to_string(err) + ": " + std::string(what));
  }
  std::vector<std::string> calls;
};

TEST(GatheredReport, ReplaysEveryLineInOrderToItsStream) {
  GatheredReport gathered;
  gathered.line("PKT-file created at node : 201/14");
  gathered.error("Can't read file in/a.pkt", EIO);
  gathered.line("");
  gathered.error("", ENOENT);
  gathered.error("errno 0 is a failure all the same", 0);
  gathered.line(std::string("a 0 byte\0kept", 13));
  const std::vector<std::string> want = {
      "out: PKT-file created at node : 201/14",
      "err " + std::to_string(EIO) + ": Can't read file in/a.pkt",
      "out: ",
      "err " + std::to_string(ENOENT) + ": ",
      "err 0: errno 0 is a failure all the same",
      "out: " + std::string("a 0 byte\0kept", 13),
  };
  CallLog first;
  gathered.replay(first);
  EXPECT_EQ(first.calls, want);
  CallLog again;
  gathered.replay(again);
  EXPECT_EQ(again.calls, want) << "a replay leaves the lines as they were";
}

TEST(GatheredReport, ManyLinesOfEveryLengthComeBackWhole) {
  GatheredReport gathered;
  CallLog want;
  for (int i = 0; i < 600; ++i) {
    const std::string text(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
    if (i % 3 == 0) {
      gathered.error(text, i);
      want.error(text, i);
    } else {
      gathered.line(text);
      want.line(text);
    }
  }
  CallLog got;
  gathered.replay(got);
  EXPECT_EQ(got.calls, want.calls);
}

TEST(ConsoleSafe, FileNamesLoseTheirControlsButKeepUtf8) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"in/a.pkt", "in/a.pkt"},
      {"in/no\x1Bne.pkt", "in/no?ne.pkt"},  // ESC
      {"a\rb\nc\x7F", "a?b?c?"},            // line ends and DEL
      {"\x9B"
       "2J.pkt",
       "?2J.pkt"},                               // the 8-bit CSI alone
      {"\x84.pkt", "?.pkt"},                     // code page 437's a diaeresis: a C1 byte
      {"\xE4.pkt", "\xE4.pkt"},                  // Latin-1's: no control
      {"\xC4\x9B.pkt", "\xC4\x9B.pkt"},          // e caron in UTF-8: 0x9B is part of it
      {"\xC3\x9B", "\xC3\x9B"},                  // U with circumflex
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four bytes
      {"\xE2\x82x", "\xE2?x"},                   // a sequence cut short: its C1 byte
      {"\xC0\x9B", "\xC0?"},                     // an overlong form is no sequence
      {std::string("a\0b", 3), "a?b"},
  };
  for (const auto& c : cases) EXPECT_EQ(console_safe(c.name), c.shown) << c.name;
}

TEST(ConsoleSafe, SetNamesKeepPrintableAsciiAlone) {
  EXPECT_EQ(console_safe_set_name("LATIN-1 2"), "LATIN-1 2");
  EXPECT_EQ(console_safe_set_name("\x8E\x99"), "??");
  EXPECT_EQ(console_safe_set_name("\xC3\xA4"), "??");
  EXPECT_EQ(console_safe_set_name("a\x7F\x1B[b~"), "a??[b~");
}

}  // namespace
}  // namespace morva
