/*
 * Checks how a command line becomes Settings. The helper check() runs the arguments through
 * read_arguments and then check_settings, and keeps the settings, the verdict and the reported
 * text together for comparison. The tests on top of it cover which refusal wins, --info against a
 * conversion, and area rules read from files. The last tests call the number readers directly:
 * read_set_number takes a leading number and ignores what follows, while read_set_argument wants
 * the whole text to be a number or a known name.
 */
#include "driver/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "charset/sets.h"
#include "driver/options.h"
#include "support/scratch.h"

namespace morva {
namespace {

// The command line `args` read and checked: the refusal's line, or "" where it passes.
struct Checked {
  Settings settings;
  bool passed;
  std::string said;
};

Checked check(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken, because inserting moves the strings that
  // argv will point into. For the same reason args must not change after the loop below.
  args.insert(args.begin(), "morva");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  Checked c{read_arguments(static_cast<int>(argv.size()), argv.data(), nullptr), false, {}};
  // Collects every line, so a case that should give one refusal fails if a second one follows.
  struct Lines : Report {
    std::string text;
    void line(std::string_view t) override { text += std::string(t) + "\n"; }
    void error(std::string_view what, int) override { text += std::string(what) + ": ...\n"; }
  } lines;
  c.passed = check_settings(c.settings, lines);
  c.said = lines.text;
  return c;
}

// Each refusal of the settings, and which comes first where several apply: the from set, the to
// set, --ibmpc, --netmail, then the area rules in the order given.
TEST(CheckSettings, RefusalsInTheirOrder) {
  // The order of checks, not that of the arguments, decides: --area=bad stands before --ibmpc=zz,
  // yet --ibmpc is reported. A repeated --ibmpc counts by its last value, so zz followed by 1
  // passes. Area rules stop at the first bad one: R*=2 is good, x is reported and =2 is not. -1
  // passes as the to set but not as the from set.
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"in", "out", "1", "2"}, ""},
      {{"in", "out", "11", "-1"}, ""},
      {{"in", "out", "-1", "2"}, "Illegal from character set.\n"},
      {{"in", "out", "x", "y"}, "Illegal from character set.\n"},
      {{"in", "out", "1", "-2"}, "Illegal to character set.\n"},
      {{"in", "out", "1", "2", "--area=bad", "--ibmpc=zz"},
       "Illegal character set in option --ibmpc=zz.\n"},
      {{"in", "out", "1", "2", "--area=bad", "--netmail=zz"},
       "Illegal character set in option --netmail=zz.\n"},
      {{"in", "out", "1", "2", "--ibmpc=zz", "--ibmpc=1"}, ""},
      {{"in", "out", "1", "2", "--ibmpc=-1"}, "Illegal character set in option --ibmpc=-1.\n"},
      {{"in", "out", "1", "2", "--area=R*=2", "--area=x", "--area==2"},
       "Can't use area rule \"x\": it names no set\n"},
      {{"in", "out", "1", "2", "--area==2"}, "Can't use area rule \"=2\": it has no pattern\n"},
      {{"in", "out", "1", "2", "--areas=/nonexistent/rules"},
       "Can't read area rules /nonexistent/rules: No such file or directory\n"},
      {{"--info", "a.pkt"}, ""},
      {{"--info", "a.pkt", "--from=-1"}, "Illegal from character set.\n"},
      {{"--info", "a.pkt", "--from="}, ""},
      {{"--info", "a.pkt", "--to", "zz"}, "Illegal character set in option --to zz.\n"},
      {{"--info", "a.pkt", "--to=-1", "--from=x"}, "Illegal from character set.\n"},
  };
  for (const auto& c : cases) {
    // The joined arguments name the failing case, as the cases share the same assertions.
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const Checked checked = check(c.args);
    EXPECT_EQ(checked.said, c.said);
    // The verdict must agree with the text: a case passes exactly when no line is expected.
    EXPECT_EQ(checked.passed, std::string(c.said).empty());
  }
}

// --info reads its sets from --from and --to, a conversion from its positional arguments; every
// other option reaches both alike.
TEST(CheckSettings, EveryModeTakesTheOptionsAlike) {
  // Both spellings of an option value are used, the next word for --from and an equals sign for
  // --to.
  const Checked info =
      check({"--info", "a.pkt", "--from", "12", "--to=2", "-r", "-k", "--ibmpc=cp866", "-x"});
  ASSERT_TRUE(info.passed) << info.said;
  const Checked conversion = check({"a.pkt", "out", "12", "2", "-r", "-k", "--ibmpc=cp866", "-x"});
  ASSERT_TRUE(conversion.passed) << conversion.said;
  for (const Checked* c : {&info, &conversion}) {
    const Conversion& k = c->settings.conversion;
    EXPECT_EQ(k.from, 12);
    EXPECT_EQ(k.to, 2);
    EXPECT_TRUE(k.replace && k.kludge && k.exact);
    EXPECT_EQ(k.ibmpc, 16);
  }
  // judges_target is set in the run that gives --to and clear in the one that gives no sets, where
  // from is still 1.
  EXPECT_TRUE(info.settings.judges_target);
  const Checked plain = check({"--info", "a.pkt"});
  EXPECT_EQ(plain.settings.conversion.from, 1);
  EXPECT_FALSE(plain.settings.judges_target);
}

