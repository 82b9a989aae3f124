// Several workers give what one gives: the same files, the same console bytes in the same order,
// the same status, whatever the packets and however their paths meet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/packet_builder.h"
#include "support/runner.h"
#include "support/scratch.h"
#include "support/zip_builder.h"

namespace morva {
namespace {

using test_support::first_difference;
using test_support::kludge;
using test_support::list_dir;
using test_support::message;
using test_support::message_bytes;
using test_support::MessageFields;
using test_support::packet_end;
using test_support::packet_header;
using test_support::read_file;
using test_support::RunResult;
using test_support::RunSettings;
using test_support::Scratch;

// Every file under `dir`, with its bytes, as one text to compare.
std::string tree_of(const std::string& dir, const std::string& prefix = "") {
  std::string all;
  for (const std::string& name : Scratch::split(list_dir(dir))) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      all += tree_of(path, prefix + name + "/");
    } else if (S_ISLNK(st.st_mode)) {
      all += prefix + name + " -> link\n";
    } else {
      all += prefix + name + " " + std::to_string(st.st_size) + "\n" + read_file(path) + "\n";
    }
  }
  return all;
}

// A packet of `count` messages that reads differently in each way that matters here.
std::string varied_packet(int seed) {
  std::string p = packet_header(201, 14);
  for (int m = 0; m < 1 + seed % 4; ++m) {
    MessageFields f;
    f.subject = "Sub \x84 " + std::to_string(seed);
    switch ((seed + m) % 7) {
      case 0:
        f.text = "AREA:TEST\r" + kludge("CHRS: IBMPC 2") + "Hej p\x86 dig\r";
        break;
      case 1:
        f.text = kludge("CHRS: LATIN-1 2") + "\xE4\r" + kludge("CHARSET: MAC") + "\x8A\r" +
                 kludge("CHRS: CP866 2") + "\x8F\r" + "\x01I51\r\xE4";
        break;
      case 2:
        f.text = kludge("CHRS: EBCDIC") + "left as it was";
        break;
      case 3:
        f.text = kludge("CHRS: UTF-8 4") + "\xD0\x94 \xC3";
        break;
      case 4:
        f.text = std::string(3000 + seed, '\x94') + "\r\n\x8D";
        break;
      default:
        f.text = "plain " + std::to_string(m);
    }
    p += message_bytes(f);
  }
  return p + packet_end();
}

class WorkersTest : public ::testing::Test {
 protected:
  // Builds the same files in two folders with `build`, runs morva in each, once with one worker
  // and once with `jobs`, and holds the two against each other.
  void compare(const std::function<void(const Scratch&, const std::string&)>& build,
               std::vector<std::string> args, const std::string& jobs) {
    build(scratch, "one");
    build(scratch, "many");
    RunSettings settings;
    settings.merge_streams = true;
    settings.cwd = scratch.path("one");
    std::vector<std::string> one_args = args;
    one_args.push_back("-j1");
    const RunResult one = test_support::run_program(MORVA_EXE, one_args, settings);
    settings.cwd = scratch.path("many");
    if (!jobs.empty()) args.push_back(jobs);
    const RunResult many = test_support::run_program(MORVA_EXE, args, settings);
    EXPECT_EQ(one.status, many.status) << jobs;
    EXPECT_EQ(first_difference(test_support::without_run_time(many.out),
                               test_support::without_run_time(one.out)),
              "")
        << jobs << "\n"
        << many.out;
    EXPECT_EQ(first_difference(tree_of(scratch.path("many")), tree_of(scratch.path("one"))), "")
        << jobs;
    EXPECT_NE(one.out.find("Converts from file"), std::string::npos) << one.out;
  }

  Scratch scratch;
};

const std::string kinds_of_failure[] = {
    packet_header(201, 14).substr(0, 30),                      // too short
    packet_header(201, 14, 3) + packet_end(),                  // another packet type
    packet_header(201, 14) + message("a", "b").substr(0, 25),  // cut short
};

void many_packets(const Scratch& s, const std::string& root) {
  for (int i = 0; i < 300; ++i) {
    const std::string name = root + "/in/p" + std::to_string(1000 + i) + ".pkt";
    if (i % 37 == 5) {
      s.write(name, kinds_of_failure[i % 3]);
    } else if (i % 41 == 7) {
      MessageFields bad;
      bad.type = 3;
      s.write(name, packet_header(201, 14) + message("x", "y") + message_bytes(bad) +
                        message("z", "w") + packet_end());
    } else {
      s.write(name, varied_packet(i));
    }
  }
  s.make_dir(root + "/out");
  s.make_dir(root + "/out/p1013.pkt");  // an output that cannot be made
}

