#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/packet_builder.h"
#include "support/runner.h"
#include "support/sample_packets.h"
#include "support/scratch.h"

namespace morva {
namespace {

using testing::converted_end;
using testing::message;
using testing::packet_end;
using testing::packet_header;
using testing::read_file;
using testing::RunResult;

const std::string banner =
    "\n\nMORVA - Packet translator version 3.1\n"
    "Converts the character sets of FidoNet type 2 packets\n"
    "Sets: 0 Swedish, 1 CP437, 2 Latin-1, 3 Mac, 4 French, 5 German, 6 British, "
    "7 Norwegian/Danish, 8 Italian, 9 Spanish, 10 Japanese, -1 ASCII\n\n";
const std::string plain_settings =
    "Removing character set kludge\nLeaving LF:s unchanged\nLeaving SoftCR:s unchanged\n";
const std::string time_line = "Execution time 0 seconds\n";

class CliTest : public ::testing::Test {
 protected:
  RunResult run_morva(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    testing::RunSettings settings;
    settings.cwd = scratch.dir();
    settings.env = std::move(env);
    return testing::run_program(MORVA_EXE, args, settings);
  }
  void write_file(const std::string& relative, const std::string& bytes) {
    scratch.write(relative, bytes);
  }
  std::string read(const std::string& relative) { return read_file(scratch.path(relative)); }

  testing::Scratch scratch;
};

const std::string header = packet_header(201, 14);
const std::string small_packet = header + message("R\x84ksm\x94rg", "Hej\r") + packet_end();
const std::string small_converted = header + message("R\xE4ksm\xF6rg", "Hej\r") + converted_end();

TEST_F(CliTest, TooFewArgumentsShowTheUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"in/*.pkt", "out", "1"}, {"-k", "-l", "-s"}}) {
    const RunResult r = run_morva(args);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.out, "Syntax : MORVA infile outfile fromcharset tocharset\n");
  }
}

TEST_F(CliTest, ConvertsTheSubject) {
  write_file("in/a.pkt", small_packet);
  scratch.make_dir("out");
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.out, plain_settings +
                       "Translation from character set 1 to character set 2\n"
                       "Input files in  : in/\n"
                       "Output files in : out/\n"
                       "Files = 1\n"
                       "Converts from file \"in/a.pkt\" to file \"out/a.pkt\"\n"
                       "PKT-file created at node : 201/14\n" +
                       time_line);
  EXPECT_EQ(read("out/a.pkt"), small_converted);
}

TEST_F(CliTest, OptionsFromTheCommandLineAndTheEnvironment) {
  const struct {
    std::vector<std::string> options;
    std::string env;
    std::string settings;
  } cases[] = {
      {{"-k"},
       "",
       "Replacing character set kludge\nLeaving LF:s unchanged\nLeaving SoftCR:s unchanged\n"},
      {{"-Keep", "-list"},
       "",
       "Replacing character set kludge\nRemoving LF\nLeaving SoftCR:s unchanged\n"},
      {{"-nosoft"}, "", "Removing character set kludge\nLeaving LF:s unchanged\nRemoving SoftCR\n"},
      {{"-N", "-NOL", "-X"}, "", plain_settings},
      {{},
       "MORVA=-NOLF",
       "Removing character set kludge\nRemoving LF\nLeaving SoftCR:s unchanged\n"},
      {{}, "MORVA=-nolf -L", plain_settings},
      {{},
       "MORVA=X-NOSOFTY",
       "Removing character set kludge\nLeaving LF:s unchanged\nRemoving SoftCR\n"},
      {{"-s"},
       "MORVA=-NOLF-KLUDGE",
       "Replacing character set kludge\nRemoving LF\nRemoving SoftCR\n"},
      {{}, "MORVAX=-NOLF", plain_settings},
  };
  scratch.make_dir("in");
  scratch.make_dir("out");
  for (const auto& c : cases) {
    std::vector<std::string> args = {"in/*.pkt", "out", "1", "2"};
    args.insert(args.begin() + 1, c.options.begin(), c.options.end());
    const RunResult r = run_morva(
        args, c.env.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.env});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, c.settings.size()), c.settings) << c.env;
  }
}

