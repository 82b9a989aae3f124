// morva in a sysop's pipeline, end to end on the built binary: bad packets put aside, a dry run
// that touches nothing, a filter between standard input and output, the temporary files of
// stopped runs removed, and the progress line on a terminal.
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/help.h"
#include "support/packet_builder.h"
#include "support/runner.h"
#include "support/scratch.h"

namespace morva {
namespace {

using test_support::converted_end;
using test_support::first_difference;
using test_support::list_dir;
using test_support::message;
using test_support::message_bytes;
using test_support::MessageFields;
using test_support::packet_end;
using test_support::packet_header;
using test_support::read_file;
using test_support::RunResult;
using test_support::RunSettings;

const std::string header = packet_header(201, 14);
const std::string good = header + message("R\x84ksm\x94rg", "Hej\r") + packet_end();
const std::string good_converted = header + message("R\xE4ksm\xF6rg", "Hej\r") + converted_end();

// A packet whose second message is of type 3.
std::string with_a_bad_message() {
  MessageFields bad;
  bad.type = 3;
  return header + message("one", "x") + message_bytes(bad) + packet_end();
}

class PipelineTest : public ::testing::Test {
 protected:
  RunResult run_morva(const std::vector<std::string>& args, RunSettings settings = {}) {
    settings.cwd = scratch.dir();
    RunResult r = test_support::run_program(MORVA_EXE, args, settings);
    r.out = test_support::without_run_time(r.out);
    r.err = test_support::without_run_time(r.err);
    return r;
  }
  void write(const std::string& relative, const std::string& bytes) {
    scratch.write(relative, bytes);
  }
  std::string read(const std::string& relative) { return read_file(scratch.path(relative)); }

