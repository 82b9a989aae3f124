// The command line end to end: the built morva in a scratch folder, with an environment that
// holds only what a case sets, checked on its exit status, both streams and the bytes it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "charset/byte_runs.h"
#include "charset/sets.h"
#include "driver/help.h"
#include "packet/version.h"
#include "support/packet_builder.h"
#include "support/runner.h"
#include "support/sample_packets.h"
#include "support/scratch.h"
#include "support/zip_builder.h"

namespace morva {
namespace {

using test_support::converted_end;
using test_support::first_difference;
using test_support::kludge;
using test_support::message;
using test_support::message_bytes;
using test_support::MessageFields;
using test_support::packet_end;
using test_support::packet_header;
using test_support::read_file;
using test_support::RunResult;

// Normal conversions are expected to put exactly this on the error stream and nothing else, so the
// tests compare the whole stream with it. Quiet runs, help, version and --info leave it out. Any
// other line there, such as one about an ignored option, comes after it.
const std::string banner = banner_text();
// What the program says of its three switches when none is set. These lines open standard output,
// even ahead of a refused set number or output folder, so the tests use them both as a prefix and
// as the start of a whole expected output.
const std::string plain_settings =
    "Removing character set kludge\nLeaving LF:s unchanged\nLeaving SoftCR:s unchanged\n";
// The figure can be a constant because run_morva passes standard output through without_run_time
// before a test sees it.
const std::string time_line = "Execution time 0 seconds\n";
// This has to agree with the net and node given to packet_header for `header`, 201 and 14. Giving
// a packet another destination with addressed() leaves the line as it is, since the line tells of
// the origin.
const std::string node_line = "PKT-file created at node : 201/14\n";

// GoogleTest makes a new fixture object for each test, so each starts with its own scratch folder.
// Within one test the folder lives on from run to run: a later run finds what an earlier one wrote
// and may write over it.
class CliTest : public ::testing::Test {
 protected:
  // Arguments and messages can hold short relative paths such as "in/a.pkt" because the program
  // starts in the scratch folder. The environment is just `env`, empty by default, so a MORVA
  // variable set in the developer's shell can't change a result. Only standard output is edited
  // afterwards; the error stream is compared as it came.
  RunResult run_morva(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    test_support::RunSettings settings;
    settings.cwd = scratch.dir();
    settings.env = std::move(env);
    RunResult r = test_support::run_program(MORVA_EXE, args, settings);
    r.out = test_support::without_run_time(r.out);
    return r;
  }
  // Parent folders come into being with the file, so tests write "in/a.pkt" without making "in"
  // first. An output folder does need make_dir, since the program refuses one that isn't there.
  void write_file(const std::string& relative, const std::string& bytes) {
    scratch.write(relative, bytes);
  }
  std::string read(const std::string& relative) { return read_file(scratch.path(relative)); }

  test_support::Scratch scratch;
};

// The start of nearly every packet here. It stands above the two packets below because constants
// of one source file are initialised from the top down, and both are built from it.
const std::string header = packet_header(201, 14);
// The subject holds 0x84 and 0x94, a and o with two dots in code page 437. The text is plain
// ASCII, which reads the same in both sets, so only the subject shows whether a conversion took
// place.
const std::string small_packet = header + message("R\x84ksm\x94rg", "Hej\r") + packet_end();
// The same packet from set 1 to set 2: 0x84 becomes 0xE4 and 0x94 becomes 0xF6. The end differs
// too: converted output closes with converted_end(), not with the packet_end() of the input, even
// where no message changed.
const std::string small_converted = header + message("R\xE4ksm\xF6rg", "Hej\r") + converted_end();

TEST_F(CliTest, TooFewArgumentsShowTheUsage) {
  // No argument, three that are no options, and three that are options only. What counts is the
  // number of arguments, options included: AMissingSetNumberIsRefused gives four, one of them an
  // option, and gets past the usage to a refusal of its own.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"in/*.pkt", "out", "1"}, {"-k", "-l", "-s"}}) {
    const RunResult r = run_morva(args);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, banner);
    // The whole output: the usage comes before the settings lines, which are not printed at all.
    EXPECT_EQ(r.out,
              "Syntax : MORVA infile outfile fromcharset tocharset\n"
              "Try \"morva --help\" for more.\n");
  }
}

TEST_F(CliTest, ConvertsTheSubject) {
  write_file("in/a.pkt", small_packet);
  scratch.make_dir("out");
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"});
  // ASSERT, since after a failed run the comparisons below would only repeat the failure. The
  // error stream is printed with it, as the reason is likely to be there.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner);
  // Compared whole, which pins the order of the lines too: settings, sets, folders, count, then
  // each file with its node line, and the time last.
  EXPECT_EQ(r.out, plain_settings +
                       "Translation from character set 1 to character set 2\n"
                       "Input files in  : in/\n"
                       "Output files in : out/\n"
                       "Files = 1\n"
                       "Converts from file \"in/a.pkt\" to file \"out/a.pkt\"\n" +
                       node_line + time_line);
  EXPECT_EQ(first_difference(read("out/a.pkt"), small_converted), "");
}

// Each case gives options, a value for the environment, or both, and the settings lines that must
// follow. On the command line case doesn't matter and -k, -l and -s may be longer words, as in
// -Keep and -list, but -NO and -NOL are too short to be -NOSOFT or -NOLF and are ignored with a
// line each. MORVA is searched for the names in capitals wherever they stand: "X-NOSOFTY" counts,
// "-nolf -L" doesn't. Both sources add up, as "-s" with "-NOLF-KLUDGE" shows.
TEST_F(CliTest, OptionsFromTheCommandLineAndTheEnvironment) {
  const struct {
    std::vector<std::string> options;
    std::string env;
    std::string settings;
    std::string ignored;  // on the error stream after the banner
  } cases[] = {
      {{"-k"},
       "",
       "Replacing character set kludge\nLeaving LF:s unchanged\nLeaving SoftCR:s unchanged\n",
       ""},
      {{"-Keep", "-list"},
       "",
       "Replacing character set kludge\nRemoving LF\nLeaving SoftCR:s unchanged\n",
       ""},
      {{"-nosoft"},
       "",
       "Removing character set kludge\nLeaving LF:s unchanged\nRemoving SoftCR\n",
       ""},
      {{"--KLUDGE", "--nolf", "--NoSoft"},
       "",
       "Replacing character set kludge\nRemoving LF\nRemoving SoftCR\n",
       ""},
      {{"-NO", "-NOL", "-Z", "-="},
       "",
       plain_settings,
       "Ignores unknown option -NO\nIgnores unknown option -NOL\nIgnores unknown option -Z\n"
       "Ignores unknown option -=\n"},
      {{},
       "MORVA=-NOLF",
       "Removing character set kludge\nRemoving LF\nLeaving SoftCR:s unchanged\n",
       ""},
      {{}, "MORVA=-nolf -L", plain_settings, ""},
      {{},
       "MORVA=X-NOSOFTY",
       "Removing character set kludge\nLeaving LF:s unchanged\nRemoving SoftCR\n",
       ""},
      {{"-s"},
       "MORVA=-NOLF-KLUDGE",
       "Replacing character set kludge\nRemoving LF\nRemoving SoftCR\n",
       ""},
      {{}, "MORVAX=-NOLF", plain_settings, ""},
  };
  // The input folder stays empty: the runs convert nothing and still end with 0, which is enough
  // to see the settings.
  scratch.make_dir("in");
  scratch.make_dir("out");
  for (const auto& c : cases) {
    std::vector<std::string> args = {"in/*.pkt", "out", "1", "2"};
    // The options go in after the infile, between the other arguments, so each case also shows
    // that they need not come first or last.
    args.insert(args.begin() + 1, c.options.begin(), c.options.end());
    // An empty `env` gives the program no variable at all, which is not the same as a MORVA that
    // is set but empty.
    const RunResult r = run_morva(
        args, c.env.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.env});
    EXPECT_EQ(r.status, 0) << c.env;
    // Only the start of the output is compared, as the lines on sets, folders and time follow. The
    // error stream below is compared whole, so an option wrongly taken or wrongly ignored shows
    // there.
    EXPECT_EQ(r.out.substr(0, c.settings.size()), c.settings) << c.env;
    EXPECT_EQ(r.err, banner + c.ignored);
  }
}