TEST_F(CliTest, SetNumbers) {
  const struct {
    std::string from;
    std::string to;
    std::string verdict;  // the line after the settings
  } cases[] = {
      {"ABC", "2", "Translation from character set 0 to character set 2\n"},
      {"7X", "+7", "Translation from character set 7 to character set 7\n"},
      {" \t7", "-1", "Translation from character set 7 to character set -1\n"},
      {"1", " -1", "Translation from character set 1 to character set -1\n"},
      {"11", "2", "Illegal from character set.\n"},
      {"-1", "2", "Illegal from character set.\n"},
      {"1", "11", "Illegal to character set.\n"},
      {"1", "-2", "Illegal to character set.\n"},
      {"65535", "2", "Illegal from character set.\n"},
      {"4294967297", "2", "Illegal from character set.\n"},
      {"1", "65535", "Illegal to character set.\n"},
      {"99", "-99", "Illegal from character set.\n"},
  };
  scratch.make_dir("in");
  for (const auto& c : cases) {
    const RunResult r = run_morva({"in/*.pkt", "out", c.from, c.to});
    const bool refused = c.verdict[0] == 'I';
    EXPECT_EQ(r.status, refused ? 9 : 0) << c.from << " " << c.to;
    EXPECT_EQ(r.out.substr(0, plain_settings.size() + c.verdict.size()), plain_settings + c.verdict)
        << c.from << " " << c.to;
    if (refused) {
      EXPECT_EQ(r.out, plain_settings + c.verdict);
    }
  }
}

