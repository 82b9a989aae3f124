// Faults from outside: a full disk, a killed run, outputs that are inputs, files that change
// under the run, closed streams, small limits, odd names and owners. Whatever happens, no input
// and no earlier output is damaged, and the exit status tells what was not converted.
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/packet_builder.h"
#include "support/runner.h"
#include "support/scratch.h"

namespace morva {
namespace {

using test_support::converted_end;
using test_support::file_exists;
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

constexpr int nobody = 65534;

struct Packet {
  std::string bytes;      // in code page 437
  std::string converted;  // from set 1 to set 2, no options
};

// A packet with messages of about 4 KB, `size` bytes in all.
Packet make_packet(std::size_t size, char tag) {
  std::string text;
  std::string converted_text;
  for (int line = 0; text.size() < 4000; ++line) {
    text += "Hej ";
    text += tag;
    text += " r\x84ksm\x94rg p\x86 rad " + std::to_string(line) + "\r";
    converted_text += "Hej ";
    converted_text += tag;
    converted_text += " r\xE4ksm\xF6rg p\xE5 rad " + std::to_string(line) + "\r";
  }
  Packet p{packet_header(201, 14), packet_header(201, 14)};
  while (p.bytes.size() < size) {
    p.bytes += message("\x84mne", text);
    p.converted += message("\xE4mne", converted_text);
  }
  p.bytes += packet_end();
  p.converted += converted_end();
  return p;
}

int temporary_files(const std::string& dir) {
  int count = 0;
  for (const std::string& name : test_support::Scratch::split(list_dir(dir)))
    if (name.rfind(".morva-tmp-", 0) == 0) ++count;
  return count;
}

class FaultTest : public ::testing::Test {
 protected:
  // Runs morva, or `program` (which runs morva) where given.
  RunResult run_morva(const std::vector<std::string>& args, RunSettings settings = {},
                      const std::string& program = "") {
    settings.cwd = scratch.dir();
    return test_support::run_program(program.empty() ? program_ : program, args, settings);
  }
  std::string path(const std::string& relative) const { return scratch.path(relative); }
  std::string read(const std::string& relative) const { return read_file(path(relative)); }

  // Runs as an ordinary user where the tests run as root, so that permissions count. That user
  // may not reach the build tree (under a private home folder, say): it runs a copy of morva in
  // the scratch folder, which is made its own.
  RunSettings as_user() {
    RunSettings settings;
    if (geteuid() == 0) {
      settings.uid = nobody;
      program_ = test_support::copy_program(MORVA_EXE, scratch.dir());
      chmod(scratch.dir().c_str(), 0755);
      nftw(
          scratch.dir().c_str(),
          [](const char* p, const struct stat*, int, struct FTW*) {
            return lchown(p, nobody, nobody);
          },
          16, FTW_PHYS);
    }
    return settings;
  }

  test_support::Scratch scratch;
  std::string program_ = MORVA_EXE;
};

TEST_F(FaultTest, AFullDiskLeavesEveryOutputWholeOrAsItWas) {
  const std::map<std::string, Packet> packets = {
      {"a.pkt", make_packet(10000, 'a')},   {"b.pkt", make_packet(200000, 'b')},
      {"c.pkt", make_packet(20000, 'c')},   {"d.pkt", make_packet(500000, 'd')},
      {"e.pkt", make_packet(6 << 20, 'e')},  // large enough to have its blocks reserved
  };
  for (const auto& [name, packet] : packets) scratch.write("in/" + name, packet.bytes);
  scratch.write("out/b.pkt", "earlier b");
  scratch.write("out/c.pkt", "earlier c");
  RunSettings settings;
  settings.file_size_limit = 64 * 1024;
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Can't write file out/b.pkt: File too large\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Can't write file out/d.pkt: File too large\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Can't write file out/e.pkt: File too large\n"), std::string::npos) << r.err;
  EXPECT_EQ(first_difference(read("out/a.pkt"), packets.at("a.pkt").converted), "");
  EXPECT_EQ(read("out/b.pkt"), "earlier b");
  EXPECT_EQ(first_difference(read("out/c.pkt"), packets.at("c.pkt").converted), "");
  EXPECT_FALSE(file_exists(path("out/d.pkt")));
  EXPECT_EQ(list_dir(path("out")), "a.pkt b.pkt c.pkt");  // no temporary file left
  for (const auto& [name, packet] : packets)
    EXPECT_EQ(first_difference(read("in/" + name), packet.bytes), "") << name;
}

TEST_F(FaultTest, AKilledRunLeavesNoPartPacket) {
  const Packet packet = make_packet(1 << 20, 'k');
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    names.push_back("p" + std::to_string(100 + i) + ".pkt");
    scratch.write("in/" + names.back(), packet.bytes);
  }
  for (int jobs : {1, 4})
    for (int delay_ms : {2, 10, 30, 60, 120, 250}) {
      const std::string out = "out" + std::to_string(jobs) + "-" + std::to_string(delay_ms);
      scratch.make_dir(out);
      for (std::size_t i = 0; i < names.size(); i += 3)
        scratch.write(out + "/" + names[i], "earlier");
      RunSettings settings;
      settings.kill_after_ms = delay_ms;
      run_morva({"in/*.pkt", out, "1", "2", "-j" + std::to_string(jobs)}, settings);
      // New outputs are unnamed until complete; a replacement has a temporary name, one at a time
      // for each worker.
      EXPECT_LE(temporary_files(path(out)), jobs) << "after " << delay_ms << " ms";
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string output = out + "/" + names[i];
        const std::string before = i % 3 == 0 ? "earlier" : "";
        if (!file_exists(path(output))) {
          EXPECT_EQ(before, "") << output << " vanished";
          continue;
        }
        const std::string now = read(output);
        EXPECT_TRUE(now == packet.converted || (now == before && !before.empty()))
            << output << " after " << delay_ms << " ms holds " << now.size() << " bytes";
      }
    }
}