  test_support::Scratch scratch;
};

TEST_F(PipelineTest, BadPacketsArePutAside) {
  write("in/a-good.pkt", good);
  write("in/b-empty.pkt", "");
  write("in/c-short.pkt", header.substr(0, 30));
  write("in/d-type3.pkt", packet_header(201, 14, 3) + packet_end());
  write("in/e-badmsg.pkt", with_a_bad_message());
  write("bad/d-type3.pkt", "an earlier one");
  write("bad/d-type3.pkt.1", "and another");
  scratch.make_dir("out");
  // Not in place: nothing is written for a bad packet, not even the messages before the bad one.
  RunResult r = run_morva({"in/*.pkt", "out", "1", "2", "--bad=bad"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Converts from file \"in/b-empty.pkt\" to file \"out/b-empty.pkt\"\n"
                       "Not a packet: shorter than its 58-byte header\n"
                       "Moves \"in/b-empty.pkt\" to \"bad/b-empty.pkt\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Unknown packet type\nMoves \"in/d-type3.pkt\" to \"bad/d-type3.pkt.2\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Illegal packet type\nMoves \"in/e-badmsg.pkt\" to \"bad/e-badmsg.pkt\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(list_dir(scratch.path("in")), "a-good.pkt");
  EXPECT_EQ(list_dir(scratch.path("out")), "a-good.pkt");
  EXPECT_EQ(list_dir(scratch.path("bad")),
            "b-empty.pkt c-short.pkt d-type3.pkt d-type3.pkt.1 d-type3.pkt.2 e-badmsg.pkt");
  EXPECT_EQ(read("bad/e-badmsg.pkt"), with_a_bad_message());
  EXPECT_EQ(read("bad/d-type3.pkt"), "an earlier one");
  EXPECT_EQ(read("out/a-good.pkt"), good_converted);

  // In place: the bad packet leaves the inbound, without its "Leaves ... unchanged" line.
  write("inbound/x.pkt", with_a_bad_message());
  write("inbound/y.pkt", good);
  r = run_morva({"inbound/*.pkt", "inbound", "1", "2", "--bad=bad"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("Leaves"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Moves \"inbound/x.pkt\" to \"bad/x.pkt\"\n"), std::string::npos);
  EXPECT_EQ(list_dir(scratch.path("inbound")), "y.pkt");
  EXPECT_EQ(read("inbound/y.pkt"), good_converted);
}

// Of two inputs of one output name, the later converts where the earlier wrote nothing: it was
// moved aside, or it failed; where the earlier wrote, the later is skipped.
TEST_F(PipelineTest, ANamesakeConvertsWhereTheEarlierWroteNothing) {
  write("in/a.pkt", "short");
  write("in2/a.pkt", good);
  write("in3/a.pkt", good);
  scratch.make_dir("out");
  scratch.make_dir("bad");
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    RunResult r = run_morva({"in/a.pkt", "in2/a.pkt", "in3/a.pkt", "out", "1", "2", jobs});
    EXPECT_EQ(r.status, 1);  // in/a.pkt is no packet
    EXPECT_EQ(read("out/a.pkt"), good_converted);
    EXPECT_NE(r.out.find("Converts from file \"in2/a.pkt\" to file \"out/a.pkt\"\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Skips file \"in3/a.pkt\": output path already written\n"),
              std::string::npos)
        << r.out;
    // The dry run says the same.
    const RunResult dry = run_morva({"in/a.pkt", "in2/a.pkt", "in3/a.pkt", "out", "1", "2", "-n"});
    EXPECT_EQ(dry.out, r.out);
    unlink(scratch.path("out/a.pkt").c_str());
  }
  const RunResult moved = run_morva({"in/a.pkt", "in2/a.pkt", "out", "1", "2", "--bad=bad"});
  EXPECT_EQ(moved.status, 0) << moved.out;
  EXPECT_EQ(read("out/a.pkt"), good_converted);
  EXPECT_EQ(read("bad/a.pkt"), "short");
}

// A bad packet listed through a symbolic link is not moved: a link moved elsewhere may lead
// nowhere. The link and its file stay, and the packet counts as failed.
TEST_F(PipelineTest, ABadPacketThroughASymbolicLinkIsNotMoved) {
  write("elsewhere/x.pkt", "short");
  scratch.make_dir("in");
  scratch.make_dir("bad");
  ASSERT_EQ(symlink("../elsewhere/x.pkt", scratch.path("in/x.pkt").c_str()), 0);
  const RunResult r = run_morva({"in/*.pkt", "in", "1", "2", "--bad=bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Can't move file in/x.pkt to bad/x.pkt: it is a symbolic link\n"),
            std::string::npos)
      << r.err;
  struct stat st;
  ASSERT_EQ(lstat(scratch.path("in/x.pkt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read("elsewhere/x.pkt"), "short");
  EXPECT_EQ(list_dir(scratch.path("bad")), "");
}

// A folder for bad packets on another file system takes them by a copy, as mv does: the
// original goes only once the copy stands under its name.
TEST_F(PipelineTest, ABadPacketMovedToAnotherFileSystemIsCopied) {
  struct stat here;
  struct stat shm;
  if (stat(scratch.dir().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable /dev/shm on another file system";
  char name[] = "/dev/shm/morva-bad-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string bad = name;
  write("in/a.pkt", with_a_bad_message());
  write("in/b.pkt", good);
  ASSERT_EQ(std::system(("touch " + bad + "/a.pkt").c_str()), 0);  // the name is taken
  const RunResult r = run_morva({"in/*.pkt", "in", "1", "2", "--bad=" + bad});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Moves \"in/a.pkt\" to \"" + bad + "/a.pkt.1\"\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(bad + "/a.pkt.1"), with_a_bad_message());
  EXPECT_EQ(list_dir(scratch.path("in")), "b.pkt");
  EXPECT_EQ(list_dir(bad), "a.pkt a.pkt.1");
  std::system(("rm -rf " + bad).c_str());
}

TEST_F(PipelineTest, AFolderForBadPacketsThatCannotBeUsedRefusesTheRun) {
  write("in/a.pkt", good);
  write("file", "x");
  scratch.make_dir("out");
  const std::string folder_of_the_run = "it is an input or output folder";
  for (const auto& [dir, reason] :
       std::vector<std::pair<std::string, std::string>>{{"missing", "No such file or directory"},
                                                        {"file", "Not a directory"},
                                                        {"out", folder_of_the_run},
                                                        {"in", folder_of_the_run},
                                                        {"./in/../out", folder_of_the_run}}) {
    const RunResult r = run_morva({"in/*.pkt", "out", "1", "2", "--bad=" + dir});
    EXPECT_EQ(r.status, 9);
    EXPECT_NE(r.out.find("Can't use folder for bad packets " + dir + "/: " + reason + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(list_dir(scratch.path("out")), "");
  }
  // An input folder among several, and the folder of a named file.
  write("in2/b.pkt", good);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in/a.pkt", "in2/*.pkt", "out", "1", "2", "--bad=in2"},
        {"in2/b.pkt", "in2", "1", "2", "--bad=in2/"}}) {
    const RunResult r = run_morva(args);
    EXPECT_EQ(r.status, 9);
    EXPECT_NE(r.out.find(": " + folder_of_the_run + "\n"), std::string::npos) << r.out;
  }
  EXPECT_EQ(read("in2/b.pkt"), good);
}

// A move that fails leaves the packet where it was, says why on the error stream, and counts as
// a failure; the file systems of the system's own failures are never moved.
TEST_F(PipelineTest, AMoveThatFailsLeavesThePacket) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  write("in/a.pkt", "");
  scratch.make_dir("out");
  scratch.make_dir("bad");
  const std::string program = test_support::copy_program(MORVA_EXE, scratch.dir());
  chmod(scratch.dir().c_str(), 0755);
  chmod(scratch.path("out").c_str(), 0777);
  chmod(scratch.path("bad").c_str(), 0777);
  chmod(scratch.path("in").c_str(), 0555);  // nobody may take the file out of it
  chmod(scratch.path("in/a.pkt").c_str(), 0644);
  RunSettings settings;
  settings.uid = 65534;
  settings.cwd = scratch.dir();
  const RunResult r =
      test_support::run_program(program, {"in/*.pkt", "out", "1", "2", "--bad=bad"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Can't move file in/a.pkt to bad/a.pkt: Permission denied\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(list_dir(scratch.path("in")), "a.pkt");
  EXPECT_EQ(list_dir(scratch.path("bad")), "");
}

// What a tree holds, and when each of its files last changed.
std::map<std::string, std::string> tree_of(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const std::string& name : test_support::Scratch::split(list_dir(dir))) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string facts =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode)) facts += " " + read_file(path);
    tree[name] = facts;
    if (S_ISDIR(st.st_mode))
      for (const auto& [inner, inner_facts] : tree_of(path)) tree[name + "/" + inner] = inner_facts;
  }
  return tree;
}

// A dry run touches nothing, and says what the run would say, on trees of the faults the run
// meets.
TEST_F(PipelineTest, ADryRunTouchesNothingAndSaysWhatTheRunWould) {
  struct Case {
    const char* what;
    std::function<void(test_support::Scratch&)> make;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"in place, with a bad message and a short file",
       [](test_support::Scratch& s) {
         s.write("in/a.pkt", good);
         s.write("in/b.pkt", with_a_bad_message());
         s.write("in/c.pkt", "short");
       },
       {"in/*.pkt", "in", "1", "2", "-k"}},
      {"outputs that cannot be made and an earlier output",
       [](test_support::Scratch& s) {
         s.write("in/a.pkt", good);
         s.write("in/b.pkt", good);
         s.write("in/c.pkt", good);
         s.make_dir("out/a.pkt");
         s.write("out/b.pkt", "earlier");
         chmod(s.path("out/b.pkt").c_str(), 0444);
         s.write("out/c.pkt", "earlier");
       },
       {"in/*.pkt", "out", "1", "11"}},
      {"an output that is a later input, a name given twice, a missing name",
       [](test_support::Scratch& s) {
         s.write("in/a.pkt", good);
         s.write("out/a.pkt", good);
       },
       {"in/*.pkt", "out/a.pkt", "in/a.pkt", "in/missing.pkt", "out", "1", "2"}},
      {"bad packets put aside, a leftover of a stopped run, a link",
       [](test_support::Scratch& s) {
         s.write("in/a.pkt", good);
         s.write("in/b.pkt", "");
         s.write("in/c.pkt", with_a_bad_message());
         s.make_dir("bad");
         s.write("bad/c.pkt", "taken");
         s.write("out/.morva-tmp-999999999-1", "left");
         symlink("../in/a.pkt", s.path("out/a.pkt").c_str());
       },
       {"in/*.pkt", "out", "1", "2", "--bad=bad", "-j3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::Scratch dry;
    test_support::Scratch real;
    c.make(dry);
    c.make(real);
    const std::map<std::string, std::string> before = tree_of(dry.dir());
    RunSettings settings;
    settings.cwd = dry.dir();
    std::vector<std::string> dry_args = c.args;
    dry_args.push_back("--dry-run");
    RunResult dry_run = test_support::run_program(MORVA_EXE, dry_args, settings);
    EXPECT_EQ(tree_of(dry.dir()), before);
    settings.cwd = real.dir();
    RunResult real_run = test_support::run_program(MORVA_EXE, c.args, settings);
    EXPECT_NE(tree_of(real.dir()), before);
    EXPECT_EQ(dry_run.status, real_run.status);
    EXPECT_EQ(test_support::without_run_time(dry_run.out),
              test_support::without_run_time(real_run.out));
    // But for the line that says it, right after the banner.
    EXPECT_EQ(dry_run.err,
              banner_text() + "Dry run: nothing is written\n" +
                  real_run.err.substr(std::min(real_run.err.size(), banner_text().size())));
  }
  // -n and MORVA's -DRYRUN are the same; under -q the line stands alone.
  write("in/a.pkt", good);
  scratch.make_dir("out");
  EXPECT_EQ(run_morva({"in/*.pkt", "out", "1", "2", "-n"}).status, 0);
  RunSettings with_env;
  with_env.env = {"MORVA=-DRYRUN"};
  RunResult r = run_morva({"in/*.pkt", "out", "1", "2", "-q"}, with_env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Dry run: nothing is written\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(list_dir(scratch.path("out")), "");
}

TEST_F(PipelineTest, AFilterBetweenStandardInputAndOutput) {
  write("a.pkt", good);
  write("bad.pkt", with_a_bad_message());
  RunSettings settings;
  settings.stdout_path = scratch.path("b.pkt");
  settings.stderr_path = scratch.path("console");
  settings.stdin_path = scratch.path("a.pkt");
  RunResult r = run_morva({"-", "-", "1", "2"}, settings);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(first_difference(read("b.pkt"), good_converted), "");
  const std::string console = test_support::without_run_time(read("console"));
  EXPECT_EQ(console.rfind(banner_text(), 0), 0u) << console;
  EXPECT_NE(console.find("Translation from character set 1 to character set 2\n"
                         "Input files in  : -\nOutput files in : -\nFiles = 1\n"
                         "Converts from file \"-\" to file \"-\"\n"
                         "PKT-file created at node : 201/14\nExecution time 0 seconds\n"),
            std::string::npos)
      << console;
  // Nothing at all reaches standard output unless the packet converts whole.
  settings.stdin_path = scratch.path("bad.pkt");
  r = run_morva({"-", "-", "1", "2"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read("b.pkt"), "");
  // One of the two alone is refused as a wrong number of arguments is.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-", "out", "1", "2"}, {"in/*.pkt", "-", "1", "2"}}) {
    scratch.make_dir("out");
    r = run_morva(args);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out,
              "Syntax : MORVA infile outfile fromcharset tocharset\nTry \"morva --help\" for "
              "more.\n");
  }
}

// A packet that ends inside a message is not converted: no output, the input left as it was,
// its lines those of the messages before the cut one, and a line that says where it ends; it
// counts as failed, and --bad puts it aside. --info calls it cut short too.
TEST_F(PipelineTest, APacketCutShortIsLeftAsItWas) {
  const std::string first = message("one", "x");
  const std::string cut = header + first + first.substr(0, first.size() - 3);
  write("in/a.pkt", cut);
  scratch.make_dir("out");
  RunResult r = run_morva({"in/*.pkt", "out", "1", "2", "-k"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Converts from file \"in/a.pkt\" to file \"out/a.pkt\"\n"
                       "PKT-file created at node : 201/14\n"
                       "Leaves \"in/a.pkt\" unchanged: it ends inside message 2\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(list_dir(scratch.path("out")), "");
  // In place the input stays as it was.
  r = run_morva({"in/*.pkt", "in", "1", "2", "-k"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read("in/a.pkt"), cut);
  EXPECT_EQ(list_dir(scratch.path("in")), "a.pkt");
  // --info says so, and fails.
  r = run_morva({"--info", "in/a.pkt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  Cut short in message 2\n"), std::string::npos) << r.out;
  // The filter writes nothing.
  RunSettings settings;
  settings.stdin_path = scratch.path("in/a.pkt");
  r = run_morva({"-", "-", "1", "2", "-q"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // With --bad it is put aside, and the run is done.
  scratch.make_dir("bad");
  r = run_morva({"in/*.pkt", "in", "1", "2", "--bad=bad"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Moves \"in/a.pkt\" to \"bad/a.pkt\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(read("bad/a.pkt"), cut);
}

// The log of a run, each line without its stamp; empty where a line lacks one.
std::string unstamped(const std::string& log) {
  static const std::regex stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\[\\d+\\] ");
  std::string lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!std::regex_search(line, stamp)) return "";
    lines += std::regex_replace(line, stamp, "") + "\n";
  }
  return lines;
}

// A log holds every line that a run without -q writes to either stream but the banner, stamped,
// under -q too, and a last line with the run's count.
TEST_F(PipelineTest, ALogOfEveryLineAndTheCount) {
  MessageFields lacking;
  lacking.subject = "x";
  lacking.text = test_support::kludge("CHRS: CP866 2") + "\x84";  // De, which Latin-1 lacks
  write("in/a.pkt", good);
  write("in/b.pkt", header + message_bytes(lacking) + packet_end());
  write("in/c.pkt", "short");
  write("in/d.pkt", with_a_bad_message());
  scratch.make_dir("out");
  scratch.make_dir("bad");
  scratch.make_dir("loud");
  const std::vector<std::string> args = {"in/*.pkt", "-zz", "1", "2", "--bad=bad"};
  // The same run without -q and without a log, on a copy, its two streams in their order.
  for (const char* name : {"a.pkt", "b.pkt", "c.pkt", "d.pkt"})
    write(std::string("copy/") + name, read(std::string("in/") + name));
  scratch.make_dir("bad2");
  RunSettings merged;
  merged.merge_streams = true;
  const RunResult loud = run_morva({"copy/*.pkt", "loud", "1", "2", "--bad=bad2", "-zz"}, merged);
  std::string want = loud.out.substr(banner_text().size());
  want = std::regex_replace(want, std::regex("copy/"), "in/");
  want = std::regex_replace(want, std::regex("loud/"), "out/");
  want = std::regex_replace(want, std::regex("bad2/"), "bad/");
  std::vector<std::string> quiet_args = {"in/*.pkt",  "out", "1",  "2",
                                         "--bad=bad", "-zz", "-q", "--log=morva.log"};
  const RunResult r = run_morva(quiet_args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Ignores unknown option -zz\n");
  const std::string log = unstamped(test_support::without_run_time(read("morva.log")));
  EXPECT_EQ(log, want + "Done: 2 converted, 2 moved to bad, 0 failed, 1 messages left unchanged\n");
  struct stat st;
  ASSERT_EQ(stat(scratch.path("morva.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A second run appends, its packet skipped as failed; a dry run writes none.
  write("in/e.pkt", good);
  RunResult again = run_morva({"in/e.pkt", "in/e.pkt", "out", "1", "2", "--log=morva.log"});
  EXPECT_EQ(again.status, 0);
  const std::string both = unstamped(test_support::without_run_time(read("morva.log")));
  EXPECT_EQ(both.rfind("Done: 1 converted, 0 moved to bad, 1 failed, 0 messages left unchanged\n"),
            both.size() - 71);
  const std::string before = read("morva.log");
  EXPECT_EQ(run_morva({"in/e.pkt", "out", "1", "2", "-n", "--log=morva.log"}).status, 0);
  EXPECT_EQ(read("morva.log"), before);
  EXPECT_EQ(run_morva({"in/e.pkt", "out", "1", "2", "-n", "--log=other.log"}).status, 0);
  EXPECT_FALSE(test_support::file_exists(scratch.path("other.log")));
}

// A log that cannot be opened refuses the run; one that cannot be written is said once, and
// changes no status; --info keeps none.
TEST_F(PipelineTest, ALogThatCannotBeOpenedOrWritten) {
  write("in/a.pkt", good);
  write("in/b.pkt", good);
  scratch.make_dir("out");
  RunResult r = run_morva({"in/*.pkt", "out", "1", "2", "--log=missing/morva.log"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out, "Can't open log file missing/morva.log: No such file or directory\n");
  EXPECT_EQ(list_dir(scratch.path("out")), "");
  r = run_morva({"in/*.pkt", "out", "1", "2", "--log", "/dev/full"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner_text() + "Can't write log file /dev/full: No space left on device\n");
  EXPECT_EQ(list_dir(scratch.path("out")), "a.pkt b.pkt");
  r = run_morva({"--info", "in/a.pkt", "--log=morva.log"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out, "Option --log=morva.log does not apply to --info.\n");
  // The filter logs its lines too.
  RunSettings settings;
  settings.stdin_path = scratch.path("in/a.pkt");
  settings.stdout_path = scratch.path("b.out");
  r = run_morva({"-", "-", "1", "2", "-q", "--log=filter.log"}, settings);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string log = unstamped(test_support::without_run_time(read("filter.log")));
  EXPECT_NE(log.find("Converts from file \"-\" to file \"-\"\n"), std::string::npos) << log;
  EXPECT_EQ(log.rfind("Done: 1 converted, 0 moved to bad, 0 failed, 0 messages left unchanged\n"),
            log.size() - 71);
}

// Standard output that is closed or cannot be written fails the filter, with a line of its own.
TEST_F(PipelineTest, TheFiltersOutputThatCannotBeWrittenFailsIt) {
  write("a.pkt", good);
  RunSettings settings;
  settings.stdin_path = scratch.path("a.pkt");
  settings.close_stdout = true;
  RunResult r = run_morva({"-", "-", "1", "2", "-q"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Converts from file \"-\" to file \"-\"\nPKT-file created at node : 201/14\n"
            "Can't write standard output: Bad file descriptor\n");
  EXPECT_EQ(list_dir(scratch.dir()), "a.pkt");
  settings.close_stdout = false;
  settings.stdout_path = "/dev/full";
  r = run_morva({"-", "-", "1", "2", "-q"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Can't write standard output: No space left on device\n"), std::string::npos)
      << r.err;
}

// A packet larger than the filter holds in memory goes through a temporary file, and comes out
// as its conversion from a file does.
TEST_F(PipelineTest, TheFilterHoldsALargePacketInATemporaryFile) {
  std::string large = header;
  const std::string one = message("R\x84ksm\x94rg", std::string(60000, 'x') + "\x84\r");
  while (large.size() < (12u << 20)) large += one;
  write("in/a.pkt", large + packet_end());
  scratch.make_dir("out");
  ASSERT_EQ(run_morva({"in/*.pkt", "out", "1", "2", "-q"}).status, 0);
  scratch.make_dir("tmp");
  RunSettings settings;
  settings.stdin_path = scratch.path("in/a.pkt");
  settings.stdout_path = scratch.path("b.pkt");
  settings.env = {"TMPDIR=" + scratch.path("tmp")};
  const RunResult r = run_morva({"-", "-", "1", "2", "-q"}, settings);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(first_difference(read("b.pkt"), read("out/a.pkt")), "");
  EXPECT_EQ(list_dir(scratch.path("tmp")), "") << "the temporary file has no name";
}

// A large packet's output gets its blocks before it is written: it holds what was converted,
// whether the conversion is shorter than the blocks it got (into Latin-1) or longer (into UTF-8,
// each national letter two bytes), and keeps no block beyond its bytes.
TEST_F(PipelineTest, ALargeOutputIsItsBytesAlone) {
  std::string in = header;
  std::string latin1 = header;
  std::string utf8 = header;
  std::string text;
  std::string latin1_text;
  std::string utf8_text;
  for (int line = 0; text.size() < 4000; ++line) {
    const std::string number = " " + std::to_string(line) + "\r";
    text += "R\x84ksm\x94rg" + number;
    latin1_text += "R\xE4ksm\xF6rg" + number;
    utf8_text += "R\xC3\xA4ksm\xC3\xB6rg" + number;
  }
  while (in.size() < (6u << 20)) {
    in += message("s", text);
    latin1 += message("s", latin1_text);
    utf8 += message("s", utf8_text);
  }
  write("in/a.pkt", in + packet_end());
  for (const auto& [set, want] :
       {std::pair{"2", latin1 + converted_end()}, std::pair{"11", utf8 + converted_end()}}) {
    SCOPED_TRACE(set);
    scratch.make_dir(std::string("out") + set);
    const std::string out = std::string("out") + set + "/a.pkt";
    ASSERT_EQ(run_morva({"in/*.pkt", std::string("out") + set, "1", set, "-q"}).status, 0);
    EXPECT_EQ(first_difference(read(out), want), "");
    struct stat st;
    ASSERT_EQ(stat(scratch.path(out).c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, st.st_size + (256 << 10)) << "no blocks kept beyond the bytes";
  }
}

// Temporary files of runs whose process is gone are removed at the start, each with its line,
// by a run that is not refused; those of a process that is alive, names that no run makes, and
// every other file, stay.
TEST_F(PipelineTest, TheTemporaryFilesOfStoppedRunsAreRemoved) {
  write("in/a.pkt", good);
  const std::string alive = ".morva-tmp-" + std::to_string(getpid()) + "-3";
  for (const std::string& name :
       {std::string(".morva-tmp-999999999-1"), std::string(".morva-tmp-999999998-12"), alive,
        std::string(".morva-tmp-x-1"), std::string(".morva-tmp-0999998-0"),
        std::string(".morva-tmp-999999997-01"), std::string("other")})
    write("out/" + name, "left");
  const std::string removes =
      "Removes \"out/.morva-tmp-999999998-12\": left by a run that was stopped\n"
      "Removes \"out/.morva-tmp-999999999-1\": left by a run that was stopped\n"
      "Removing character set kludge\n";
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"in/*.pkt", "out", "1", "99"},
        {"in/*.pkt", "out", "1", "2", "--ibmpc=x"},
        {"in/*.pkt", "out", "1", "2", "--bad=missing"},
        {"in", "out", "1", "2"}}) {
    RunResult r = run_morva(refused);
    EXPECT_EQ(r.status, 9) << refused[2];
    EXPECT_EQ(r.out.find("Removes"), std::string::npos) << r.out;
    EXPECT_EQ(test_support::Scratch::split(list_dir(scratch.path("out"))).size(), 7u);
  }
  RunResult r = run_morva({"in/*.pkt", "out", "1", "2", "-n"});
  EXPECT_EQ(r.out.rfind(removes, 0), 0u) << r.out;
  EXPECT_EQ(test_support::Scratch::split(list_dir(scratch.path("out"))).size(), 7u);
  r = run_morva({"in/*.pkt", "out", "1", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind(removes, 0), 0u) << r.out;
  std::vector<std::string> left = {
      alive, ".morva-tmp-0999998-0", ".morva-tmp-999999997-01", ".morva-tmp-x-1", "a.pkt", "other"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(test_support::Scratch::split(list_dir(scratch.path("out"))), left);
}

// On a terminal a long run keeps a progress line at the foot of the error stream, and erases it:
// what stays is the console of a run without one. Without a terminal there is none.
TEST_F(PipelineTest, AProgressLineOnATerminal) {
  const std::string script = test_support::find_program("script");
  if (script.empty()) GTEST_SKIP() << "script(1) is not installed";
  constexpr int packets = 6000;
  for (int i = 0; i < packets; ++i) write("in/" + std::to_string(100000 + i) + ".pkt", good);
  scratch.make_dir("out");
  // Held for a second and more after it has begun, so that the run is long enough on any
  // machine.
  const std::string command = std::string("'") + MORVA_EXE +
                              "' 'in/*.pkt' out 1 2 -j2 & p=$!; sleep 0.05; kill -STOP $p; "
                              "sleep 1.2; kill -CONT $p; wait $p";
  RunSettings settings;
  settings.cwd = scratch.dir();
  settings.keep_environment = true;
  const RunResult shown =
      test_support::run_program(script, {"-q", "-e", "-c", command, "/dev/null"}, settings);
  EXPECT_EQ(shown.status, 0) << shown.err;
  std::string screen = std::regex_replace(shown.out, std::regex("\r\n"), "\n");
  EXPECT_NE(screen.find(" packets, "), std::string::npos) << "no progress line";
  EXPECT_NE(screen.find("\r\x1b[K"), std::string::npos) << "never erased";
  std::smatch progress;
  ASSERT_TRUE(std::regex_search(screen, progress,
                                std::regex("\r([0-9]+)/6000 packets, [0-9.]+/[0-9.]+ MiB, "
                                           "[0-9]+ s\x1b\\[K")));
  screen = std::regex_replace(screen, std::regex("\r[^\r\n]*\x1b\\[K"), "");
  // Without a terminal, the same console and no progress.
  settings.keep_environment = false;
  RunSettings merged;
  merged.merge_streams = true;
  const RunResult plain = run_morva({"in/*.pkt", "out", "1", "2", "-j2"}, merged);
  EXPECT_EQ(plain.out.find("\x1b[K"), std::string::npos);
  EXPECT_EQ(test_support::without_run_time(screen), plain.out);

  // In a terminal of 32 columns the line is cut to 31, so that it never wraps.
  settings.keep_environment = true;
  const RunResult narrow = test_support::run_program(
      script, {"-q", "-e", "-c", "stty cols 32; rm -f out/*; " + command, "/dev/null"}, settings);
  EXPECT_EQ(narrow.status, 0) << narrow.err;
  const std::string narrow_screen = narrow.out;
  std::size_t drawn = 0;
  const std::regex drawing("\r([^\r\n\x1b]+)\x1b\\[K");
  for (std::sregex_iterator it(narrow_screen.begin(), narrow_screen.end(), drawing), end; it != end;
       ++it, ++drawn)
    EXPECT_EQ((*it)[1].length(), 31u) << (*it)[1];
  EXPECT_GT(drawn, 0u) << narrow_screen;
}

}  // namespace
}  // namespace morva
