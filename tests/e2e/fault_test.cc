// Faults from outside: a full disk, a killed run, an output that is its own input, odd inputs
// and outputs that cannot be made. Whatever happens, no input and no earlier output is damaged.
#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/packet_builder.h"
#include "support/runner.h"
#include "support/scratch.h"

namespace morva {
namespace {

using testing::converted_end;
using testing::file_exists;
using testing::list_dir;
using testing::message;
using testing::packet_end;
using testing::packet_header;
using testing::read_file;
using testing::RunResult;
using testing::RunSettings;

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

class FaultTest : public ::testing::Test {
 protected:
  RunResult run_morva(const std::vector<std::string>& args, RunSettings settings = {}) {
    settings.cwd = scratch.dir();
    return testing::run_program(MORVA_EXE, args, settings);
  }
  std::string path(const std::string& relative) const { return scratch.path(relative); }
  std::string read(const std::string& relative) const { return read_file(path(relative)); }

  // Runs as an ordinary user where the tests run as root, so that permissions count.
  RunSettings as_user() {
    RunSettings settings;
    if (geteuid() == 0) {
      settings.uid = nobody;
      chown(scratch.dir().c_str(), nobody, nobody);
      nftw(
          scratch.dir().c_str(),
          [](const char* p, const struct stat*, int, struct FTW*) {
            return lchown(p, nobody, nobody);
          },
          16, FTW_PHYS);
    }
    return settings;
  }

  testing::Scratch scratch;
};

TEST_F(FaultTest, AFullDiskLeavesEveryOutputWholeOrAsItWas) {
  const std::map<std::string, Packet> packets = {
      {"a.pkt", make_packet(10000, 'a')},
      {"b.pkt", make_packet(200000, 'b')},
      {"c.pkt", make_packet(20000, 'c')},
      {"d.pkt", make_packet(500000, 'd')},
  };
  for (const auto& [name, packet] : packets) scratch.write("in/" + name, packet.bytes);
  scratch.write("out/b.pkt", "earlier b");
  scratch.write("out/c.pkt", "earlier c");
  RunSettings settings;
  settings.file_size_limit = 64 * 1024;
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"}, settings);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Can't write file out/b.pkt: File too large\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Can't write file out/d.pkt: File too large\n"), std::string::npos) << r.err;
  EXPECT_EQ(read("out/a.pkt"), packets.at("a.pkt").converted);
  EXPECT_EQ(read("out/b.pkt"), "earlier b");
  EXPECT_EQ(read("out/c.pkt"), packets.at("c.pkt").converted);
  EXPECT_FALSE(file_exists(path("out/d.pkt")));
  EXPECT_EQ(list_dir(path("out")), "a.pkt b.pkt c.pkt");  // no temporary file left
  for (const auto& [name, packet] : packets) EXPECT_EQ(read("in/" + name), packet.bytes);
}

TEST_F(FaultTest, AKilledRunLeavesNoPartPacket) {
  const Packet packet = make_packet(1 << 20, 'k');
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    names.push_back("p" + std::to_string(100 + i) + ".pkt");
    scratch.write("in/" + names.back(), packet.bytes);
  }
  for (int delay_ms : {2, 10, 30, 60, 120, 250}) {
    const std::string out = "out" + std::to_string(delay_ms);
    scratch.make_dir(out);
    for (std::size_t i = 0; i < names.size(); i += 3)
      scratch.write(out + "/" + names[i], "earlier");
    RunSettings settings;
    settings.kill_after_ms = delay_ms;
    run_morva({"in/*.pkt", out, "1", "2"}, settings);
    int temporary = 0;
    for (const std::string& name : testing::Scratch::split(list_dir(path(out))))
      if (name.rfind(".morva-tmp-", 0) == 0) ++temporary;
    EXPECT_LE(temporary, 1) << "after " << delay_ms << " ms";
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
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Can't open file in/unreadable.pkt for reading: Permission denied\n"),
              std::string::npos)
        << r.err;
    const std::string out = c.out;
    EXPECT_EQ(read(out + "/good.pkt"), good.converted);
    EXPECT_EQ(read(out + "/short.pkt"), short_header);
    EXPECT_EQ(read(out + "/type3.pkt"), type3);
    EXPECT_EQ(read(out + "/unreadable.pkt"), good.bytes);
    // Through a hard link only the output name is replaced; the input keeps the original.
    EXPECT_EQ(read("in/good.pkt"), std::string(c.prepare) == "hard" ? good.bytes : good.converted);
    EXPECT_EQ(list_dir(path("in")), "good.pkt short.pkt type3.pkt unreadable.pkt");
    chmod(path("in/unreadable.pkt").c_str(), 0644);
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

TEST_F(FaultTest, AFileRemovedAfterTheListing) {
  const Packet big = make_packet(32 << 20, 'x');
  const Packet small = make_packet(5000, 'y');
  scratch.write("in/a.pkt", big.bytes);
  scratch.write("in/b.pkt", small.bytes);
  scratch.write("out/b.pkt", "earlier");
  RunSettings settings;
  const std::string out_dir = path("out");
  const std::string victim = path("in/b.pkt");
  // The listing ends before the first conversion begins: once a temporary file shows, the child
  // is held while the second input goes.
  settings.while_running = [out_dir, victim](int pid) {
    for (int i = 0; i < 200000; ++i) {
      if (list_dir(out_dir).find(".morva-tmp-") != std::string::npos) {
        kill(pid, SIGSTOP);
        unlink(victim.c_str());
        kill(pid, SIGCONT);
        return;
      }
      const timespec pause{0, 50000};
      nanosleep(&pause, nullptr);
    }
  };
  const RunResult r = run_morva({"in/*.pkt", "out", "1", "2"}, settings);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.substr(r.err.find("Can't")),
            "Can't open file in/b.pkt for reading: No such file or directory\n");
  EXPECT_EQ(read("out/a.pkt"), big.converted);
  EXPECT_EQ(read("out/b.pkt"), "");  // as a plain create would have left it
  EXPECT_EQ(list_dir(out_dir), "a.pkt b.pkt");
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
  const struct {
    const char* out;
    const char* a_reason;
    const char* b_reason;
  } cases[] = {
      {"missing", "No such file or directory", "No such file or directory"},
      {"readonly", "Permission denied", "Permission denied"},
      {"dirs", "Is a directory", nullptr},
      {"lockedfile", nullptr, "Permission denied"},
  };
  for (const auto& c : cases) {
    const std::string before = list_dir(path(c.out));
    const RunResult r = run_morva({"in/*.pkt", c.out, "1", "2"}, settings);
    EXPECT_EQ(r.status, 0) << c.out;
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
    if (c.a_reason != nullptr && c.b_reason != nullptr) {
      EXPECT_EQ(list_dir(path(c.out)), before) << c.out;
      EXPECT_EQ(r.out.find("PKT-file"), std::string::npos) << "an input was opened";
    }
  }
  EXPECT_EQ(read("readonly/b.pkt"), "earlier");
  EXPECT_EQ(read("lockedfile/b.pkt"), "earlier");
  EXPECT_EQ(read("in/a.pkt"), good.bytes);
}

}  // namespace
}  // namespace morva