TEST_F(FaultTest, AnOutputThatIsItsOwnInput) {
  const Packet good = make_packet(9000, 'g');
  const std::string short_header = packet_header(201, 14).substr(0, 30);
  const std::string type3 = packet_header(201, 14, 3) + packet_end();
  const struct {
    const char* name;
    const char* out;      // how the output folder is spelled
    const char* prepare;  // "link": out is a link to in; "hard": out holds hard links of in
  } cases[] = {{"dot", "./in/", ""},
               {"slashes", "in//", ""},
               {"link", "linked", "link"},
               {"hard", "hard", "hard"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch.write("in/good.pkt", good.bytes);
    scratch.write("in/short.pkt", short_header);
    scratch.write("in/type3.pkt", type3);
    scratch.write("in/unreadable.pkt", good.bytes);
    if (std::string(c.prepare) == "link") symlink("in", path("linked").c_str());
    if (std::string(c.prepare) == "hard") {
      scratch.make_dir("hard");
      for (const char* n : {"good.pkt", "short.pkt", "type3.pkt", "unreadable.pkt"})
        link(path(std::string("in/") + n).c_str(), path(std::string("hard/") + n).c_str());
    }
    RunSettings settings = as_user();
    chmod(path("in/unreadable.pkt").c_str(), 0200);  // may be written, not read
    const RunResult r = run_morva({"in/*.pkt", c.out, "1", "2"}, settings);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't open file in/unreadable.pkt for reading: Permission denied\n"),
              std::string::npos)
        << r.err;
    const std::string out = c.out;
    chmod(path("in/unreadable.pkt").c_str(), 0644);  // for this test to read it back
    EXPECT_EQ(first_difference(read(out + "/good.pkt"), good.converted), "");
    EXPECT_EQ(read(out + "/short.pkt"), short_header);
    EXPECT_EQ(read(out + "/type3.pkt"), type3);
    EXPECT_EQ(first_difference(read(out + "/unreadable.pkt"), good.bytes), "");
    // Through a hard link only the output name is replaced; the input keeps the original.
    EXPECT_EQ(first_difference(read("in/good.pkt"),
                               std::string(c.prepare) == "hard" ? good.bytes : good.converted),
              "");
    EXPECT_EQ(list_dir(path("in")), "good.pkt short.pkt type3.pkt unreadable.pkt");
    unlink(path("linked").c_str());
  }
}

TEST_F(FaultTest, OnlyRegularFilesAreOpened) {
  const Packet good = make_packet(5000, 'r');
  scratch.write("in/a.pkt", good.bytes);
  scratch.make_dir("in/dir.pkt");
  mkfifo(path("in/fifo.pkt").c_str(), 0666);  // opening it would wait for ever
  scratch.make_dir("out");
  RunSettings settings;
  settings.kill_after_ms = 20000;
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"}, settings);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Files = 1\n"), std::string::npos);
  EXPECT_EQ(list_dir(path("out")), "a.pkt");
}

// Whether process `pid` holds `file` open.
bool holds_open(int pid, const std::string& file) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : test_support::Scratch::split(list_dir(fds))) {
    char target[4096];
    const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == file) return true;
  }
  return false;
}

// Waits, for 20 s at the most, until the process `pid` has `file` open.
void wait_until_open(int pid, const std::string& file) {
  for (int i = 0; i < 400000 && !holds_open(pid, file); ++i) {
    const timespec pause{0, 50000};
    nanosleep(&pause, nullptr);
  }
}

// Holds the child once it has `file` open, does `change` and lets it go on.
std::function<void(int)> while_open(const std::string& file, std::function<void()> change) {
  return [file, change](int pid) {
    wait_until_open(pid, file);
    kill(pid, SIGSTOP);
    change();
    kill(pid, SIGCONT);
  };
}