TEST_F(WorkersTest, ManyPacketsThatFailInEachWay) {
  for (const std::string jobs : {"-j2", "-j8", ""}) {
    compare(many_packets, {"in/*.pkt", "out", "1", "2", "-k"}, jobs);
    compare(many_packets, {"in/*.pkt", "out", "1", "11", "-q"}, jobs);
  }
}

TEST_F(WorkersTest, InPlace) {
  for (const std::string jobs : {"-j3", ""})
    compare(many_packets, {"in/*.pkt", "in", "1", "2", "-s"}, jobs);
}

TEST_F(WorkersTest, NamesThatMeet) {
  // A name given twice, two folders with the same names, an output path that is a later input,
  // a link from the input folder into the output folder, and a link beside its target.
  const auto build = [](const Scratch& s, const std::string& root) {
    for (int i = 0; i < 40; ++i) {
      s.write(root + "/one/x" + std::to_string(i) + ".pkt", varied_packet(i));
      s.write(root + "/two/x" + std::to_string(i) + ".pkt", varied_packet(i + 100));
    }
    s.write(root + "/out/x3.pkt", varied_packet(7));
    symlink("../out/x3.pkt", (s.path(root) + "/one/y3.pkt").c_str());
    symlink("x5.pkt", (s.path(root) + "/two/z5.pkt").c_str());
    s.make_dir(root + "/out");
  };
  for (const std::string jobs : {"-j4", ""}) {
    compare(build, {"one/x1.pkt", "one/x1.pkt", "one/*.pkt", "two/*.pkt", "out", "1", "2"}, jobs);
    compare(build, {"one/*.pkt", "two/*.pkt", "two", "1", "2"}, jobs);
    compare(build, {"two/*.pkt", "out/*.pkt", "out", "1", "-1"}, jobs);
  }
}

// Outputs whose names differ in case alone are one file where the output folder ignores case:
// converted in the order of the list, so that the same one is kept whatever the workers.
TEST_F(WorkersTest, OutputNamesThatDifferInCaseAlone) {
  const auto build = [](const Scratch& s, const std::string& root) {
    int seed = 0;
    for (const char* folder : {"one", "two", "three"}) {
      for (const char* name : {"msg.pkt", "MSG.PKT", "Msg.Pkt"})
        s.write(root + "/" + folder + "/" + name, varied_packet(++seed));
      for (int i = 0; i < 20; ++i)
        s.write(root + "/" + folder + "/x" + std::to_string(i) + ".pkt", varied_packet(++seed));
    }
    s.make_dir(root + "/out");
  };
  for (const std::string jobs : {"-j8", ""})
    compare(build, {"one/*.pkt", "two/*.pkt", "three/*.pkt", "out", "1", "2"}, jobs);
}

// Bundles beside packets, converted by several workers at once, each with libzip and zlib of
// its own: whole, in part, or not at all.
TEST_F(WorkersTest, BundlesBesidePackets) {
  const auto build = [](const Scratch& s, const std::string& root) {
    for (int i = 0; i < 24; ++i) {
      std::vector<test_support::ZipMember> members;
      for (int m = 0; m < 1 + i % 5; ++m)
        members.push_back({std::to_string(m) + ".pkt", varied_packet(i * 7 + m)});
      if (i % 4 == 1) members.push_back({"bad.pkt", kinds_of_failure[i % 3]});
      if (i % 3 == 2) members.push_back({"readme.txt", "x"});
      std::string bundle = test_support::zip_archive(members);
      if (i % 6 == 5) bundle = bundle.substr(0, bundle.size() - 30);  // cut short
      s.write(root + "/in/b" + std::to_string(10 + i) + ".mo0", bundle);
      s.write(root + "/in/p" + std::to_string(10 + i) + ".pkt", varied_packet(i));
    }
    s.make_dir(root + "/bad");
  };
  for (const std::string jobs : {"-j8", ""}) {
    compare(build, {"in/*", "in", "1", "2", "-k", "--bad=bad"}, jobs);
    compare(build, {"in/*", "in", "1", "11", "-q"}, jobs);
  }
}

}  // namespace
}  // namespace morva