// Pins how a set argument is read. A number may have a plus sign or leading blanks, but a name may
// not have blanks before it: " \t7" passes and " utf-8" doesn't. Names are taken whole and in any
// case, so "latin" is none. The highest number is charset_count - 1, and -1 is good only as a
// target. 4294967297 is 2^32 + 1 and would pass for 1 if it were cut to 32 bits. With both
// arguments bad, as in "99" and "-99", the from set is the one reported.
TEST_F(CliTest, SetNumbersAndNames) {
  const struct {
    std::string from;
    std::string to;
    std::string verdict;  // the line after the settings
  } cases[] = {
      {"7", "+7", "Translation from character set 7 to character set 7\n"},
      // A number is digits and nothing else.
      {"7X", "2", "Illegal from character set.\n"},
      {"0x2", "2", "Illegal from character set.\n"},
      {"1.0", "2", "Illegal from character set.\n"},
      {"1", "2x", "Illegal to character set.\n"},
      {"iso8859-15", "ISO-8859-16", "Illegal to character set.\n"},
      {"+7", "+7_FIDO", "Translation from character set 7 to character set 16\n"},
      {"ukr", "latin-7", "Translation from character set 25 to character set 29\n"},
      {" \t7", "-1", "Translation from character set 7 to character set -1\n"},
      {"1", " -1", "Translation from character set 1 to character set -1\n"},
      {"11", "24", "Translation from character set 11 to character set 24\n"},
      {"cp437", "utf-8", "Translation from character set 1 to character set 11\n"},
      {"latin1", "IBMPC", "Translation from character set 2 to character set 1\n"},
      {"CP866", "koi8-r", "Translation from character set 16 to character set 20\n"},
      {"iso-5", "IBM775", "Translation from character set 32 to character set 36\n"},
      {"ABC", "2", "Illegal from character set.\n"},
      {"latin", "2", "Illegal from character set.\n"},
      {" utf-8", "2", "Illegal from character set.\n"},
      {"", "2", "Illegal from character set.\n"},
      {"1", "umlaut", "Illegal to character set.\n"},
      {std::to_string(charset_count - 1), "2",
       "Translation from character set " + std::to_string(charset_count - 1) +
           " to character set 2\n"},
      {std::to_string(charset_count), "2", "Illegal from character set.\n"},
      {"-1", "2", "Illegal from character set.\n"},
      {"1", std::to_string(charset_count), "Illegal to character set.\n"},
      {"1", "-2", "Illegal to character set.\n"},
      {"65535", "2", "Illegal from character set.\n"},
      {"4294967297", "2", "Illegal from character set.\n"},
      {"1", "65535", "Illegal to character set.\n"},
      {"99", "-99", "Illegal from character set.\n"},
  };
  scratch.make_dir("in");
  scratch.make_dir("out");
  for (const auto& c : cases) {
    const RunResult r = run_morva({"in/*.pkt", "out", c.from, c.to});
    // The first letter tells the two kinds of verdict apart: "Illegal" for a refusal,
    // "Translation" for a run. A new verdict that begins otherwise would be expected to end with
    // 0.
    const bool refused = c.verdict[0] == 'I';
    EXPECT_EQ(r.status, refused ? 9 : 0) << c.from << " " << c.to;
    // A prefix, because an accepted pair goes on to the folders and the count. A refused one must
    // stop at the verdict, which the whole comparison below checks.
    EXPECT_EQ(r.out.substr(0, plain_settings.size() + c.verdict.size()), plain_settings + c.verdict)
        << c.from << " " << c.to;
    if (refused) {
      EXPECT_EQ(r.out, plain_settings + c.verdict);
    }
  }
}

TEST_F(CliTest, AMissingSetNumberIsRefused) {
  write_file("IN/a.pkt", small_packet);
  scratch.make_dir("OUT");
  // Four arguments, so the usage isn't shown, but -K is an option and leaves three: infile,
  // outfile and the from set. The option still takes effect, as the first settings line shows,
  // before the absent to set is refused.
  const RunResult r = run_morva({"IN/*.pkt", "OUT", "1", "-K"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out,
            "Replacing character set kludge\nLeaving LF:s unchanged\n"
            "Leaving SoftCR:s unchanged\nIllegal to character set.\n");
  // An empty listing: the refusal came before anything was written, although the infile matches a
  // packet.
  EXPECT_EQ(test_support::list_dir(scratch.path("OUT")), "");
}

// There is a packet to convert in each case, so the refusal can only come from the output folder.
// It ends the run with 9 after the settings and before the line on the sets.
TEST_F(CliTest, OutputFoldersThatCannotBeUsedAreRefused) {
  write_file("in/a.pkt", small_packet);
  // A regular file where a folder is wanted. The program names it "file/", with the slash it adds,
  // and gives the system's own reason, which differs from that for a name that doesn't exist.
  write_file("file", "");
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"in/*.pkt", "", "1", "2"}, "Missing output directory.\n"},
      {{"in/*.pkt", "nowhere", "1", "2"},
       "Can't use output directory nowhere/: No such file or directory\n"},
      {{"in/*.pkt", "file", "1", "2"}, "Can't use output directory file/: Not a directory\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_morva(c.args);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, plain_settings + c.line);
    EXPECT_EQ(r.err, banner);
  }
}