// Holds the child once its first output shows in `dir`, does `change` and lets it go on.
std::function<void(int)> when_writing(const std::string& dir, std::function<void()> change) {
  return [dir, change](int pid) {
    for (int i = 0; i < 200000; ++i) {
      const std::string names = list_dir(dir);
      if (!names.empty()) {
        kill(pid, SIGSTOP);
        change();
        kill(pid, SIGCONT);
        return;
      }
      const timespec pause{0, 50000};
      nanosleep(&pause, nullptr);
    }
  };
}

TEST_F(FaultTest, FilesThatChangeAfterTheListing) {
  const Packet big = make_packet(32 << 20, 'x');
  const Packet small = make_packet(5000, 'y');
  scratch.write("in/a.pkt", big.bytes);
  scratch.write("in/b.pkt", small.bytes);
  scratch.write("in/c.pkt", small.bytes);
  scratch.write("in/d.pkt", small.bytes);
  scratch.write("out/b.pkt", "earlier");
  scratch.write("other", small.bytes);
  scratch.write("out/z.pkt", "later");  // the first file in the output folder is in place
  RunSettings settings;
  const std::string in = path("in");
  // While a.pkt is converted: b goes, c is another file, d a FIFO, which must not hold the run.
  settings.while_running = while_open(in + "/a.pkt", [in] {
    unlink((in + "/b.pkt").c_str());
    rename((in + "/../other").c_str(), (in + "/c.pkt").c_str());
    unlink((in + "/d.pkt").c_str());
    mkfifo((in + "/d.pkt").c_str(), 0666);
  });
  settings.kill_after_ms = 20000;
  // One worker: the files after a.pkt are reached only once it is done.
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2", "-j1"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Can't"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Skips file \"in/b.pkt\": changed since it was listed\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Skips file \"in/c.pkt\": changed since it was listed\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Skips file \"in/d.pkt\": changed since it was listed\n"),
            std::string::npos);
  EXPECT_EQ(first_difference(read("out/a.pkt"), big.converted), "");
  EXPECT_EQ(read("out/b.pkt"), "earlier");  // nothing is written where nothing was converted
  EXPECT_EQ(list_dir(path("out")), "a.pkt b.pkt z.pkt");
}

