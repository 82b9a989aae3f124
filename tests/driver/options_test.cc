/*
 * Checks how a command line and the environment's value become Settings, and how the table of
 * options is laid out as help text. The parsing cases go through read(), which builds the argument
 * list; words() then folds three switches into one string, so one comparison also catches a switch
 * set by mistake. Many lists hold four plain arguments beside the option under test: the slots are
 * counted from the end, so an option mistaken for a plain argument would shift them.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morva {
namespace {

// The command line `args` (the program's name left out) and MORVA's value, read.
Settings read(std::vector<std::string> args, const char* environment = nullptr) {
  // The name goes in before any pointer is taken, because inserting can move the strings.
  args.insert(args.begin(), "morva");
  std::vector<char*> argv;
  // The pointers lead into args, which lives until the call returns.
  for (std::string& a : args) argv.push_back(&a[0]);
  return read_arguments(static_cast<int>(argv.size()), argv.data(), environment);
}

// The three switches of the oldest options as their words would read: -1 on, 0 off.
std::string words(const Settings& s) {
  const Conversion& c = s.conversion;
  // No separator is needed, as a minus only begins an "on": "-100" is kludge alone, "00-1" nosoft
  // alone.
  return std::string(c.kludge ? "-1" : "0") + (c.nolf ? "-1" : "0") + (c.nosoft ? "-1" : "0");
}

// One letter is enough for k, l and s, and what follows it doesn't matter: -Keep acts as -k. -NOLF
// has to be complete, as -NOL changes nothing.
TEST(ReadArguments, OptionsByPrefixInAnyCase) {
  const struct {
    const char* arg;
    const char* want;  // opt_kludge, opt_nolf, opt_nosoft
  } cases[] = {
      {"-k", "-100"},    {"-kludge", "-100"}, {"-Keep", "-100"},     {"-list", "0-10"},
      {"-save", "00-1"}, {"-NOLF", "0-10"},   {"-nosoftcr", "00-1"}, {"-N", "000"},
      {"-NOL", "000"},   {"-Z", "000"},       {"-=", "000"},
  };
  for (const auto& c : cases) {
    // The option stands last: taken as a plain argument, it would fill the final slot, making
    // tocharset "-k" and moving "2" to fromcharset.
    const Settings s = read({"in", "out", "1", "2", c.arg});
    EXPECT_EQ(words(s), c.want) << c.arg;
    EXPECT_EQ(s.tocharset, "2") << c.arg << " took a slot";
  }
}

// replace, quiet and dry-run may have one dash or two, but exact, help and version need two.
// Letters aren't bundled: -rq is ignored, not read as -r and -q.
TEST(ReadArguments, TheOtherSingleDashOptionsMatchOnlyWhole) {
  const struct {
    const char* arg;
    bool replace, quiet, help, version, dry_run, exact, ignored;
  } cases[] = {
      {"-r", true, false, false, false, false, false, false},
      {"-R", true, false, false, false, false, false, false},
      {"-replace", true, false, false, false, false, false, false},
      {"--REPLACE", true, false, false, false, false, false, false},
      {"-q", false, true, false, false, false, false, false},
      {"-Quiet", false, true, false, false, false, false, false},
      {"--quiet", false, true, false, false, false, false, false},
      {"-h", false, false, true, false, false, false, false},
      {"--help", false, false, true, false, false, false, false},
      {"-V", false, false, false, true, false, false, false},
      {"-v", false, false, false, true, false, false, false},
      {"--version", false, false, false, true, false, false, false},
      {"-n", false, false, false, false, true, false, false},
      {"-dry-run", false, false, false, false, true, false, false},
      {"--Dry-Run", false, false, false, false, true, false, false},
      {"-x", false, false, false, false, false, true, false},
      {"--exact", false, false, false, false, false, true, false},
      {"-exact", false, false, false, false, false, false, true},
      {"-verbose", false, false, false, false, false, false, true},
      {"-Recursive", false, false, false, false, false, false, true},
      {"-quietly", false, false, false, false, false, false, true},
      {"-help", false, false, false, false, false, false, true},
      {"-version", false, false, false, false, false, false, true},
      {"-info", false, false, false, false, false, false, true},
      {"-rq", false, false, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    const Settings s = read({"in", "out", "1", "2", c.arg});
    EXPECT_EQ(s.conversion.replace, c.replace) << c.arg;
    EXPECT_EQ(s.quiet, c.quiet) << c.arg;
    EXPECT_EQ(s.help, c.help) << c.arg;
    EXPECT_EQ(s.version, c.version) << c.arg;
    EXPECT_EQ(s.dry_run, c.dry_run) << c.arg;
    EXPECT_EQ(s.conversion.exact, c.exact) << c.arg;
    EXPECT_EQ(s.ignored.size(), c.ignored ? 1u : 0u) << c.arg;
    // -n sets dry_run and must not pass for the start of -NOLF.
    EXPECT_EQ(words(s), "000") << c.arg;
  }
}

// Every row's double-dash form reads, in any case, with its value where it takes one, and sets
// nothing but a known option; an unknown one is noted, the first of them alone.
TEST(ReadArguments, EveryLongFormOfTheTable) {
  // Walking the table itself means that a new row is tested without a change here.
  for (const OptionRow& row : option_rows()) {
    if (row.long_form == nullptr) continue;
    std::string arg = std::string("--") + row.long_form;
    // jobs needs a number: --jobs=x would be noted as unknown and fail the check below.
    if (row.takes != Takes::nothing) arg += row.takes == Takes::jobs ? "=3" : "=x";
    SCOPED_TRACE(arg);
    const Settings s = read({"in", "out", "1", "2", arg});
    EXPECT_FALSE(s.unknown_long.has_value());
    EXPECT_TRUE(s.ignored.empty());
  }
  // Long forms match whole, so --kludges isn't --kludge with a tail. Neither unknown option takes
  // a slot, which leaves in, out, 1 and 2.
  const Settings s = read({"--kludges", "in", "--bogus", "out", "1", "2"});
  EXPECT_EQ(s.unknown_long, "--kludges");
  EXPECT_EQ(s.outfile, "out");
}

TEST(ReadArguments, ValuesAfterAnEqualsSignOrTheNextArgument) {
  // A value begins after the first equals sign, so --area=R*=2 gives "R*=2", its second sign kept.
  const Settings s = read({"--info", "--TO", "utf-8", "a.pkt", "--from=cp437", "--IBMPC=866",
                           "--netmail=x", "--area=R*=2", "--areas=f", "--area=S*=1", "--bad=b"});
  // This has to be an ASSERT, because the lines below dereference these optionals.
  ASSERT_TRUE(s.to && s.from && s.ibmpc && s.netmail && s.bad);
  EXPECT_EQ(s.to->given, "--TO utf-8");
  EXPECT_EQ(s.to->value, "utf-8");
  EXPECT_EQ(s.from->given, "--from=cp437");
  EXPECT_EQ(s.from->value, "cp437");
  EXPECT_EQ(s.ibmpc->value, "866");
  EXPECT_EQ(s.netmail->value, "x");
  EXPECT_EQ(s.bad->value, "b");
  // --area and --areas share one list in the order given, so f stands between the two patterns;
  // the file flag tells them apart.
  ASSERT_EQ(s.rules.size(), 3u);
  EXPECT_EQ(s.rules[0].value, "R*=2");
  EXPECT_TRUE(s.rules[1].file);
  EXPECT_EQ(s.rules[2].value, "S*=1");
  EXPECT_EQ(s.positional, std::vector<std::string>{"a.pkt"});
  EXPECT_EQ(s.mode, RunMode::info);

  // The last value given counts; --from at the end has none.
  const Settings last = read({"--ibmpc=1", "--ibmpc=2", "--from"});
  EXPECT_EQ(last.ibmpc->value, "2");
  EXPECT_EQ(last.missing_value, "--from");
  EXPECT_FALSE(last.unknown_long.has_value());
  // The next argument is the value, whatever it holds.
  const Settings next = read({"in", "--ibmpc", "cp866", "--bad", "-k", "out", "1", "2"});
  EXPECT_EQ(next.ibmpc->given, "--ibmpc cp866");
  EXPECT_EQ(next.bad->value, "-k");
  // -k was used up as the value of --bad, so it must not act as a switch as well.
  EXPECT_FALSE(next.conversion.kludge);
  EXPECT_EQ(next.positional, (std::vector<std::string>{"in", "out", "1", "2"}));
}

// Each option given is noted as it was given, with the modes it applies to.
TEST(ReadArguments, TheOptionsAsGiven) {
  // -QUIET comes from the environment and adds no entry, so four options are expected, not five.
  const Settings s = read({"-k", "in", "--to", "2", "--bad=b", "-j", "3"}, "-QUIET");
  ASSERT_EQ(s.options.size(), 4u);
  EXPECT_EQ(s.options[0].given, "-k");
  EXPECT_EQ(s.options[0].modes, in_every_mode);
  EXPECT_EQ(s.options[1].given, "--to 2");
  EXPECT_EQ(s.options[1].modes, in_info);
  EXPECT_EQ(s.options[2].given, "--bad=b");
  EXPECT_EQ(s.options[2].modes, in_conversion);
  EXPECT_EQ(s.options[3].given, "-j 3");
  EXPECT_EQ(s.options[3].modes, in_conversion | in_filter);
}

// How a bad number is noted depends on its form. Joined to -j it is ignored (-j65); after an
// equals sign or as the next argument it is unknown (--jobs=0, -j 0); with nothing after the
// option, the value is missing. Leading zeros count towards the length: -j04 is 4, but -j064 is
// refused although it would make 64.
TEST(ReadArguments, JobsFromOneTo64) {
  enum Said { known, ignored, unknown, missing };
  const struct {
    std::vector<std::string> args;
    int jobs;
    Said said;
  } cases[] = {
      {{"-j1"}, 1, known},        {{"-J8"}, 8, known},           {{"-j64"}, 64, known},
      {{"-j04"}, 4, known},       {{"--jobs=12"}, 12, known},    {{"--JOBS=64"}, 64, known},
      {{"-j", "4"}, 4, known},    {{"--jobs", "7"}, 7, known},   {{"-j0"}, 0, ignored},
      {{"-j65"}, 0, ignored},     {{"-j064"}, 0, ignored},       {{"-jx"}, 0, ignored},
      {{"--jobs=0"}, 0, unknown}, {{"--jobs="}, 0, unknown},     {{"--jobs=100"}, 0, unknown},
      {{"-j", "0"}, 0, unknown},  {{"--jobs", "x"}, 0, unknown}, {{"-j"}, 0, missing},
      {{"--jobs"}, 0, missing},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"in", "out", "1", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0]);
    const Settings s = read(args);
    // jobs stays 0 when no valid number was given.
    EXPECT_EQ(s.jobs, c.jobs);
    EXPECT_EQ(s.ignored.size(), c.said == ignored ? 1u : 0u);
    EXPECT_EQ(s.unknown_long.has_value(), c.said == unknown);
    EXPECT_EQ(s.missing_value.has_value(), c.said == missing);
    // A separate value is used up with its option even when it is refused, so the x of "--jobs x"
    // never becomes a fifth plain argument.
    EXPECT_EQ(s.positional.size(), 4u);
  }
  EXPECT_EQ(read({"-j", "0"}).unknown_long, "-j 0");
}

TEST(ReadArguments, OptionsStandAnywhereAndTakeNoSlot) {
  const Settings s = read({"-l", "IN", "-k", "OUT", "1", "-S", "2"});
  EXPECT_EQ(words(s), "-1-1-1");
  EXPECT_EQ(s.infiles, std::vector<std::string>{"IN"});
  EXPECT_EQ(s.outfile, "OUT");
  EXPECT_EQ(s.fromcharset, "1");
  EXPECT_EQ(s.tocharset, "2");
  // Options count here too, but the program's name doesn't.
  EXPECT_EQ(s.argument_count, 7);
}

TEST(ReadArguments, MissingSlotsStayEmpty) {
  const Settings s = read({"IN", "OUT", "1", "-K"});
  // Slots fill in the order infile, outfile, fromcharset, tocharset, so with three plain arguments
  // the last one is left empty.
  EXPECT_EQ(s.fromcharset, "1");
  EXPECT_EQ(s.tocharset, "");
  EXPECT_EQ(read({"-K", "-L", "-S", "-K"}).outfile, "");
}

TEST(ReadArguments, AMinusAndDigitsIsANumber) {
  const Settings s = read({"in", "out", "1", "-1"});
  EXPECT_EQ(s.tocharset, "-1");
  EXPECT_EQ(words(s), "000");
  // -1x is no number and so takes no slot: -12 becomes fromcharset and nothing is left for
  // tocharset.
  EXPECT_EQ(read({"in", "out", "-12", "-1x"}).tocharset, "");
}

TEST(ReadArguments, SeveralInfilesBeforeTheLastThree) {
  const Settings s = read({"a.pkt", "-k", "b\\c.pkt", "d/*.pkt", "OUT\\X", "1", "2"});
  EXPECT_EQ(s.infiles, (std::vector<std::string>{"a.pkt", "b/c.pkt", "d/*.pkt"}));
  EXPECT_EQ(s.raw_infiles, (std::vector<std::string>{"a.pkt", "b\\c.pkt", "d/*.pkt"}));
  EXPECT_EQ(s.outfile, "OUT/X");
  EXPECT_EQ(s.fromcharset, "1");
  EXPECT_EQ(s.tocharset, "2");
}

TEST(ReadArguments, BackslashesBecomeSlashesInThePathsOnly) {
  const Settings s = read({"C:\\IN\\*.PKT", "C:\\OUT", "\\1", "2"});
  EXPECT_EQ(s.infiles, std::vector<std::string>{"C:/IN/*.PKT"});
  EXPECT_EQ(s.outfile, "C:/OUT");
  EXPECT_EQ(s.fromcharset, "\\1");
}

// A filter needs "-" as outfile and as the sole infile; with a before it there are two infiles,
// which makes a conversion. --help wins over -V and --info although it comes last, and -V wins
// over --info.
TEST(ReadArguments, TheMode) {
  EXPECT_EQ(read({"in", "out", "1", "2"}).mode, RunMode::conversion);
  EXPECT_EQ(read({"-", "-", "1", "2"}).mode, RunMode::filter);
  EXPECT_EQ(read({"-", "out", "1", "2"}).mode, RunMode::conversion);
  EXPECT_EQ(read({"a", "-", "-", "1", "2"}).mode, RunMode::conversion);
  EXPECT_EQ(read({"--info", "-", "-", "1", "2"}).mode, RunMode::info);
  EXPECT_EQ(read({"--info", "-V", "--help"}).mode, RunMode::help);
  EXPECT_EQ(read({"--info", "-V"}).mode, RunMode::version);
}

// The value is searched for spellings in capitals, not split into words: X-NOSOFTY contains
// -NOSOFT, and -NOLF-KLUDGE sets two switches. One-letter forms and a cut spelling such as -NOSOF
// find nothing.
TEST(ReadArguments, EnvironmentTakesLongCapitalsAnywhere) {
  const struct {
    const char* value;
    const char* want;
  } cases[] = {
      {"-NOLF", "0-10"},         {"-nolf", "000"}, {"-L", "000"},    {"X-NOSOFTY", "00-1"},
      {"-NOLF-KLUDGE", "-1-10"}, {"", "000"},      {"-K -S", "000"}, {"-NOSOF", "000"},
  };
  for (const auto& c : cases) EXPECT_EQ(words(read({"in"}, c.value)), c.want) << c.value;
  const Settings s = read({"in"}, "-REPLACE-QUIET -EXACT -NAMES -DETECT -DRYRUN");
  EXPECT_TRUE(s.conversion.replace && s.quiet && s.conversion.exact && s.conversion.names &&
              s.conversion.detect && s.dry_run);
  // The environment's spelling is -DRYRUN, without the inner dash of the command line.
  EXPECT_FALSE(read({"in"}, "-DRY-RUN -INFO -HELP").dry_run);
  // These three aren't read from the environment, so the mode stays conversion.
  EXPECT_EQ(read({"in"}, "-INFO -HELP -VERSION").mode, RunMode::conversion);
}

// Every option with a text in --help has its label at the start of a line of the options' part,
// its text after it in the same column as every other's, and each further line of its text
// under the first.
TEST(OptionsHelp, EachOptionALabelAndItsText) {
  const std::string help = options_help();
  for (const OptionRow& row : option_rows()) {
    if (row.help == nullptr) continue;
    const std::string label = option_label(row);
    SCOPED_TRACE(label);
    // The blank after the label keeps it from matching the start of a longer one. An option on the
    // very first line has no newline before it, hence the second test at position 0.
    const std::size_t at = help.find("\n  " + label + " ");
    ASSERT_TRUE(at != std::string::npos || help.rfind("  " + label + " ", 0) == 0);
    const std::size_t line = at == std::string::npos ? 0 : at + 1;
    const std::size_t text = help.find_first_not_of(' ', line + 2 + label.size());
    EXPECT_GE(text - line, 17u);
    // For "-k, --kludge", 12 characters long, 2 + 12 + 2 is 16, so both bounds meet and the text
    // starts at exactly 17. "--area=PATTERN=SET" has 18, so its text may start as late as 22.
    EXPECT_LE(text - line, std::max<std::size_t>(17, 2 + label.size() + 2));
  }
  EXPECT_EQ(help.find('@'), std::string::npos);
}

TEST(OptionsHelp, Labels) {
  const auto label_of = [](const char* long_form) {
    for (const OptionRow& row : option_rows())
      if (row.long_form != nullptr && std::string(row.long_form) == long_form)
        return option_label(row);
    // If no row has that long form, the empty label makes the comparison fail.
    return std::string();
  };
  EXPECT_EQ(label_of("kludge"), "-k, --kludge");
  EXPECT_EQ(label_of("jobs"), "-jN, --jobs=N");
  EXPECT_EQ(label_of("bad"), "--bad=DIR");
  EXPECT_EQ(label_of("area"), "--area=PATTERN=SET");
  EXPECT_EQ(label_of("info"), "--info");
}

}  // namespace
}  // namespace morva