// The trailing slash alone makes a folder of a name: "missing/" doesn't exist and gets the same
// answer as "in/". The pattern suggested has one slash whether or not the argument ended in one.
TEST_F(CliTest, AnInfileThatNamesAFolderIsRefused) {
  write_file("in/a.pkt", small_packet);
  scratch.make_dir("out");
  const struct {
    std::string infile;
    std::string line;
  } cases[] = {
      {"in", "Input in is a folder: give \"in/*.pkt\" to convert the packets in it\n"},
      {"in/", "Input in/ is a folder: give \"in/*.pkt\" to convert the packets in it\n"},
      {"missing/",
       "Input missing/ is a folder: give \"missing/*.pkt\" to convert the packets in it\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_morva({c.infile, "out", "1", "2"});
    EXPECT_EQ(r.status, 9) << c.infile;
    EXPECT_EQ(r.out, plain_settings + c.line);
  }
  // Among several infiles, the one that names a folder.
  const RunResult r = run_morva({"in/a.pkt", "in", "out", "1", "2"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out, plain_settings +
                       "Input in is a folder: give \"in/*.pkt\" to convert the packets in it\n");
  // in/a.pkt stood before the folder and could have been converted, but the infiles are all
  // checked first, so nothing is written.
  EXPECT_EQ(test_support::list_dir(scratch.path("out")), "");
}

// A long option must be spelt in full, and an unknown one stops the run, where an unknown option
// with one dash is only ignored. "--kl" is no short form of --kludge, "--kludge=yes" gives a value
// to an option that takes none, and a bare "--" is refused like the rest, not read as the end of
// the options.
TEST_F(CliTest, AnUnknownLongOptionIsRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in/*.pkt", "out", "1", "2", "--kl"},
        {"--bogus"},
        {"--kludge=yes", "--also"},
        {"--", "in", "out", "1", "2"}}) {
    const RunResult r = run_morva(args);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, banner);
    // The unknown option stands first in all cases but the one with "--kl", where it is last. Of
    // "--kludge=yes" and "--also" the first is expected, since the run stops at the first it
    // finds.
    const std::string first = args[0].compare(0, 2, "--") == 0 ? args[0] : args.back();
    EXPECT_EQ(r.out, "Unknown option " + first + "\n");
  }
}

// An option that means nothing in the run's mode refuses it, the first such in the order given,
// as it was given: on standard output, or with the filter on the error stream.
TEST_F(CliTest, OptionsThatDoNotApplyToTheModeAreRefused) {
  write_file("in/a.pkt", small_packet);
  scratch.make_dir("out");
  // Each case holds the arguments and the one line expected. "--to 11" is quoted with a space and
  // "--from=1" with its sign, as they were given. In the first filter case -k stands before --bad
  // and isn't blamed, as the filter has a use for it; in the last --info case --to is passed over
  // likewise and --bad is named.
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"in/*.pkt", "out", "1", "2", "--to", "11"},
       "Option --to 11 does not apply to a conversion.\n"},
      {{"in/*.pkt", "--from=1", "out", "1", "2", "--to=2"},
       "Option --from=1 does not apply to a conversion.\n"},
      {{"-", "-", "1", "2", "-k", "--bad=out"}, "Option --bad=out does not apply to the filter.\n"},
      {{"-", "-", "1", "2", "--to", "2"}, "Option --to 2 does not apply to the filter.\n"},
      {{"--info", "in/a.pkt", "-j4"}, "Option -j4 does not apply to --info.\n"},
      {{"--info", "in/a.pkt", "--to", "2", "--bad", "out", "--jobs=2"},
       "Option --bad out does not apply to --info.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.said);
    const RunResult r = run_morva(c.args);
    EXPECT_EQ(r.status, 9);
    // The first argument is enough to tell the mode in these cases: "-" for the filter, "--info"
    // for the report, anything else for a conversion.
    const bool filter = c.args[0] == "-";
    const bool info = c.args[0] == "--info";
    // The filter's standard output is meant for the converted packet, so its refusal goes to the
    // error stream, behind the banner.
    EXPECT_EQ(filter ? r.err : r.out, filter ? banner + c.said : c.said);
    // The other stream of each mode: nothing for the filter and for --info, the banner for a
    // conversion.
    EXPECT_EQ(filter ? r.out : r.err, filter || info ? "" : banner);
  }
  EXPECT_EQ(test_support::list_dir(scratch.path("out")), "");
}

// A value is attached after "=", or else the next argument, whatever it holds; a value missing
// at the end refuses the run.
TEST_F(CliTest, ValuesAsTheNextArgument) {
  write_file("in/a.pkt", small_packet);
  scratch.make_dir("out");
  scratch.make_dir("bad");
  // The values stand among the plain arguments. Were "4" or "bad" counted as one of those, the
  // last four would no longer be infile, outfile and the two sets, and the run would fail.
  RunResult r = run_morva({"in/*.pkt", "-j", "4", "out", "--bad", "bad", "1", "2"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read("out/a.pkt"), small_converted);
  // Each option stands last, with nothing after it to take. The message names it in the form
  // given, so -j and --jobs are reported each by its own name.
  for (const char* option : {"--bad", "-j", "--areas", "--jobs"}) {
    r = run_morva({"in/*.pkt", "out", "1", "2", option});
    EXPECT_EQ(r.status, 9) << option;
    EXPECT_EQ(r.out, std::string("Option ") + option + " takes a value.\n");
  }
  r = run_morva({"--info", "in/a.pkt", "--to"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out, "Option --to takes a value.\n");
  // A value that is there but can't be used gets another message than one that is missing: option
  // and value are quoted together as an unknown option.
  r = run_morva({"in/*.pkt", "out", "1", "2", "-j", "0"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out, "Unknown option -j 0\n");
}

// Help beats whatever else is asked: a full conversion, -V before it, even an unknown long option,
// which would refuse the run by itself. Help and version both go to standard output, end with 0
// and leave the error stream without the banner.
TEST_F(CliTest, HelpAndVersion) {
  write_file("in/a.pkt", small_packet);
  scratch.make_dir("out");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"in/*.pkt", "out", "1", "2", "-h"},
                                               {"-H"},
                                               {"-V", "--HELP"},
                                               {"--bogus", "-h"}}) {
    const RunResult r = run_morva(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.compare(0, 6, "Usage:"), 0) << r.out;
    // Samples of each part of the text, not the whole of it: options, set numbers with their
    // names, the exit status section and an example. Rewording the help elsewhere doesn't break
    // the test.
    for (const char* part : {"-k, --kludge", "--quiet", "  11  UTF-8\n", "  24  ISO 8859-15",
                             "  -1  ", "Exit status", "morva 'in/*.pkt' out 1 2 -k"})
      EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  // One of the runs above was a complete conversion with -h at its end; the empty folder shows
  // that it converted nothing.
  EXPECT_EQ(test_support::list_dir(scratch.path("out")), "");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                               {"-V"},
                                               {"-v"},
                                               {"in/*.pkt", "out", "1", "2", "--VERSION"}}) {
    const RunResult r = run_morva(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("morva ") + version_text + "\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(test_support::list_dir(scratch.path("out")), "");
}

// Of the options beyond -k, -l and -s, an argument that only begins with one is none of them.
TEST_F(CliTest, AnOptionThatOnlyBeginsLikeAnotherIsUnknown) {
  // The message is chosen so that each option, if taken for its first letter, would show. With -v
  // the version would be printed in place of a run, with -q the line on the message would be
  // missing, and with -r the message would be converted in spite of the letter that set 16 lacks.
  MessageFields m;
  m.subject = "\xE9t\xE9";  // été: code page 866 has no e acute
  m.text = "x";
  const std::string packet = header + message_bytes(m) + packet_end();
  write_file("in/a.pkt", packet);
  scratch.make_dir("out");
  const RunResult r =
      run_morva({"in/*.pkt", "out", "2", "16", "-verbose", "-Recursive", "-quietly"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner +
                       "Ignores unknown option -verbose\nIgnores unknown option -Recursive\n"
                       "Ignores unknown option -quietly\n");
  EXPECT_NE(r.out.find("Leaves message 1 unchanged: set 16 lacks some of its characters\n"),
            std::string::npos)
      << r.out;
  // The message is copied byte for byte; only the end of the packet is written anew.
  EXPECT_EQ(read("out/a.pkt"), header + message_bytes(m) + converted_end());
}

TEST_F(CliTest, AQuietRunShowsOnlyWhatFailed) {
  write_file("in/a.pkt", small_packet);
  // A packet of type 3, which the program doesn't know. By its name it comes between two good
  // ones, so the lines shown for it must stand alone, without those of its neighbours.
  write_file("in/b.pkt", packet_header(201, 14, 3) + packet_end());
  write_file("in/c.pkt", small_packet);
  scratch.make_dir("out");
  // Clean: nothing at all, on either stream.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in/a.pkt", "out", "1", "2", "-q"},
        {"--quiet", "in/c.pkt", "out", "1", "2"}}) {
    const RunResult r = run_morva(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  // The same from the environment. The two streams are joined, as both must be empty.
  const RunResult env = run_morva({"in/a.pkt", "out", "1", "2"}, {"MORVA=-QUIET"});
  EXPECT_EQ(env.out + env.err, "");
  // A packet that fails shows under its file's name, and the run says so by its status.
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2", "-q", "-z"});
  EXPECT_EQ(r.status, 1);
  // The file's own heading and node line are held back in a quiet run and appear only with the
  // failure. The settings, the count and the time stay away, as does the banner, while the ignored
  // option below is still reported.
  EXPECT_EQ(r.out, "Converts from file \"in/b.pkt\" to file \"out/b.pkt\"\n" + node_line +
                       "Unknown packet type\n");
  EXPECT_EQ(r.err, "Ignores unknown option -z\n");
  EXPECT_EQ(read("out/a.pkt"), small_converted);
  // Refusals stay.
  EXPECT_EQ(run_morva({"in/*.pkt", "out", "1", "99", "-q"}).out, "Illegal to character set.\n");
}

TEST_F(CliTest, DirectoriesFromTheArguments) {
  write_file("in/a.pkt", small_packet);
  scratch.make_dir("out");
  // Backslashes are read as slashes, in the infile and in the outfile, and "*.PKT" finds a.pkt
  // since case doesn't count in a pattern. The output file keeps the case that the name has on
  // disk.
  const RunResult r = run_morva({"in\\*.PKT", "out\\", "1", "2"});
  EXPECT_NE(r.out.find("Input files in  : in/\nOutput files in : out/\n"), std::string::npos);
  EXPECT_EQ(read("out/a.pkt"), small_converted);
  // Without a directory part the files are taken from the working directory by their bare names.
  write_file("b.pkt", small_packet);
  // The folder shown is empty, not "./", and the path in the next line is just "b.pkt".
  const RunResult bare = run_morva({"*.pkt", "out", "1", "2"});
  EXPECT_NE(bare.out.find("Input files in  : \n"), std::string::npos);
  EXPECT_NE(bare.out.find("Converts from file \"b.pkt\" to file \"out/b.pkt\"\n"),
            std::string::npos);
  EXPECT_EQ(read("out/b.pkt"), small_converted);
}

// Four of the names qualify. The hidden one, the one that doesn't match, the folder and the pipe
// are left out, though the last two end in .pkt. Byte order puts "B" (0x42) before "a" (0x61) and
// 0xE4 last; a comparison of signed characters would put 0xE4 first.
TEST_F(CliTest, ListsOnlyVisibleRegularFilesInByteOrder) {
  for (const char* name : {"b.pkt", "B.pkt", "a b.pkt", ".hidden.pkt", "\xE4.pkt", "x.txt"})
    write_file(std::string("in/") + name, small_packet);
  scratch.make_dir("in/dir.pkt");
  // Opening a pipe that has no writer blocks, so a program that took it for a packet would hang
  // here and not merely fail.
  mkfifo(scratch.path("in/fifo.pkt").c_str(), 0666);
  scratch.make_dir("out");
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Files = 4\n"
                       "Converts from file \"in/B.pkt\" to file \"out/B.pkt\"\n" +
                       node_line + "Converts from file \"in/a b.pkt\" to file \"out/a b.pkt\"\n" +
                       node_line + "Converts from file \"in/b.pkt\" to file \"out/b.pkt\"\n" +
                       node_line + "Converts from file \"in/\xE4.pkt\" to file \"out/\xE4.pkt\"\n" +
                       node_line + time_line),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read("out/a b.pkt"), small_converted);
  // The listing parts names with a space, so "a b.pkt" in it is one file and not two.
  EXPECT_EQ(test_support::list_dir(scratch.path("out")), "B.pkt a b.pkt b.pkt \xE4.pkt");
}

// Three kinds of nothing to convert, with three outcomes: a pattern without a match ends with 0, a
// named file that is missing with 1, and a folder that can't be read with 9.
TEST_F(CliTest, NoMatchANamedFileThatIsMissingAndAFailingDirectory) {
  scratch.make_dir("in");
  scratch.make_dir("out");
  // An empty inbound is normal.
  RunResult r = run_morva({"in/*.pkt", "out", "1", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, plain_settings +
                       "Translation from character set 1 to character set 2\n"
                       "Input files in  : in/\nOutput files in : out/\nFiles = 0\n" +
                       time_line);
  // A file named without wildcards must be there.
  r = run_morva({"in/missing.pkt", "out", "1", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            banner + "Can't open file in/missing.pkt for reading: No such file or directory\n");
  EXPECT_NE(r.out.find("Files = 0\n"), std::string::npos);
  // The folder is only found to be missing when it is listed, so the lines on the sets and folders
  // are out already. No count and no time follow the error.
  r = run_morva({"missing/*.pkt", "out", "1", "2"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out, plain_settings +
                       "Translation from character set 1 to character set 2\n"
                       "Input files in  : missing/\nOutput files in : out/\n"
                       "Error in the directory handling.\n");
  EXPECT_EQ(r.err, banner);
}

TEST_F(CliTest, SeveralInputsAsAShellGivesThem) {
  write_file("one/a.pkt", small_packet);
  write_file("one/b.pkt", small_packet);
  write_file("two/a.pkt", header + packet_end());
  scratch.make_dir("out");
  // "one/A.PKT" finds one/a.pkt though it has no wildcard, as case doesn't count there either. The
  // files are converted in the order given: b before a, where a pattern would have sorted them.
  const RunResult r =
      run_morva({"one/b.pkt", "one/A.PKT", "two/*.pkt", "one/b.pkt", "out", "1", "2", "-k"});
  // two/a.pkt is another file whose output path was written: not converted, so status 1. The
  // second one/b.pkt names a file converted already.
  EXPECT_EQ(r.status, 1);
  // Cut at "Translation" to leave out the settings, which -k changes. If the word were missing,
  // substr would throw and the test would fail. A folder is listed once however many of its files
  // are named, and the count of 4 includes the two files skipped.
  EXPECT_EQ(r.out.substr(r.out.find("Translation")),
            "Translation from character set 1 to character set 2\n"
            "Input files in  : one/\nInput files in  : two/\nOutput files in : out/\n"
            "Files = 4\n"
            "Converts from file \"one/b.pkt\" to file \"out/b.pkt\"\n" +
                node_line + "Converts from file \"one/a.pkt\" to file \"out/a.pkt\"\n" + node_line +
                "Skips file \"two/a.pkt\": output path already written\n" +
                "Skips file \"one/b.pkt\": output path already written\n" + time_line);
}

// Names and kludges come from outside and may hold escape sequences or line ends. Each control
// byte is shown as one question mark, so the second file's name can't pass for a "Files = 9" line
// of the program's own.
TEST_F(CliTest, ControlBytesFromFileNamesAndPacketsAreShownAsQuestionMarks) {
  write_file("in/a\x1b[31m.pkt",
             header + message("s", kludge("CHRS: IBMPC\x1b]0;x\x07 2")) + packet_end());
  write_file("in/b\nFiles = 9.pkt", small_packet);
  scratch.make_dir("out");
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("Converts from file \"in/a?[31m.pkt\" to file \"out/a?[31m.pkt\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Old CHRS: IBMPC?]0;x? 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Converts from file \"in/b?Files = 9.pkt\""), std::string::npos) << r.out;
  // Only the display is changed: the output file has the line end in its name, as the input has.
  EXPECT_EQ(read("out/b\nFiles = 9.pkt"), small_converted);
}

// 0x9B alone is a control byte to a terminal that reads single bytes, but it's also the second
// byte of the letter 0xC4 0x9B in UTF-8. The first has to be hidden and the second kept.
TEST_F(CliTest, C1ControlsAreShownAsQuestionMarksButUtf8NamesAsTheyAre) {
  // The literal is split because 2 is a hexadecimal digit: written in one piece, the escape would
  // run on as \x9B2. The same split stands before a letter e in other tests.
  write_file(
      "in/\x9B"
      "2J.pkt",
      small_packet);
  write_file("in/\xC4\x9B.pkt", small_packet);
  write_file("in/set.pkt", header + message("s", kludge("CHRS: \xC3\xA4\x9B 2")) + packet_end());
  scratch.make_dir("out");
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Converts from file \"in/?2J.pkt\" to file \"out/?2J.pkt\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Converts from file \"in/\xC4\x9B.pkt\" to file \"out/\xC4\x9B.pkt\"\n"),
            std::string::npos)
      << r.out;
  // The three bytes before the space give three question marks, the valid UTF-8 pair among them:
  // this name isn't shown by the rule that let the file name through.
  EXPECT_NE(r.out.find("Leaves message 1 unchanged: unknown set \"??? 2\"\n"), std::string::npos)
      << r.out;
}

// Mail as it comes: lines that end in LF, names that only begin like a known one, a subject
// beside a text that starts in UTF-8, the two signs of a row.
TEST_F(CliTest, RealMailIsReadAsItIsMeant) {
  // The lines end in LF only, so the set kludge ends in LF as well and must still be found. The
  // byte 0x01 is a literal of its own because the C after it would be read as a third digit of the
  // escape.
  MessageFields lf;
  lf.text = "AREA:T\n" + std::string("\x01") +
            "CHRS: IBMPC 2\nSch\x94ne Gr\x81\xE1"
            "e\nsecond line\n";
  write_file("lf/a.pkt", header + message_bytes(lf) + packet_end());
  scratch.make_dir("lf-out");
  RunResult r = run_morva({"lf/*.pkt", "lf-out", "1", "11", "-k"});
  EXPECT_EQ(r.status, 0);
  // The old kludge line goes and the new ones take its place behind the area line. The other lines
  // keep their LF, as -l isn't given. In the text 0x94, 0x81 and 0xE1 each become a pair of bytes.
  MessageFields lf_want = lf;
  lf_want.text = "AREA:T\n" + kludge("CHRS: UTF-8 4") + kludge("TQ: 3.1") +
                 "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                 "e\nsecond line\n";
  EXPECT_EQ(
      first_difference(read("lf-out/a.pkt"), header + message_bytes(lf_want) + converted_end()),
      "");

  // Names that only begin with a known one name no set: the message is left as it was.
  const std::string baltic =
      header + message("\xE4", kludge("CHRS: ISO-8859-16 2") + "\xE4") + packet_end();
  write_file("names/a.pkt", baltic);
  scratch.make_dir("names-out");
  r = run_morva({"names/*.pkt", "names-out", "1", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Leaves message 1 unchanged: unknown set \"ISO-8859-16 2\"\n"),
            std::string::npos)
      << r.out;
  // The two bytes taken off are the packet end of the input. What comes before them is expected
  // unchanged.
  EXPECT_EQ(read("names-out/a.pkt"), baltic.substr(0, baltic.size() - 2) + converted_end());

  // The subject goes through the table where its pair lies within the eleven.
  MessageFields utf8;
  // The from set is 11, but the kludge says IBMPC, and that decides for the subject as well: 0x84
  // 0x94, which isn't UTF-8, is read in set 1 and becomes 0xE4 0xF6. Without -k the kludge is
  // dropped, which leaves "x" as the whole text.
  utf8.subject = "\x84\x94";
  utf8.text = kludge("CHRS: IBMPC 2") + "x";
  write_file("subject/a.pkt", header + message_bytes(utf8) + packet_end());
  scratch.make_dir("subject-out");
  r = run_morva({"subject/*.pkt", "subject-out", "11", "2"});
  EXPECT_EQ(r.status, 0);
  MessageFields utf8_want = utf8;
  utf8_want.subject = "\xE4\xF6";
  utf8_want.text = "x";
  EXPECT_EQ(first_difference(read("subject-out/a.pkt"),
                             header + message_bytes(utf8_want) + converted_end()),
            "");

  // y acute and the division sign are letters of their rows from Windows-1252 as from Latin-1.
  write_file("signs/a.pkt", header + message("s", "\xFD\xF7!\r") + packet_end());
  scratch.make_dir("signs-out");
  // Sets 2 and 19 have the same letters at these two places, so both runs must give "ye!". The
  // second writes over the file of the first.
  for (const char* from : {"2", "19"}) {
    r = run_morva({"signs/*.pkt", "signs-out", from, "-1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("signs-out/a.pkt"), header + message("s", "ye!\r") + converted_end()) << from;
  }
}

// A Russian feed labelled IBMPC, echomail without set kludges, names in UTF-8.
TEST_F(CliTest, TheOptionsOfTodaysMail) {
  const std::string privet = "\x8F\xE0\xA8\xA2\xA5\xE2";  // Привет in code page 866
  const std::string privet_utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  MessageFields ibmpc;
  ibmpc.subject = privet;
  ibmpc.text = kludge("CHRS: IBMPC 2") + privet + "\r";
  write_file("in/a.pkt", header + message_bytes(ibmpc) + packet_end());
  scratch.make_dir("out");
  // By its label the message would be read in code page 437, where 0x8F is an A with a ring;
  // --ibmpc makes the label mean code page 866. The from set of 16 alone wouldn't do, since a
  // kludge overrules it.
  RunResult r = run_morva({"in/*.pkt", "out", "16", "11", "-k", "--ibmpc=cp866"});
  EXPECT_EQ(r.status, 0) << r.err;
  MessageFields want = ibmpc;
  want.subject = privet_utf8;
  want.text = kludge("CHRS: UTF-8 4") + kludge("TQ: 3.1") + privet_utf8 + "\r";
  EXPECT_EQ(first_difference(read("out/a.pkt"), header + message_bytes(want) + converted_end()),
            "");

  // Echomail without set kludges: RU.* in code page 866, the rest in 437; netmail in Latin-1.
  MessageFields ru, other, net;
  ru.subject = privet;
  ru.text = "AREA:RU.SYSOP\r" + privet + "\r";
  other.subject = "\x94";
  other.text = "AREA:NORDIC\r\x94\r";
  net.subject = "\xF6";
  net.text = "\xF6\r";
  write_file("echo/a.pkt",
             header + message_bytes(ru) + message_bytes(other) + message_bytes(net) + packet_end());
  // The file has what a rules file may hold: a comment, an empty line, blanks before and between
  // the words, and a line that ends in CR LF. None of it may change what the two rules mean.
  write_file("rules", "# the Russian echoes\nRU.*   cp866\n\n  * 1\r\n");
  scratch.make_dir("echo-out");
  // The same rules from the command line and from the file, with one expected result. The pattern
  // "ru.*" in small letters matches RU.SYSOP, and the "*" behind it takes only the areas that the
  // first rule left.
  for (const std::vector<std::string>& rules :
       {std::vector<std::string>{"--area=ru.*=16", "--area=*=cp437"}, {"--areas=rules"}}) {
    std::vector<std::string> args = {"echo/*.pkt", "echo-out", "1", "11", "--netmail=latin-1"};
    args.insert(args.end(), rules.begin(), rules.end());
    r = run_morva(args);
    EXPECT_EQ(r.status, 0) << r.out;
    MessageFields ru_want = ru, other_want = other, net_want = net;
    ru_want.subject = privet_utf8;
    ru_want.text = "AREA:RU.SYSOP\r" + privet_utf8 + "\r";
    other_want.subject = "\xC3\xB6";
    other_want.text = "AREA:NORDIC\r\xC3\xB6\r";
    net_want.subject = "\xC3\xB6";
    net_want.text = "\xC3\xB6\r";
    EXPECT_EQ(first_difference(read("echo-out/a.pkt"),
                               header + message_bytes(ru_want) + message_bytes(other_want) +
                                   message_bytes(net_want) + converted_end()),
              "")
        << rules[0];
  }

  // --detect takes UTF-8 for UTF-8, --names converts the names, and MORVA may ask for both.
  MessageFields utf8;
  utf8.from_user = "J\xC3\xB6rgen";
  utf8.subject =
      "Gr\xC3\xBC\xC3\x9F"
      "e";
  utf8.text = "x\r";
  write_file("utf8/a.pkt", header + message_bytes(utf8) + packet_end());
  scratch.make_dir("utf8-out");
  MessageFields latin1 = utf8;
  latin1.from_user = "J\xF6rgen";
  latin1.subject =
      "Gr\xFC\xDF"
      "e";
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{}, std::vector<std::string>{"MORVA=-DETECT-NAMES"}}) {
    std::vector<std::string> args = {"utf8/*.pkt", "utf8-out", "1", "2"};
    // The options are given on the command line only when MORVA doesn't hold them, so each way is
    // tested alone. In MORVA the two stand joined, "-DETECT-NAMES".
    if (env.empty()) args.insert(args.end(), {"--detect", "--names"});
    r = run_morva(args, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        first_difference(read("utf8-out/a.pkt"), header + message_bytes(latin1) + converted_end()),
        "");
  }

  // Options that name no set, and rules that cannot be used, refuse the run.
  write_file("bad-rules", "RU.* 16\nR20.* 16 17\n");
  // Refusals quote the option as it was typed, capitals included. -1 is refused for --ibmpc since
  // it's no set to read from. "--area==16" has "=16" as its value, whose pattern is empty.
  const struct {
    std::vector<std::string> options;
    std::string refusal;
  } refusals[] = {
      {{"--ibmpc=cp86x"}, "Illegal character set in option --ibmpc=cp86x.\n"},
      {{"--ibmpc=-1"}, "Illegal character set in option --ibmpc=-1.\n"},
      {{"--NETMAIL=99"}, "Illegal character set in option --NETMAIL=99.\n"},
      {{"--area=RU.*"}, "Can't use area rule \"RU.*\": it names no set\n"},
      {{"--area==16"}, "Can't use area rule \"=16\": it has no pattern\n"},
      {{"--area=RU.*=latin"}, "Can't use area rule \"RU.*=latin\": it names no set\n"},
      {{"--areas=bad-rules"},
       "Can't use area rule \"R20.* 16 17\": a rule is a pattern and a set\n"},
      {{"--areas=missing"}, "Can't read area rules missing: No such file or directory\n"},
  };
  for (const auto& c : refusals) {
    std::vector<std::string> args = {"echo/*.pkt", "echo-out", "1", "11"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    r = run_morva(args);
    EXPECT_EQ(r.status, 9) << c.options[0];
    // Like a bad set number, these are found after the settings lines and before anything is said
    // of the sets, although echo/ holds a packet to convert.
    EXPECT_EQ(r.out, plain_settings + c.refusal);
  }
}

// One packet with two messages that a conversion would leave for different reasons: a character
// that the target lacks, and a code page kludge that names nothing known. Each message gets its
// own verdict and its own source set, and neither verdict changes the status.
TEST_F(CliTest, InfoJudgesTheConversionToATarget) {
  MessageFields euro;
  euro.subject = "5 \x80";  // the euro sign of Windows-1252, which code page 437 lacks
  euro.text = kludge("CHRS: CP1252 2") + "x";
  MessageFields ibmpc;
  ibmpc.text = kludge("CHRS: IBMPC 2") + kludge("CODEPAGE: 999") + "x";
  write_file("in/a.pkt", header + message_bytes(euro) + message_bytes(ibmpc) + packet_end());
  RunResult r = run_morva({"--info", "in/a.pkt", "--to", "cp437"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("    Read in set 19; a conversion leaves it as it was: set 1 lacks some of "
                       "its characters\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    Read in set 1; a conversion leaves it as it was: unknown code page "
                       "\"999\"\n"),
            std::string::npos)
      << r.out;
  // UTF-8 has the euro sign, so the first message now converts. The source is the same as before;
  // only the target made the difference.
  r = run_morva({"--info", "in/a.pkt", "--to=11"});
  EXPECT_NE(r.out.find("    Read in set 19; converts\n"), std::string::npos) << r.out;
  // Without --to the source side alone is judged.
  r = run_morva({"--info", "in/a.pkt"});
  EXPECT_NE(r.out.find("    Read in set 19; converts\n"), std::string::npos) << r.out;
  // A bad target refuses --info with 9, as it would a conversion, but without the settings lines
  // before the message.
  r = run_morva({"--info", "in/a.pkt", "--to=99"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out, "Illegal character set in option --to=99.\n");
}

// --info takes every option that a conversion takes as the conversion does: with -r (or
// -REPLACE in MORVA) its verdict is what the conversion acts on.
TEST_F(CliTest, InfoGivesTheVerdictThatTheConversionActsOn) {
  MessageFields euro;
  euro.subject = "5 \x80";
  euro.text = "x";
  write_file("in/a.pkt", header + message_bytes(euro) + packet_end());
  scratch.make_dir("out");
  // Three ways to ask for replacement. In the last it comes from MORVA alone; -k fills the
  // option's place and shows that --info accepts it.
  for (const auto& [option, env] : {std::pair<std::string, std::string>{"-r", ""},
                                    {"--replace", ""},
                                    {"-k", "MORVA=-REPLACE"}}) {
    SCOPED_TRACE(option + " " + env);
    std::vector<std::string> environment;
    if (!env.empty()) environment.push_back(env);
    RunResult r =
        run_morva({"--info", "in/a.pkt", "--from", "19", "--to", "1", option}, environment);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("    Read in set 19; converts\n"), std::string::npos) << r.out;
    // The conversion with the very same options: no message may be left, or --info promised
    // something else than what is done.
    r = run_morva({"in/a.pkt", "out", "19", "1", option}, environment);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Leaves message"), std::string::npos) << r.out;
  }
  // The counterpart without replacement. It shows that the packet does hold a character which set
  // 1 lacks, so the verdicts above were owed to the option.
  const RunResult r = run_morva({"--info", "in/a.pkt", "--from", "19", "--to", "1"});
  EXPECT_NE(r.out.find("    Read in set 19; a conversion leaves it as it was: set 1 lacks some of "
                       "its characters\n"),
            std::string::npos)
      << r.out;
}

// `h`, a packet header, with its destination (or origin) address made zone:net/node.
std::string addressed(std::string h, int zone, int net, int node, bool origin = false) {
  // Writes a number as two bytes, the low one first: 5020 is 0x139C and goes in as 0x9C 0x13. The
  // bytes are overwritten in place, so the header keeps its length. `h` is a copy, and the shared
  // `header` that callers pass stays as it was.
  const auto put = [&h](std::size_t at, int value) {
    h[at] = static_cast<char>(value & 0xFF);
    h[at + 1] = static_cast<char>(value >> 8 & 0xFF);
  };
  // Zone, net and node lie apart in the header, each with the origin's field two bytes before the
  // destination's. Changing one address leaves the other alone.
  put(origin ? 34 : 36, zone);
  put(origin ? 20 : 22, net);
  put(origin ? 0 : 2, node);
  return h;
}

// A packet to a link of a rule is converted into the rule's set, with a line that says so; the
// first rule that matches decides; an origin's rule gives the set of messages without a set
// kludge, after the area rules.
TEST_F(CliTest, EachLinkItsOwnSet) {
  MessageFields f;
  f.subject = "\xE4";  // in Latin-1
  f.text = "\xE4\r";
  write_file("in/a.pkt", addressed(header, 2, 5020, 49) + message_bytes(f) + packet_end());
  write_file("in/b.pkt", addressed(header, 0, 7, 8) + message_bytes(f) + packet_end());
  write_file("in/c.pkt", addressed(header, 1, 5020, 49) + message_bytes(f) + packet_end());
  scratch.make_dir("out");
  // --to-link is repeated, once with its value as the next argument; the rules keep the order in
  // which they were given.
  RunResult r = run_morva({"in/*.pkt", "out", "2", "1", "--to-link=2:5020/*=utf-8", "--to-link",
                           "2:*=16", "--to-link=0:*=-1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Converts from file \"in/a.pkt\" to file \"out/a.pkt\"\n" + node_line +
                       "Converts into set 11 for 2:5020/49\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(node_line + "Converts into set -1 for 0:7/8\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("for 1:5020/49"), std::string::npos) << "no rule: tocharset";
  MessageFields utf8 = f;
  utf8.subject = "\xC3\xA4";
  utf8.text = "\xC3\xA4\r";
  EXPECT_EQ(read("out/a.pkt"),
            addressed(header, 2, 5020, 49) + message_bytes(utf8) + converted_end());
  MessageFields cp437 = f;
  cp437.subject = "\x84";
  cp437.text = "\x84\r";
  EXPECT_EQ(read("out/c.pkt"),
            addressed(header, 1, 5020, 49) + message_bytes(cp437) + converted_end());
  // An origin's rule reads a message without a set kludge in its set, where no area rule does.
  MessageFields echo = f;
  echo.text = "AREA:RU.TEST\r\x8F\r";
  // Two messages without a set kludge in one packet. The first has no area and is read by the
  // link's rule in code page 866. The second has an area with a rule, which goes first, and is
  // read in Windows-1251. The from set, 2, decides for neither: the same byte 0xE4 in both
  // subjects gives two different letters.
  write_file("from/a.pkt", addressed(header, 2, 5020, 1, true) + message_bytes(f) +
                               message_bytes(echo) + packet_end());
  scratch.make_dir("out2");
  r = run_morva(
      {"from/*.pkt", "out2", "2", "11", "--from-link=2:5020/*=cp866", "--area=RU.*=cp1251"});
  ASSERT_EQ(r.status, 0) << r.out;
  MessageFields from866 = f;
  from866.subject = "\xD1\x84";  // 0xE4 is ef in code page 866
  from866.text = "\xD1\x84\r";
  MessageFields from1251 = echo;
  from1251.subject = "\xD0\xB4";  // and de in Windows-1251
  from1251.text = "AREA:RU.TEST\r\xD0\x8F\r";
  EXPECT_EQ(read("out2/a.pkt"), addressed(header, 2, 5020, 1, true) + message_bytes(from866) +
                                    message_bytes(from1251) + converted_end());
}

// --translit writes what the target lacks as its transliteration: Russian text into ASCII.
TEST_F(CliTest, TransliterationForAnAsciiPoint) {
  // The text has letters that need more than one character, a soft sign that becomes an
  // apostrophe, and the numero sign 0xFC, which becomes "No". None of them has a place in ASCII.
  MessageFields f;
  f.subject = "\x8F\xE0\xA8\xA2\xA5\xE2";    // Privet in code page 866
  f.text = "\xA6\xA8\xA7\xAD\xEC \xFC 5\r";  // zhizn' No 5
  write_file("in/a.pkt", header + message_bytes(f) + packet_end());
  scratch.make_dir("out");
  // Without --translit the message is left, which proves that the second run's result is due to
  // the option.
  RunResult r = run_morva({"in/*.pkt", "out", "16", "-1"});
  EXPECT_NE(r.out.find("Leaves message 1 unchanged"), std::string::npos) << r.out;
  r = run_morva({"in/*.pkt", "out", "16", "-1", "--translit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Leaves message"), std::string::npos) << r.out;
  MessageFields want = f;  // a subject passes into -1 as it is
  want.text = "zhizn\x27 No 5\r";
  EXPECT_EQ(first_difference(read("out/a.pkt"), header + message_bytes(want) + converted_end()),
            "");
}

// MORVA_KERNEL forces a kernel by its name where the processor runs it; any other name is said
// on the error stream, and the widest kernel converts. Whatever the kernel, the bytes are the
// same.
TEST_F(CliTest, AKernelForcedByName) {
  MessageFields f;
  f.subject = "R\x84ksm\x94rg";
  // Long runs of ASCII lie on both sides of a few other bytes, so a kernel meets both its long
  // stretches and the break between them. 0xE2 0x94 0x80 is one character in UTF-8 and three in a
  // single-byte set, while the bytes before it aren't valid UTF-8: the text tries both readings.
  f.text = std::string(200, 'a') + "\x84\x94\x81 \xE2\x94\x80 " + std::string(100, 'b') + "\r";
  write_file("in/a.pkt", header + message_bytes(f) + message_bytes(f) + packet_end());
  scratch.make_dir("want");
  scratch.make_dir("out");
  const std::vector<std::pair<const char*, const char*>> pairs = {
      {"1", "2"}, {"1", "11"}, {"11", "18"}, {"2", "-1"}};
  // The list that the program prints when it ignores a name, a blank before the first and a comma
  // between the others. It's asked of the test's own process, which runs on the same processor as
  // the program.
  std::string runs_here;
  for (RunKernel k : available_run_kernels())
    runs_here += (runs_here.empty() ? " " : ", ") + std::string(run_kernel_name(k));
  for (const auto& [from, to] : pairs) {
    // The reference for each pair comes from a run without MORVA_KERNEL, in which the program
    // chooses for itself.
    ASSERT_EQ(run_morva({"in/*.pkt", "want", from, to, "-k"}).status, 0);
    const std::string want = read("want/a.pkt");
    // The names of all kernels, also of those that this processor can't run, and one that doesn't
    // exist. The made-up name ends in an escape byte, to see that it isn't passed on to the
    // terminal.
    const std::vector<const char*> kernels = run_kernel_names();
    std::vector<std::string> names(kernels.begin(), kernels.end());
    names.push_back("bogus\x1b");
    for (const std::string& name : names) {
      SCOPED_TRACE(name + " " + from + " " + to);
      const RunResult r = run_morva({"in/*.pkt", "out", from, to, "-k"}, {"MORVA_KERNEL=" + name});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(first_difference(read("out/a.pkt"), want), "");
      // A known name that can't run here is treated like an unknown one: a line on the error
      // stream, status 0 and the same bytes. What is expected therefore depends on the machine.
      const bool runs = find_run_kernel(name).has_value();
      const std::string shown = name == "bogus\x1b" ? "bogus?" : name;
      EXPECT_EQ(r.err, runs ? banner
                            : banner + "Ignores MORVA_KERNEL=" + shown +
                                  ": the kernels this processor runs are" + runs_here + "\n");
    }
  }
}

TEST_F(CliTest, ToUtf8AndBack) {
  MessageFields f;
  f.subject = "M\x94te p\x86 fredag";
  f.text = kludge("CHRS: IBMPC 2") + "Hej Bj\x94rn!\r";
  write_file("in/a.pkt", header + message_bytes(f) + packet_end());
  scratch.make_dir("utf8");
  scratch.make_dir("back");
  // The sets are given by name here; the kludge agrees with the from set, so nothing is overruled
  // on the way out.
  RunResult r = run_morva({"in/*.pkt", "utf8", "cp437", "utf-8", "-k"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  MessageFields utf8 = f;
  utf8.subject = "M\xC3\xB6te p\xC3\xA5 fredag";
  utf8.text = kludge("CHRS: UTF-8 4") + kludge("TQ: 3.1") + "Hej Bj\xC3\xB6rn!\r";
  EXPECT_EQ(first_difference(read("utf8/a.pkt"), header + message_bytes(utf8) + converted_end()),
            "");
  // The kludge says UTF-8, which overrules the from set 2, for the subject and the text.
  r = run_morva({"utf8/*.pkt", "back", "2", "1", "-k"});
  EXPECT_EQ(r.status, 0);
  // The letters return to the bytes they had, but the message isn't quite the first one: each of
  // the two conversions added a tag line.
  MessageFields back = f;
  // The tag line of the first conversion is a kludge line like any other: it passes.
  back.text = kludge("CHRS: IBMPC 2") + kludge("TQ: 3.1") + kludge("TQ: 3.1") + "Hej Bj\x94rn!\r";
  EXPECT_EQ(first_difference(read("back/a.pkt"), header + message_bytes(back) + converted_end()),
            "");
}

// Runs --info over the sample packets and compares one of them in full. It ends with 0 without a
// banner.
TEST_F(CliTest, InfoOnTheSamples) {
  for (const test_support::SamplePacket& p : test_support::sample_packets())
    write_file("in/" + p.name, p.bytes);
  const RunResult r = run_morva({"--info", "in/*.pkt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Names, subject and area come out in UTF-8 whatever the message's own set, here code page 437.
  // The text itself isn't shown, only its length.
  const std::string want =
      "Packet in/netmail.pkt, 297 bytes\n"
      "  From 2:201/14.0 to 2:200/1.0, made 2026-12-22 04:00:00, password set, product code 0xFE\n"
      "  Message 1: type 2, attribute 0x0001, from \"\u00C5se Lindstr\u00F6m\" 201/14 to "
      "\"Bj\u00F6rn Sj\u00F6str\u00F6m\" 200/1\n"
      "    Subject: \"M\u00F6te p\u00E5 fredag\"\n"
      "    Date: \"22 Dec 26  09:15:00\"\n"
      "    Area: netmail\n"
      "    Set kludges: \"CHRS: IBMPC 2\"\n"
      "    Read in set 1; converts\n"
      "    Text: 158 bytes\n"
      "  Ends with the packet end\n";
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    Area: NORDIC.CHAT\n"), std::string::npos);
  EXPECT_EQ(test_support::list_dir(scratch.path("in")),
            "echomail.pkt netmail.pkt");  // nothing written
}

// Four packets with a fault each or a trait worth showing, and one file that is missing. A broken
// packet doesn't stop the look at the next: lines for all four are expected from one run.
TEST_F(CliTest, InfoOnBadPackets) {
  MessageFields bad;
  bad.type = 3;
  MessageFields cp866;
  cp866.subject = "\x8F\xE0\xA8\xA2\xA5\xE2";  // Привет in code page 866
  // An escape sequence as a name. --info writes the byte out as \x1B, where a conversion's
  // messages show a question mark.
  cp866.to_user = "\x1B[2J";
  cp866.text = kludge("CHRS: CP866 2") + "x";
  // A good message and then one of type 3. Without a known type there is no telling where the
  // message ends, so the reading stops there, at message 2.
  write_file("in/a.pkt", header + message("one", "x") + message_bytes(bad) + packet_end());
  write_file("in/b.pkt", header + message("cut", "no end"));
  // The word after the packet end has eight letters, the 8 bytes of the line expected below.
  write_file("in/c.pkt", header + message_bytes(cp866) + packet_end() + "trailing");
  write_file("in/d.pkt", header.substr(0, 20));
  const RunResult r = run_morva({"--info", "in/*.pkt", "in/missing.pkt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  Ends at message 2, of type 3: what follows is not read\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  Ends without a packet end\n"), std::string::npos);
  EXPECT_NE(r.out.find("    Subject: \"\u041F\u0440\u0438\u0432\u0435\u0442\"\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("to \"\\x1B[2J\" 200/1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Ends with the packet end and 8 bytes after it\n"), std::string::npos);
  EXPECT_NE(
      r.out.find("Packet in/d.pkt, 20 bytes\n  Not a packet: shorter than its 58-byte header\n"),
      std::string::npos);
  EXPECT_EQ(r.err, "Can't open file in/missing.pkt for reading: No such file or directory\n");
  // Read in another set where the message names none.
  write_file("latin/a.pkt", header + message("\xE4", "x") + packet_end());
  // 0xE4 is a letter with two dots in Latin-1 and something else in code page 437, so the subject
  // shows that --from was used. It applies as the message names no set.
  EXPECT_NE(run_morva({"--info", "latin/a.pkt", "--from", "latin-1"})
                .out.find("    Subject: \"\u00E4\"\n    "),
            std::string::npos);
  EXPECT_EQ(run_morva({"--info", "latin/a.pkt", "--from=99"}).status, 9);
  // A folder is refused as it is for a conversion.
  const RunResult folder = run_morva({"--info", "latin"});
  EXPECT_EQ(folder.status, 9);
  EXPECT_EQ(folder.out,
            "Input latin is a folder: give \"latin/*.pkt\" to look at the packets in it\n");
}

TEST_F(CliTest, ConvertsTheShippedSamples) {
  for (const test_support::SamplePacket& p : test_support::sample_packets()) {
    // The files in examples/ must be just what the test's builder makes. If the builder is
    // changed, they have to be written anew, or this fails.
    EXPECT_EQ(read_file(std::string(MORVA_SOURCE_DIR) + "/examples/" + p.name), p.bytes)
        << "examples/" << p.name << " differs from what make_examples writes";
    // The input is written from the builder's bytes and not copied from examples/, so the
    // conversion is tested even when the comparison above fails.
    write_file("in/" + p.name, p.bytes);
  }
  scratch.make_dir("out");
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2", "-k"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner);
  const std::string netmail = read("out/netmail.pkt");
  EXPECT_NE(netmail.find("M\xF6te p\xE5 fredag"), std::string::npos);
  // The new kludge and its tag line stand where the old one was, directly before the MSGID line.
  // The old name may not be left anywhere in the packet, as the next check shows.
  EXPECT_NE(netmail.find(kludge("CHRS: LATIN-1 2") + kludge("TQ: 3.1") + "\x01MSGID"),
            std::string::npos);
  EXPECT_EQ(netmail.find("IBMPC"), std::string::npos);
  const std::string echomail = read("out/echomail.pkt");
  EXPECT_NE(
      echomail.find("AREA:NORDIC.CHAT\r" + kludge("CHRS: LATIN-1 2") + kludge("TQ: 3.1") + "\x01"),
      std::string::npos);
  // Here a line feed stands between the area line and MSGID. It's kept, and the new kludges go in
  // before it.
  EXPECT_NE(echomail.find("AREA:NORDIC.CHAT\r" + kludge("CHRS: LATIN-1 2") + kludge("TQ: 3.1") +
                          "\n\x01MSGID"),
            std::string::npos);
  // The soft CR 0x8D and the LF at the end of the line pass as they are, since neither -s nor -l
  // is given. 0x8D is also a letter in code page 437 and must not be converted as one.
  EXPECT_NE(echomail.find("Tr\xE8s bien, \xE0 bient\xF4t au caf\xE9!\x8D\r\n"), std::string::npos);

  // The bundle beside them: its members are the two packets, converted as they are alone.
  const test_support::SamplePacket bundle = test_support::sample_bundle();
  EXPECT_EQ(read_file(std::string(MORVA_SOURCE_DIR) + "/examples/" + bundle.name), bundle.bytes)
      << "examples/" << bundle.name << " differs from what make_examples writes";
  write_file("bundles/" + bundle.name, bundle.bytes);
  const RunResult b = run_morva({"bundles/" + bundle.name, "out", "1", "2", "-k"});
  EXPECT_EQ(b.status, 0) << b.out;
  // A bundle's member is announced by its name inside the bundle, and then gets the same lines as
  // a packet of its own.
  EXPECT_NE(b.out.find("In bundle: 6763a1f0.pkt\n" + node_line + "Old CHRS: IBMPC 2\n"),
            std::string::npos)
      << b.out;
  const std::vector<test_support::ZipEntry> members =
      test_support::zip_entries(read("out/" + bundle.name));
  // ASSERT, because the lines below index the members and would read past the end of a shorter
  // list.
  ASSERT_EQ(members.size(), 2u);
  // Compared with what the run above wrote for the packets alone, so any difference comes from the
  // handling of the bundle. The order of the members must hold too.
  EXPECT_EQ(members[0].bytes, netmail);
  EXPECT_EQ(members[1].bytes, echomail);
}

}  // namespace
}  // namespace morva