TEST_F(FaultTest, APacketRenamedOverWhileItIsConvertedInPlaceIsLeftAlone) {
  const Packet big = make_packet(32 << 20, 'x');
  const Packet newer = make_packet(5000, 'n');
  scratch.write("in/a.pkt", big.bytes);
  scratch.write("newer", newer.bytes);
  RunSettings settings;
  const std::string in = path("in");
  // A mailer puts a new packet in place by a rename while the old one is converted.
  settings.while_running = while_open(
      in + "/a.pkt", [in] { rename((in + "/../newer").c_str(), (in + "/a.pkt").c_str()); });
  settings.kill_after_ms = 20000;
  const RunResult r = run_morva({"in/*.pkt", "in", "1", "2"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(r.out.find("Files")),
            "Files = 1\nSkips file \"in/a.pkt\": replaced while it was converted\n" +
                r.out.substr(r.out.find("Execution time")))
      << r.out;
  EXPECT_EQ(r.err.find("Can't"), std::string::npos) << r.err;
  EXPECT_EQ(first_difference(read("in/a.pkt"), newer.bytes), "") << "the new packet is kept";
  EXPECT_EQ(list_dir(path("in")), "a.pkt");
}

// A bad packet is moved aside only where its name still names the file that was read: a good
// packet renamed over it meanwhile stays, and is not moved unread.
TEST_F(FaultTest, ABadPacketRenamedOverWhileItIsReadIsNotMoved) {
  const Packet big = make_packet(32 << 20, 'x');
  MessageFields wrong;
  wrong.type = 3;
  const std::string bad =
      big.bytes.substr(0, big.bytes.size() - 2) + message_bytes(wrong) + packet_end();
  const Packet newer = make_packet(5000, 'n');
  scratch.write("in/a.pkt", bad);
  scratch.write("newer", newer.bytes);
  scratch.make_dir("bad");
  RunSettings settings;
  const std::string in = path("in");
  settings.while_running = while_open(
      in + "/a.pkt", [in] { rename((in + "/../newer").c_str(), (in + "/a.pkt").c_str()); });
  settings.kill_after_ms = 20000;
  const RunResult r = run_morva({"in/*.pkt", "in", "1", "2", "--bad=bad"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Skips file \"in/a.pkt\": replaced while it was converted\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(first_difference(read("in/a.pkt"), newer.bytes), "") << "the new packet is kept";
  EXPECT_EQ(list_dir(path("bad")), "");
}

TEST_F(FaultTest, OutputsThatCannotBeMadeTouchNothing) {
  const Packet good = make_packet(5000, 'w');
  scratch.write("in/a.pkt", good.bytes);
  scratch.write("in/b.pkt", good.bytes);
  scratch.make_dir("dirs/a.pkt");
  scratch.write("readonly/b.pkt", "earlier");
  scratch.write("lockedfile/b.pkt", "earlier");
  RunSettings settings = as_user();
  chmod(path("readonly").c_str(), 0555);
  chmod(path("lockedfile/b.pkt").c_str(), 0444);
  // A folder that is missing or may not be written is refused before anything is listed.
  for (const auto& [out, reason] : {std::pair{"missing", "No such file or directory"},
                                    std::pair{"readonly", "Permission denied"}}) {
    const RunResult r = run_morva({"in/*.pkt", out, "1", "2"}, settings);
    EXPECT_EQ(r.status, 9) << out;
    EXPECT_NE(r.out.find(std::string("Can't use output directory ") + out + "/: " + reason + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Files ="), std::string::npos);
  }
  EXPECT_EQ(read("readonly/b.pkt"), "earlier");
  // A folder or a locked file at an output path fails that packet alone.
  const struct {
    const char* out;
    const char* a_reason;
    const char* b_reason;
  } cases[] = {
      {"dirs", "Is a directory", nullptr},
      {"lockedfile", nullptr, "Permission denied"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_morva({"in/*.pkt", c.out, "1", "2"}, settings);
    EXPECT_EQ(r.status, 1) << c.out;
    for (const auto& [name, reason] :
         {std::pair{"a.pkt", c.a_reason}, std::pair{"b.pkt", c.b_reason}}) {
      const std::string line =
          std::string("Can't open file ") + c.out + "/" + name + " for writing: ";
      if (reason != nullptr) {
        EXPECT_NE(r.err.find(line + reason + "\n"), std::string::npos) << c.out << "\n" << r.err;
      } else {
        EXPECT_EQ(r.err.find(line), std::string::npos) << c.out << "\n" << r.err;
      }
    }
  }
  EXPECT_EQ(read("lockedfile/b.pkt"), "earlier");
  EXPECT_EQ(first_difference(read("in/a.pkt"), good.bytes), "");
}

TEST_F(FaultTest, ClosedStandardStreamsNeverReachAPacket) {
  const Packet good = make_packet(5000, 's');
  for (bool close_stdout : {true, false}) {
    SCOPED_TRACE(close_stdout ? "standard output closed" : "error stream closed");
    scratch.write("in/a.pkt", good.bytes);
    scratch.write("in/b.pkt", make_packet(5000, 'b').bytes);
    chmod(path("in/b.pkt").c_str(), 0200);  // its error line would land in a packet
    RunSettings settings = as_user();
    chmod(path("in/b.pkt").c_str(), 0200);
    settings.close_stdout = close_stdout;
    settings.close_stderr = !close_stdout;
    const RunResult r = run_morva({"in/*.pkt", "in", "1", "2"}, settings);
    EXPECT_EQ(r.status, 1);  // b.pkt could not be read
    EXPECT_EQ(first_difference(read("in/a.pkt"), good.converted), "");
    chmod(path("in/b.pkt").c_str(), 0644);
    EXPECT_EQ(first_difference(read("in/b.pkt"), make_packet(5000, 'b').bytes), "");
    EXPECT_EQ(list_dir(path("in")), "a.pkt b.pkt");
  }
}

TEST_F(FaultTest, AnInputIsNeverOverwrittenBeforeItIsRead) {
  const Packet a = make_packet(5000, 'a');
  const Packet b = make_packet(5000, 'b');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"A/x.pkt", "B/x.pkt", "B", "1", "2"},
        {"A/*.pkt", "B/*.pkt", "B", "1", "2"},
        {"A/x.pkt", "./B//x.pkt", "B", "1", "2"}}) {
    scratch.write("A/x.pkt", a.bytes);
    scratch.write("B/x.pkt", b.bytes);
    const RunResult r = run_morva(args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_NE(r.out.find("Files = 2\nSkips file \"A/x.pkt\": its output path is the input file \"" +
                         args[1].substr(0, args[1].size() - 5) + "x.pkt\"\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(first_difference(read("A/x.pkt"), a.bytes), "");
    EXPECT_EQ(first_difference(read("B/x.pkt"), b.converted), "") << "B's own messages are kept";
  }
  // A name given twice is its own input: converted once in place, then skipped.
  scratch.write("in/x.pkt", a.bytes);
  const RunResult twice = run_morva({"in/x.pkt", "in/x.pkt", "in", "1", "2"});
  EXPECT_EQ(twice.status, 0);
  EXPECT_NE(twice.out.find("Skips file \"in/x.pkt\": output path already written\n"),
            std::string::npos);
  EXPECT_EQ(first_difference(read("in/x.pkt"), a.converted), "");
}

// Every path on the console, on either stream, shows its control bytes as "?": those of the
// folders and of names that are not listed too.
TEST_F(FaultTest, PathsOnTheConsoleShowNoControlBytes) {
  const Packet good = make_packet(5000, 'c');
  scratch.write("i\x1bn/a.pkt", good.bytes);
  scratch.make_dir("o\x9bt");
  scratch.make_dir("d\x1b");
  const struct {
    std::vector<std::string> args;
    const char* out;  // a line that standard output holds ("": any)
    const char* err;  // a line that the error stream holds ("": any)
  } cases[] = {
      {{"i\x1bn/*.pkt", "o\x9bt", "1", "2"}, "Input files in  : i?n/\n", ""},
      {{"i\x1bn/*.pkt", "o\x9bt", "1", "2"}, "Output files in : o?t/\n", ""},
      {{"i\x1bn/*.pkt", "o\x9bt", "1", "2"},
       "Converts from file \"i?n/a.pkt\" to file \"o?t/a.pkt\"\n",
       ""},
      {{"i\x1bn/no\x1bne.pkt", "o\x9bt", "1", "2"},
       "",
       "Can't open file i?n/no?ne.pkt for reading: No such file or directory\n"},
      {{"i\x1bn/*.pkt", "m\x1b", "1", "2"},
       "Can't use output directory m?/: No such file or directory\n",
       ""},
      {{"d\x1b", "o\x9bt", "1", "2"},
       "Input d? is a folder: give \"d?/*.pkt\" to convert the packets in it\n",
       ""},
      {{"--info", "d\x1b/"},
       "Input d?/ is a folder: give \"d?/*.pkt\" to look at the packets in it\n",
       ""},
      {{"--info", "i\x1bn/a.pkt"}, "Packet i?n/a.pkt, ", ""},
      {{"--info", "i\x1bn/g\x1bne.pkt"},
       "",
       "Can't open file i?n/g?ne.pkt for reading: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult r = run_morva(c.args);
    EXPECT_EQ(r.out.find_first_of("\x1b\x9b"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find_first_of("\x1b\x9b"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// Swedish 7-bit to French 7-bit is not idempotent: 0x60 (e acute) becomes 0x7B, which a second
// conversion would take for a diaeresis that French lacks and write as a blank.
const std::string once_only = packet_header(201, 14) + message("s", "`") + packet_end();
const std::string converted_once = packet_header(201, 14) + message("s", "{") + converted_end();

TEST_F(FaultTest, AFileIsConvertedOnceThroughALinkToIt) {
  scratch.write("s/a.pkt", once_only);
  symlink("a.pkt", path("s/b.pkt").c_str());
  // The dry run says what the real run does.
  const RunResult dry = run_morva({"s/*.pkt", "s", "0", "4", "-n"});
  const RunResult r = run_morva({"s/*.pkt", "s", "0", "4"});
  EXPECT_EQ(r.status, 0) << "the file was converted under one of its names";
  EXPECT_NE(r.out.find("Skips file \"s/b.pkt\": output path already written\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out, r.out);
  // A link listed before its file is replaced by the file's conversion, and the file converts
  // under its own name.
  scratch.write("t/b.pkt", once_only);
  symlink("b.pkt", path("t/a.pkt").c_str());
  const RunResult first = run_morva({"t/*.pkt", "t", "0", "4"});
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(read("t/a.pkt"), converted_once);
  EXPECT_EQ(read("t/b.pkt"), converted_once);
  EXPECT_EQ(read("s/a.pkt"), converted_once);
  struct stat st;
  ASSERT_EQ(lstat(path("s/b.pkt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The usual guard against two runs: flock(1) takes a folder and hands its descriptor, holding the
// lock, to the command. The run must not wait on that lock, taken alone or shared.
TEST_F(FaultTest, ARunUnderFlockOfItsFolderDoesNotWaitOnIt) {
  if (test_support::find_program("flock").empty()) GTEST_SKIP() << "no flock(1)";
  const struct {
    const char* mode;
    const char* locked;
    const char* out;
  } cases[] = {{"-x", "in", "in"},
               {"-s", "in", "in"},
               {"-x", "in", "out"},
               {"-x", "out", "out"},
               {"-s", "out", "out"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.locked + ", into " + c.out);
    scratch.write("in/a.pkt", once_only);
    scratch.write("in/b.pkt", once_only);
    scratch.make_dir("out");
    RunSettings settings;
    settings.kill_after_ms = 20000;  // a run that waits for ever fails, it does not hang
    const RunResult r = run_morva({c.mode, c.locked, MORVA_EXE, "in/*.pkt", c.out, "0", "4", "-j2"},
                                  settings, "flock");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* name : {"/a.pkt", "/b.pkt"})
      EXPECT_EQ(read(c.out + std::string(name)), converted_once) << name;
    unlink(path("out/a.pkt").c_str());
    unlink(path("out/b.pkt").c_str());
  }
}

// More folders than descriptors: 10,000 under a limit of 256, whatever the number of workers.
TEST_F(FaultTest, MoreFoldersThanDescriptors) {
  constexpr int count = 10000;
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    const std::string folder = "f/" + std::to_string(i);
    scratch.write(folder + "/p" + std::to_string(i) + ".pkt", once_only);
    args.push_back(folder + "/*.pkt");
  }
  args.insert(args.end(), {"out", "0", "4", "-q"});
  RunSettings settings;
  settings.open_files_limit = 256;
  settings.kill_after_ms = 120000;
  for (const char* jobs : {"-j1", "-j64", ""}) {
    SCOPED_TRACE(jobs);
    scratch.make_dir("out");
    std::vector<std::string> with_jobs = args;
    if (*jobs != '\0') with_jobs.push_back(jobs);
    const RunResult r = run_morva(with_jobs, settings);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.out, "");
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
      const std::string output = "out/p" + std::to_string(i) + ".pkt";
      if (read(output) != converted_once) ++wrong;
      unlink(path(output).c_str());
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Two runs at once in one folder damage and lose nothing: each file is converted by one of them,
// or, where the second listed it after the first had put it in place, by both, one after the
// other; no half-written or temporary file is left.
TEST_F(FaultTest, TwoRunsAtOnceDamageNothing) {
  scratch.write("twice/a.pkt", converted_once);
  ASSERT_EQ(run_morva({"twice/a.pkt", "twice", "0", "4"}).status, 0);
  const std::string converted_twice = read("twice/a.pkt");
  ASSERT_NE(converted_twice, converted_once);
  constexpr int count = 2000;
  for (int i = 0; i < count; ++i) scratch.write("s/p" + std::to_string(i) + ".pkt", once_only);
  RunResult first;
  std::thread other([&] { first = run_morva({"s/*.pkt", "s", "0", "4"}); });
  const RunResult second = run_morva({"s/*.pkt", "s", "0", "4"});
  other.join();
  EXPECT_LE(first.status, 1);
  EXPECT_LE(second.status, 1);
  int wrong = 0;
  for (int i = 0; i < count; ++i) {
    const std::string now = read("s/p" + std::to_string(i) + ".pkt");
    if (now != converted_once && now != converted_twice) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(temporary_files(path("s")), 0);
}

TEST_F(FaultTest, AMessageOfAWrongTypeInPlaceLosesNothing) {
  MessageFields bad;
  bad.type = 3;
  const std::string in = packet_header(201, 14) + message("1", "one") + message_bytes(bad) +
                         message("3", "three") + packet_end();
  // The input path is the file itself, or a symbolic link to it: in place either way.
  const struct {
    const char* infile;
    const char* link_to;  // what the infile's name links to; nullptr: it is the file
  } cases[] = {{"in/a.pkt", nullptr}, {"in/Z.PKT", "a.pkt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.infile);
    scratch.write("in/a.pkt", in);
    if (c.link_to != nullptr) {
      ASSERT_EQ(symlink(c.link_to, path(c.infile).c_str()), 0);
    }
    const RunResult r = run_morva({c.infile, "in", "1", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string("Idcode : 3\nIllegal packet type\nLeaves \"") + c.infile +
                         "\" unchanged: its later messages would be lost\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(first_difference(read(c.infile), in), "");
    if (c.link_to != nullptr) {
      struct stat st;
      ASSERT_EQ(lstat(path(c.infile).c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
      EXPECT_EQ(first_difference(read("in/a.pkt"), in), "");
      unlink(path(c.infile).c_str());
    }
  }
}

TEST_F(FaultTest, NothingIsWrittenWhereNothingIsConverted) {
  scratch.write("in/short.pkt", packet_header(201, 14).substr(0, 40));
  scratch.write("in/type3.pkt", packet_header(201, 14, 3) + packet_end());
  scratch.write("out/short.pkt", "earlier");
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Converts from file \"in/short.pkt\" to file \"out/short.pkt\"\n"
                       "Not a packet: shorter than its 58-byte header\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read("out/short.pkt"), "earlier");
  EXPECT_EQ(list_dir(path("out")), "short.pkt");
}

TEST_F(FaultTest, AMessageTooLargeForTheMemoryFailsItsPacketAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#else
  const Packet small = make_packet(5000, 'm');
  scratch.write("in/a.pkt",
                packet_header(201, 14) + message("s", std::string(256 << 20, 'x')) + packet_end());
  scratch.write("in/b.pkt", small.bytes);
  scratch.write("out/a.pkt", "earlier");
  RunSettings settings;
  settings.address_space_limit = 200000L * 1024;
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Can't convert file in/a.pkt: Cannot allocate memory\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(read("out/a.pkt"), "earlier");
  EXPECT_EQ(first_difference(read("out/b.pkt"), small.converted), "");
  EXPECT_EQ(list_dir(path("out")), "a.pkt b.pkt");
#endif
}

TEST_F(FaultTest, InfoOnAMessageTooLargeForTheMemoryGoesOnWithTheNextPacket) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#else
  scratch.write("in/a.pkt",
                packet_header(201, 14) + message("s", std::string(90 << 20, 'x')) + packet_end());
  scratch.write("in/b.pkt", make_packet(3000, 'b').bytes);
  RunSettings settings;
  settings.address_space_limit = 100L << 20;
  const RunResult r = run_morva({"--info", "in/*.pkt"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't read file in/a.pkt: Cannot allocate memory\n");
  EXPECT_NE(r.out.find("Packet in/b.pkt, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Ends with the packet end\n"), std::string::npos) << r.out;
#endif
}

// Several workers under a limit of memory at which one worker converts every packet that fits:
// an allocation that fails, wherever in an entry's work, fails that entry alone, and the run
// goes on to its end.
TEST_F(FaultTest, MemoryThatRunsOutFailsOnlyTheEntryWhoseWorkNeededIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#else
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    names.push_back("big" + std::to_string(i) + ".pkt");
    scratch.write(
        "in/" + names.back(),
        packet_header(201, 14) + message("s", std::string(12 << 20, '\x84')) + packet_end());
  }
  for (int i = 0; i < 30; ++i) {
    names.push_back("s" + std::to_string(10 + i) + ".pkt");
    scratch.write("in/" + names.back(), make_packet(3000, 's').bytes);
  }
  // Too large for the limit even alone.
  scratch.write("in/huge.pkt",
                packet_header(201, 14) + message("s", std::string(90 << 20, 'x')) + packet_end());
  const std::string huge_line = "Can't convert file in/huge.pkt: Cannot allocate memory\n";
  for (long limit_mib : {100, 150}) {
    SCOPED_TRACE(std::to_string(limit_mib) + " MiB");
    RunSettings settings;
    settings.address_space_limit = limit_mib << 20;
    scratch.make_dir("one");
    const RunResult one = run_morva({"in/*.pkt", "one", "1", "2", "-j1"}, settings);
    ASSERT_EQ(one.status, 1);
    ASSERT_EQ(one.err.substr(one.err.find("Can't")), huge_line) << "one worker converts the rest";
    for (const char* jobs : {"-j4", "-j8"}) {
      SCOPED_TRACE(jobs);
      scratch.make_dir("many");
      const RunResult r = run_morva({"in/*.pkt", "many", "1", "2", jobs}, settings);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(huge_line), std::string::npos) << r.err;
      // A packet put in place before its lines could be made is not converted again.
      EXPECT_EQ(r.out.find("output path already written"), std::string::npos) << r.out;
      for (const std::string& name : names) {
        const std::string line = "Can't convert file in/" + name + ": Cannot allocate memory\n";
        if (r.err.find(line) != std::string::npos) {
          EXPECT_FALSE(file_exists(path("many/" + name))) << name;
          EXPECT_EQ(name[0], 'b') << "a small packet fits beside the large ones";
        } else {
          EXPECT_EQ(first_difference(read("many/" + name), read("one/" + name)), "") << name;
        }
        unlink(path("many/" + name).c_str());
      }
      EXPECT_EQ(list_dir(path("many")), "");
    }
    for (const std::string& name : names) unlink(path("one/" + name).c_str());
  }
#endif
}

TEST_F(FaultTest, AClosedPipeOnStandardOutputIsAFailureAndTheRunGoesOn) {
  // Far more console than a pipe holds, so that the run is still writing when the pipe closes:
  // each message gives a line for its set kludge.
  std::string chatty = packet_header(201, 14);
  for (int m = 0; m < 100; ++m) chatty += message("s", test_support::kludge("CHRS: IBMPC 2") + "x");
  chatty += packet_end();
  for (int i = 0; i < 200; ++i) scratch.write("in/p" + std::to_string(1000 + i) + ".pkt", chatty);
  scratch.make_dir("out");
  RunSettings settings;
  settings.stdout_read_limit = 100;
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Can't write standard output: Broken pipe\n"), std::string::npos) << r.err;
  EXPECT_EQ(test_support::Scratch::split(list_dir(path("out"))).size(), 200u);
}

TEST_F(FaultTest, AReplacedFileKeepsItsModeAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner";
  const Packet good = make_packet(5000, 'o');
  scratch.write("in/a.pkt", good.bytes);
  scratch.write("in/b.pkt", good.bytes);
  scratch.write("out/a.pkt", "set-id");
  scratch.write("out/b.pkt", "group");
  RunSettings settings = as_user();
  // a.pkt is the user's own, with its set-user-id bit; b.pkt is root's, in a group the user has.
  chmod(path("out/a.pkt").c_str(), 04755);
  constexpr gid_t users = 100;
  chown(path("out/b.pkt").c_str(), 0, users);
  chmod(path("out/b.pkt").c_str(), 0660);
  settings.gid = nobody;
  settings.groups = {static_cast<int>(users)};
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"}, settings);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  struct stat st;
  ASSERT_EQ(stat(path("out/a.pkt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 04755u);
  ASSERT_EQ(stat(path("out/b.pkt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_gid, users) << "the tosser of that group can still read it";
  EXPECT_EQ(first_difference(read("out/b.pkt"), good.converted), "");
}

TEST_F(FaultTest, ThreadsThatCannotBeMadeLeaveTheWorkToThisOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer makes threads of its own";
#else
  // Small packets for the workers, and one large enough to have its output's blocks reserved.
  for (int i = 0; i < 30; ++i)
    scratch.write("in/p" + std::to_string(100 + i) + ".pkt",
                  make_packet(3000 + 100 * i, 'p').bytes);
  scratch.write("in/big.pkt", make_packet(5 << 20, 'b').bytes);
  scratch.write("in/short.pkt", packet_header(201, 14).substr(0, 20));
  scratch.make_dir("out");
  RunSettings settings = as_user();
  const std::vector<std::string> args = {"in/*.pkt", "out", "1", "2"};
  std::vector<std::string> one_args = args;
  one_args.push_back("-j1");
  const RunResult one = run_morva(one_args, settings);
  ASSERT_EQ(one.status, 1) << one.err;  // short.pkt
  std::map<std::string, std::string> one_files;
  for (const std::string& name : test_support::Scratch::split(list_dir(path("out")))) {
    one_files[name] = read("out/" + name);
    unlink(path("out/" + name).c_str());
  }
  ASSERT_EQ(one_files.size(), 31u);
  // No thread can be made: the user has a process already.
  settings.process_limit = 1;
  for (const char* jobs : {"-j1", "-j4", ""}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> limited_args = args;
    if (*jobs != '\0') limited_args.push_back(jobs);
    const RunResult r = run_morva(limited_args, settings);
    EXPECT_EQ(r.status, one.status) << r.err;
    EXPECT_EQ(test_support::without_run_time(r.out), test_support::without_run_time(one.out));
    EXPECT_EQ(r.err, one.err);
    for (const auto& [name, bytes] : one_files) {
      EXPECT_EQ(first_difference(read("out/" + name), bytes), "") << name;
      unlink(path("out/" + name).c_str());
    }
  }
#endif
}

TEST_F(FaultTest, AFileConvertedInPlaceKeepsItsAccessControlList) {
  const Packet good = make_packet(5000, 'a');
  scratch.write("in/a.pkt", good.bytes);
  if (!test_support::give_access_acl(path("in/a.pkt"), nobody))
    GTEST_SKIP() << "this file system keeps no access control lists";
  const std::string acl = test_support::access_acl(path("in/a.pkt"));
  struct stat before;
  ASSERT_EQ(stat(path("in/a.pkt").c_str(), &before), 0);
  const RunResult r = run_morva({"in/*.pkt", "in", "1", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Can't"), std::string::npos) << r.err;
  EXPECT_EQ(first_difference(read("in/a.pkt"), good.converted), "");
  struct stat after;
  ASSERT_EQ(stat(path("in/a.pkt").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file";
  EXPECT_EQ(test_support::access_acl(path("in/a.pkt")), acl) << "the named user's entry and all";
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << "group::r--, mask::rw-";
}

TEST_F(FaultTest, LongPathsAndAFolderSwappedDuringTheRun) {
  // An input folder whose path is near the limit, and a name that takes it past.
  std::string deep = "in";
  while (deep.size() < 3900) deep += "/" + std::string(200, 'd');
  scratch.make_dir(deep);
  const Packet good = make_packet(5000, 'l');
  const std::string long_name = std::string(240, 'n') + ".pkt";
  scratch.write(deep + "/a.pkt", good.bytes);
  {
    // Past the limit, a path names the file no more: it is made from its folder.
    const int folder = open(path(deep).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    const int fd = openat(folder, long_name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, good.bytes.data(), good.bytes.size()),
              static_cast<ssize_t>(good.bytes.size()));
    close(fd);
    close(folder);
  }
  ASSERT_GT(path(deep + "/" + long_name).size(), static_cast<std::size_t>(PATH_MAX));
  scratch.make_dir("out");
  RunResult r = run_morva({deep + "/*.pkt", "out", "1", "2"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Files = 2\n"), std::string::npos);
  EXPECT_EQ(first_difference(read("out/" + long_name), good.converted), "");
  // The input folder swapped for a link to another while the run goes on: the run reads the
  // folder it opened.
  const Packet big = make_packet(8 << 20, 'b');
  scratch.write("real/a.pkt", big.bytes);
  scratch.write("real/b.pkt", good.bytes);
  scratch.write("decoy/b.pkt", make_packet(5000, 'z').bytes);
  scratch.make_dir("out2");
  RunSettings settings;
  const std::string root = scratch.dir();
  settings.while_running = when_writing(path("out2"), [root] {
    rename((root + "/real").c_str(), (root + "/moved").c_str());
    symlink("decoy", (root + "/real").c_str());
  });
  r = run_morva({"real/*.pkt", "out2", "1", "2"}, settings);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(first_difference(read("out2/b.pkt"), good.converted), "");
}

}  // namespace
}  // namespace morva
