/*
 * Checks how an argument list, the MORVA text and the words for a set become options, slots and
 * numbers, without starting the program. The fixture's read builds an argv, parses it and keeps
 * the result in line_, from which words() spells the three switches, so words() speaks of the
 * latest read and has to follow it. The tests of environment text, set numbers and folder names
 * call their functions directly and share no state.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/sets.h"

namespace morva {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  // The program name goes in before the pointers are taken: an insert afterwards could move the
  // strings and leave argv dangling. The pointers are good only until read returns.
  CommandLine read(std::vector<std::string> args) {
    args.insert(args.begin(), "morva");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    line_ = read_command_line(static_cast<int>(argv.size()), argv.data());
    return line_;
  }
  // The three switches as the option words would read: -1 on, 0 off.
  static std::string words(const Options& o) {
    // The three parts are joined without a separator: "-100" is kludge on and the other two off,
    // "0-10" is nolf alone.
    return std::string(o.kludge ? "-1" : "0") + (o.nolf ? "-1" : "0") + (o.nosoft ? "-1" : "0");
  }
  std::string words() const { return words(line_.options); }

  CommandLine line_;
};

TEST_F(CommandLineTest, OptionsByPrefixInAnyCase) {
  const struct {
    const char* arg;
    const char* want;  // opt_kludge, opt_nolf, opt_nosoft
  } cases[] = {
      {"-k", "-100"},    {"-kludge", "-100"}, {"-Keep", "-100"},     {"-list", "0-10"},
      {"-save", "00-1"}, {"-NOLF", "0-10"},   {"-nosoftcr", "00-1"}, {"-N", "000"},
      {"-NOL", "000"},   {"-Z", "000"},       {"-=", "000"},
  };
  for (const auto& c : cases) {
    // The option stands last, so if it were taken for a slot, the last three would shift and
    // tocharset would hold the option instead of 2.
    const CommandLine line = read({"in", "out", "1", "2", c.arg});
    EXPECT_EQ(words(), c.want) << c.arg;
    EXPECT_EQ(line.tocharset, "2") << c.arg << " took a slot";
  }
}

// Letters cannot be bundled, as -rq shows. A long word after a single minus counts for replace and
// quiet, but -help and -version are unknown.
TEST_F(CommandLineTest, TheOtherShortOptionsMatchOnlyWhole) {
  const struct {
    const char* arg;
    bool replace, quiet, help, version, ignored;
  } cases[] = {
      {"-r", true, false, false, false, false},
      {"-R", true, false, false, false, false},
      {"-replace", true, false, false, false, false},
      {"--REPLACE", true, false, false, false, false},
      {"-q", false, true, false, false, false},
      {"-Quiet", false, true, false, false, false},
      {"--quiet", false, true, false, false, false},
      {"-h", false, false, true, false, false},
      {"--help", false, false, true, false, false},
      {"-V", false, false, false, true, false},
      {"-v", false, false, false, true, false},
      {"--version", false, false, false, true, false},
      {"-verbose", false, false, false, false, true},
      {"-Recursive", false, false, false, false, true},
      {"-quietly", false, false, false, false, true},
      {"-help", false, false, false, false, true},
      {"-version", false, false, false, false, true},
      {"-rq", false, false, false, false, true},
  };
  for (const auto& c : cases) {
    const CommandLine line = read({"in", "out", "1", "2", c.arg});
    const Options& o = line.options;
    EXPECT_EQ(o.replace, c.replace) << c.arg;
    EXPECT_EQ(o.quiet, c.quiet) << c.arg;
    EXPECT_EQ(o.help, c.help) << c.arg;
    EXPECT_EQ(o.version, c.version) << c.arg;
    // An unknown option is recorded exactly once, and a known one leaves no entry.
    EXPECT_EQ(line.ignored.size(), c.ignored ? 1u : 0u) << c.arg;
    EXPECT_EQ(words(), "000") << c.arg;
  }
}

TEST_F(CommandLineTest, OptionsStandAnywhereAndTakeNoSlot) {
  const CommandLine line = read({"-l", "IN", "-k", "OUT", "1", "-S", "2"});
  EXPECT_EQ(words(), "-1-1-1");
  EXPECT_EQ(line.infiles, std::vector<std::string>{"IN"});
  EXPECT_EQ(line.outfile, "OUT");
  EXPECT_EQ(line.fromcharset, "1");
  EXPECT_EQ(line.tocharset, "2");
}

// With fewer than four slots they fill from the front: the third is fromcharset, not the last of
// the three.
TEST_F(CommandLineTest, MissingSlotsStayEmpty) {
  const CommandLine line = read({"IN", "OUT", "1", "-K"});
  EXPECT_EQ(line.fromcharset, "1");
  EXPECT_EQ(line.tocharset, "");
  EXPECT_EQ(read({"-K", "-L", "-S", "-K"}).outfile, "");
}

// A minus makes a number only if digits alone follow: -12 fills a slot, while -1x is an option and
// leaves tocharset empty.
TEST_F(CommandLineTest, AMinusAndDigitsIsANumber) {
  const CommandLine line = read({"in", "out", "1", "-1"});
  EXPECT_EQ(line.tocharset, "-1");
  EXPECT_EQ(words(), "000");
  EXPECT_EQ(read({"in", "out", "-12", "-1x"}).tocharset, "");
}

// Six slots remain without -k: the last three are folder and sets, the rest infiles. Wildcards
// stay unexpanded here.
TEST_F(CommandLineTest, SeveralInfilesBeforeTheLastThree) {
  const CommandLine line = read({"a.pkt", "-k", "b\\c.pkt", "d/*.pkt", "OUT\\X", "1", "2"});
  EXPECT_EQ(line.infiles, (std::vector<std::string>{"a.pkt", "b/c.pkt", "d/*.pkt"}));
  EXPECT_EQ(line.outfile, "OUT/X");
  EXPECT_EQ(line.fromcharset, "1");
  EXPECT_EQ(line.tocharset, "2");
}

TEST_F(CommandLineTest, BackslashesBecomeSlashesInThePathsOnly) {
  const CommandLine line = read({"C:\\IN\\*.PKT", "C:\\OUT", "\\1", "2"});
  EXPECT_EQ(line.infiles, std::vector<std::string>{"C:/IN/*.PKT"});
  EXPECT_EQ(line.outfile, "C:/OUT");
  EXPECT_EQ(line.fromcharset, "\\1");
}

// The words are found inside other text, so X-NOSOFTY holds -NOSOFT, but small letters and short
// forms do not count.
TEST_F(CommandLineTest, EnvironmentTakesLongCapitalsAnywhere) {
  const struct {
    const char* value;
    const char* want;
  } cases[] = {
      {"-NOLF", "0-10"},         {"-nolf", "000"}, {"-L", "000"},    {"X-NOSOFTY", "00-1"},
      {"-NOLF-KLUDGE", "-1-10"}, {"", "000"},      {"-K -S", "000"}, {"-NOSOF", "000"},
  };
  for (const auto& c : cases) {
    // Made anew for each case, since the function sets switches in the options it is given and an
    // earlier one would carry over.
    Options options;
    read_environment_options(c.value, options);
    EXPECT_EQ(words(options), c.want) << c.value;
  }
}

// Text after the digits is ignored and no digits give 0. Unlike atoi, a leading newline is not
// skipped.
TEST(ReadSetNumber, LikeAtoiWithoutOverflow) {
  const struct {
    const char* text;
    long want;
  } cases[] = {
      {"ABC", 0}, {"7X", 7},  {"+7", 7},  {" \t 7", 7}, {"", 0},    {"-1", -1}, {" -1", -1},
      {"11", 11}, {"-2", -2}, {"- 1", 0}, {"007", 7},   {"10", 10}, {"\n7", 0}, {"+-7", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(read_set_number(c.text), c.want) << c.text;
  // 65537, 4294967297 and 18446744073709551617 are one more than a power of two, so cut to 16, 32
  // or 64 bits each would become 1, a valid set.
  for (const char* huge :
       {"65535", "65537", "4294967297", "18446744073709551617", "99999999999999999999999999999"}) {
    EXPECT_GT(read_set_number(huge), 10) << huge;
    EXPECT_LT(read_set_number(std::string("-") + huge), -1) << huge;
  }
}

// Stricter than read_set_number, which reads "0x2" and "" as 0, itself a valid set: here the whole
// text must be a number or a name.
TEST(ReadSetArgument, DigitsAloneOrANameOfTheList) {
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

// An empty name stays empty, as a slash added to it would name the root folder.
TEST(Directories, DerivedFromTheLastSlash) {
  EXPECT_EQ(output_directory("C:/OUT"), "C:/OUT/");
  EXPECT_EQ(output_directory("C:/OUT/"), "C:/OUT/");
  EXPECT_EQ(output_directory("C:"), "C:/");
  EXPECT_EQ(output_directory(""), "");
}

}  // namespace
}  // namespace morva