TEST_F(CliTest, AMissingSetNumberReadsAsZero) {
  write_file("IN/a.pkt", small_packet);
  scratch.make_dir("OUT");
  const RunResult r = run_morva({"IN/*.pkt", "OUT", "1", "-K"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Translation from character set 1 to character set 0\n"), std::string::npos);
  EXPECT_EQ(read("OUT/a.pkt"), header +
                                   message("R{ksm|rg",
                                           "\x01"
                                           "CHRS: SWEDISH 1\r\x01"
                                           "TQ: 3.1\rHej\r") +
                                   converted_end());
}

TEST_F(CliTest, AMissingOutputDirectoryIsRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in/*.pkt", "-k", "-l", "-s"}, {"in/*.pkt", "", "1", "2"}}) {
    const RunResult r = run_morva(args);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out.substr(r.out.size() - 26), "Missing output directory.\n");
    EXPECT_EQ(r.out.find("Translation"), std::string::npos);
  }
}

TEST_F(CliTest, DirectoriesFromTheArguments) {
  write_file("in/a.pkt", small_packet);
  scratch.make_dir("out");
  const RunResult r = run_morva({"in\\*.PKT", "out\\", "1", "2"});
  EXPECT_NE(r.out.find("Input files in  : in/\nOutput files in : out/\n"), std::string::npos);
  EXPECT_EQ(read("out/a.pkt"), small_converted);
  // Without a directory part the files are taken from the working directory by their bare names.
  write_file("b.pkt", small_packet);
  const RunResult bare = run_morva({"*.pkt", "out", "1", "2"});
  EXPECT_NE(bare.out.find("Input files in  : \n"), std::string::npos);
  EXPECT_NE(bare.out.find("Converts from file \"b.pkt\" to file \"out/b.pkt\"\n"),
            std::string::npos);
  EXPECT_EQ(read("out/b.pkt"), small_converted);
}

TEST_F(CliTest, ListsOnlyVisibleRegularFilesInByteOrder) {
  for (const char* name : {"b.pkt", "B.pkt", "a b.pkt", ".hidden.pkt", "\xE4.pkt", "x.txt"})
    write_file(std::string("in/") + name, small_packet);
  scratch.make_dir("in/dir.pkt");
  mkfifo(scratch.path("in/fifo.pkt").c_str(), 0666);
  scratch.make_dir("out");
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"});
  EXPECT_EQ(r.status, 0);
  const std::string converts = "PKT-file created at node : 201/14\n";
  EXPECT_NE(r.out.find("Files = 4\n"
                       "Converts from file \"in/B.pkt\" to file \"out/B.pkt\"\n" +
                       converts + "Converts from file \"in/a b.pkt\" to file \"out/a b.pkt\"\n" +
                       converts + "Converts from file \"in/b.pkt\" to file \"out/b.pkt\"\n" +
                       converts + "Converts from file \"in/\xE4.pkt\" to file \"out/\xE4.pkt\"\n" +
                       converts + time_line),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read("out/a b.pkt"), small_converted);
  EXPECT_EQ(testing::list_dir(scratch.path("out")), "B.pkt a b.pkt b.pkt \xE4.pkt");
}

TEST_F(CliTest, NoMatchAndAFailingDirectory) {
  scratch.make_dir("in");
  RunResult r = run_morva({"in/*.pkt", "out", "1", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, plain_settings +
                       "Translation from character set 1 to character set 2\n"
                       "Input files in  : in/\nOutput files in : out/\nFiles = 0\n" +
                       time_line);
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
  const RunResult r =
      run_morva({"one/b.pkt", "one/a.pkt", "two/*.pkt", "one/b.pkt", "out", "1", "2", "-k"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(r.out.find("Translation")),
            "Translation from character set 1 to character set 2\n"
            "Input files in  : one/\nInput files in  : two/\nOutput files in : out/\n"
            "Files = 4\n"
            "Converts from file \"one/b.pkt\" to file \"out/b.pkt\"\n"
            "PKT-file created at node : 201/14\n"
            "Converts from file \"one/a.pkt\" to file \"out/a.pkt\"\n"
            "PKT-file created at node : 201/14\n"
            "Skips file \"two/a.pkt\": output path already written\n"
            "Skips file \"one/b.pkt\": output path already written\n" +
                time_line);
}

TEST_F(CliTest, ConvertsTheShippedSamples) {
  for (const testing::SamplePacket& p : testing::sample_packets()) {
    EXPECT_EQ(read_file(std::string(MORVA_SOURCE_DIR) + "/examples/" + p.name), p.bytes)
        << "examples/" << p.name << " differs from what make_examples writes";
    write_file("in/" + p.name, p.bytes);
  }
  scratch.make_dir("out");
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2", "-k"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, banner);
  const std::string netmail = read("out/netmail.pkt");
  EXPECT_NE(netmail.find("M\xF6te p\xE5 fredag"), std::string::npos);
  EXPECT_NE(netmail.find("\x01"
                         "CHRS: LATIN-1 2\r\x01"
                         "TQ: 3.1\r\x01"
                         "MSGID"),
            std::string::npos);
  EXPECT_EQ(netmail.find("IBMPC"), std::string::npos);
  const std::string echomail = read("out/echomail.pkt");
  EXPECT_NE(echomail.find("AREA:NORDIC.CHAT\r\x01"
                          "CHRS: LATIN-1 2\r\x01"
                          "TQ: 3.1\r\x01"),
            std::string::npos);
  EXPECT_NE(echomail.find("AREA:NORDIC.CHAT\r\x01"
                          "CHRS: LATIN-1 2\r\x01"
                          "TQ: 3.1\r\n\x01"
                          "MSGID"),
            std::string::npos);
  EXPECT_NE(echomail.find("Tr\xE8s bien, \xE0 bient\xF4t au caf\xE9!\x8D\r\n"), std::string::npos);
}

}  // namespace
}  // namespace morva