TEST(CheckSettings, AreaRulesFromAFile) {
  test_support::Scratch scratch;
  // Covers a comment, a blank line, outer blanks, a CR before LF, and both a space and a tab
  // between pattern and set.
  scratch.write("rules", "# comment\n\n  RU.* cp866 \r\nFIDO.SWE\t0\n");
  const Checked c =
      check({"in", "out", "1", "2", "--area=X*=2", "--areas=" + scratch.path("rules")});
  ASSERT_TRUE(c.passed) << c.said;
  const std::vector<AreaRule>& areas = c.settings.conversion.areas;
  // The option's rule comes first and the file's two follow in file order, matching the order on
  // the command line.
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas[0].pattern, "X*");
  EXPECT_EQ(areas[1].pattern, "RU.*");
  EXPECT_EQ(areas[1].set, 16);
  EXPECT_EQ(areas[2].pattern, "FIDO.SWE");
  EXPECT_EQ(areas[2].set, 0);
  // Only a regular file of at most 1 MiB is read; a line with a NUL byte is no rule.
  ASSERT_EQ(mkfifo(scratch.path("fifo").c_str(), 0600), 0);
  scratch.make_dir("folder");
  // One byte over the limit, 1048577 in all. The content is a single comment line, so nothing but
  // its size can get it refused.
  scratch.write("large", std::string((1 << 20) + 1, '#'));
  // The NUL is appended as a char, since a string literal converted to std::string would end at
  // it. The first line is a good rule, and the message quotes the second only up to the NUL.
  scratch.write("nul", std::string("RU.* 16\nX") + '\0' + "Y 2\n");
  // A plain open of a FIFO without a writer would block and /dev/zero has no end, so these cases
  // would hang if the reader tried to read them through.
  const struct {
    std::string path;
    std::string said;
  } cases[] = {
      {scratch.path("fifo"),
       "Can't read area rules " + scratch.path("fifo") + ": not a regular file\n"},
      {"/dev/zero", "Can't read area rules /dev/zero: not a regular file\n"},
      {scratch.path("folder"),
       "Can't read area rules " + scratch.path("folder") + ": not a regular file\n"},
      {scratch.path("large"),
       "Can't read area rules " + scratch.path("large") + ": File too large\n"},
      {scratch.path("nul"), "Can't use area rule \"X\": it holds a NUL byte\n"},
  };
  for (const auto& bad : cases)
    EXPECT_EQ(check({"in", "out", "1", "2", "--areas=" + bad.path}).said, bad.said) << bad.path;
  // Exactly 1 MiB is still accepted, and a file holding only a comment gives no refusal.
  scratch.write("large", std::string(1 << 20, '#'));
  EXPECT_TRUE(check({"in", "out", "1", "2", "--areas=" + scratch.path("large")}).passed);
  scratch.write("bad", "RU.* cp866 extra\n");
  EXPECT_EQ(check({"in", "out", "1", "2", "--areas=" + scratch.path("bad")}).said,
            "Can't use area rule \"RU.* cp866 extra\": a rule is a pattern and a set\n");
}

TEST(ReadSetNumber, LikeAtoiWithoutOverflow) {
  // One sign at most, and it must touch the digits: "- 1" and "+-7" give 0. Spaces and tabs are
  // skipped before the number, but a newline is not, so "\n7" gives 0 where atoi would give 7.
  const struct {
    const char* text;
    long want;
  } cases[] = {
      {"ABC", 0}, {"7X", 7},  {"+7", 7},  {" \t 7", 7}, {"", 0},    {"-1", -1}, {" -1", -1},
      {"11", 11}, {"-2", -2}, {"- 1", 0}, {"007", 7},   {"10", 10}, {"\n7", 0}, {"+-7", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(read_set_number(c.text), c.want) << c.text;
  // Values that would wrap to a small number in a narrower type: 65537, 4294967297 and
  // 18446744073709551617 each become 1 in 16, 32 and 64 bits, and -65535 becomes 1 in 16. The
  // results must stay outside -1 to 10 on the side of their sign.
  for (const char* huge :
       {"65535", "65537", "4294967297", "18446744073709551617", "99999999999999999999999999999"}) {
    EXPECT_GT(read_set_number(huge), 10) << huge;
    EXPECT_LT(read_set_number(std::string("-") + huge), -1) << huge;
  }
}

TEST(ReadSetArgument, DigitsAloneOrANameOfTheList) {
  // Blanks may stand before the number but not after it, so "7 " is unknown. Text without digits,
  // such as "" or "+", gives charset_unknown here, not the 0 that read_set_number gives for "".
  const struct {
    const char* text;
    long want;
  } cases[] = {
      {"2", 2},
      {"+2", 2},
      {" \t 7", 7},
      {"-1", -1},
      {" -1", -1},
      {"007", 7},
      {"cp437", 1},
      {"utf-8", 11},
      {"iso8859-15", 24},
      {"0x2", charset_unknown},
      {"2x", charset_unknown},
      {"1.0", charset_unknown},
      {"7 ", charset_unknown},
      {"", charset_unknown},
      {"+", charset_unknown},
      {"- 1", charset_unknown},
      {"latin", charset_unknown},
      {"+-7", charset_unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(read_set_argument(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace morva
