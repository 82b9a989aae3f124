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

}  // namespace
}  // namespace morva
