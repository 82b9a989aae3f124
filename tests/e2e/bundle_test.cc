// Bundles end to end: the built morva converts the zip archives of an inbound in place beside its
// packets, and what it writes is checked with libzip, unzip and Python's zipfile; damaged and odd
// archives from outside are never written, never damaged, each with its line and status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/convert_in_memory.h"
#include "support/packet_builder.h"
#include "support/runner.h"
#include "support/sample_packets.h"
#include "support/scratch.h"
#include "support/zip_builder.h"

namespace morva {
namespace {

using test_support::list_dir;
using test_support::read_file;
using test_support::RunResult;
using test_support::RunSettings;
using test_support::ZipEntry;
using test_support::ZipMember;

const std::vector<test_support::SamplePacket> samples = test_support::sample_packets();
const std::string& echomail = samples[0].bytes;
const std::string& netmail = samples[1].bytes;

const std::string time_line = "Execution time 0 seconds\n";
const std::string node = "PKT-file created at node : 201/14\nOld CHRS: IBMPC 2\n";

// What converting `packet` alone from set 1 to set 2 with -k gives.
std::string converted_alone(const std::string& packet) {
  Conversion c;
  c.from = 1;
  c.to = 2;
  c.kludge = true;
  return test_support::convert_in_memory(packet, c).bytes;
}

// A copy of `bytes` with the 32-bit field at `offset` of the first central directory entry made
// `value`.
std::string with_central_field(std::string bytes, std::size_t offset, std::uint32_t value) {
  const std::size_t at = bytes.find(std::string("PK\x01\x02", 4));
  EXPECT_NE(at, std::string::npos);
  for (int k = 0; k < 4; ++k) bytes[at + offset + k] = static_cast<char>(value >> (8 * k));
  return bytes;
}

class BundleTest : public ::testing::Test {
 protected:
  RunResult run_morva(const std::vector<std::string>& args, RunSettings settings = {}) {
    settings.cwd = scratch.dir();
    RunResult r = test_support::run_program(MORVA_EXE, args, settings);
    r.out = test_support::without_run_time(r.out);
    return r;
  }
  std::string path(const std::string& relative) const { return scratch.path(relative); }
  std::string read(const std::string& relative) const { return read_file(path(relative)); }

  // The console lines of a run from the first line about `first` on, without the time line.
  static std::string lines_from(const std::string& out, const std::string& first) {
    const std::size_t at = out.find("Converts from file \"" + first + "\"");
    const std::size_t end = out.rfind(time_line);
    if (at == std::string::npos || end == std::string::npos || end < at) return "(none) " + out;
    return out.substr(at, end - at);
  }

  test_support::Scratch scratch;
};

// Each member's name, time and attributes, as Python's zipfile reads them, a line each; empty
// where Python is missing.
std::string zipfile_listing(const std::string& python, const std::string& path) {
  const RunResult r = test_support::run_program(
      python, {"-c",
               "import sys, zipfile\n"
               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
               "  print(repr(i.filename), i.date_time, oct(i.external_attr), i.create_system,"
               " i.comment)\n",
               path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// One command converts an inbound's packets and bundles in place; the tosser's unpacker, and
// Python, find the bundles whole and their members as they were, but converted.
TEST_F(BundleTest, ConvertsAnInboundsBundlesAndPacketsInPlace) {
  std::vector<ZipMember> members = {
      {"0a1b2c3d.pkt", netmail}, {"0A1B2C3E.PKT", echomail}, {"readme.txt", "Hello\r\n"}};
  members[0].comment = "netmail";
  members[1].method = ZipMember::Method::store;
  members[1].dos_time = 0x6B5D;  // 13:26:58
  members[2].external_attributes = 0100600u << 16;
  const std::string bundle = test_support::zip_archive(members, "from 2:201/14");
  scratch.write("in/0000fe01.mo0", bundle);
  scratch.write("in/00000001.pkt", netmail);
  chmod(path("in/0000fe01.mo0").c_str(), 0640);
  const RunResult r = run_morva({"in/*", "in", "1", "2", "-k"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(lines_from(r.out, "in/0000fe01.mo0"),
            "Converts from file \"in/0000fe01.mo0\" to file \"in/0000fe01.mo0\"\n"
            "In bundle: 0a1b2c3d.pkt\n" +
                node + "In bundle: 0A1B2C3E.PKT\n" + node +
                "In bundle: readme.txt (not a packet, copied as it is)\n");
  EXPECT_EQ(read("in/00000001.pkt"), converted_alone(netmail));
  const std::string written = read("in/0000fe01.mo0");
  const std::vector<ZipEntry> before = test_support::zip_entries(bundle);
  const std::vector<ZipEntry> after = test_support::zip_entries(written);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].bytes, converted_alone(netmail));
  EXPECT_EQ(after[1].bytes, converted_alone(echomail));
  EXPECT_EQ(after[2].compressed, before[2].compressed);
  struct stat st;
  ASSERT_EQ(stat(path("in/0000fe01.mo0").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(list_dir(path("in")), "00000001.pkt 0000fe01.mo0");

  scratch.write("orig/0000fe01.mo0", bundle);
  const std::string unzip = test_support::find_program("unzip");
  if (unzip.empty()) {
    ADD_FAILURE() << "unzip is needed (Debian package unzip)";
  } else {
    const RunResult tested = test_support::run_program(unzip, {"-tq", path("in/0000fe01.mo0")});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
  }
  const std::string python = test_support::find_program("python3");
  if (python.empty()) GTEST_SKIP() << "Python's zipfile is needed (Debian package python3)";
  EXPECT_EQ(zipfile_listing(python, path("in/0000fe01.mo0")),
            zipfile_listing(python, path("orig/0000fe01.mo0")));
}

// The filter takes a bundle on standard input, from a file or a pipe, and writes its conversion
// to standard output: the bundle the run would write in a folder. --info tells its members.
TEST_F(BundleTest, TheFilterAndInfoTakeBundles) {
  const std::string bundle =
      test_support::zip_archive({{"0a1b2c3d.pkt", netmail}, {"readme.txt", "Hello\r\n"}}, "");
  scratch.write("in/0000fe01.mo0", bundle);
  scratch.make_dir("out");
  ASSERT_EQ(run_morva({"in/0000fe01.mo0", "out", "1", "2", "-k", "-q"}).status, 0);
  const std::string want = read("out/0000fe01.mo0");
  RunSettings settings;
  settings.stdin_path = path("in/0000fe01.mo0");
  settings.stdout_path = path("from-file.mo0");
  RunResult r = run_morva({"-", "-", "1", "2", "-k", "-q"}, settings);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("from-file.mo0"), want);
  // Through a pipe: the shell's cat, which the filter reads to its end before the bundle's.
  const std::string command = "cat '" + path("in/0000fe01.mo0") + "' | '" + MORVA_EXE +
                              "' - - 1 2 -k -q > '" + path("from-pipe.mo0") + "'";
  r = test_support::run_program("sh", {"-c", command});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("from-pipe.mo0"), want);
  // A bundle with a bad member comes out converted in part, with status 1.
  scratch.write("in/bad.mo0",
                test_support::zip_archive(
                    {{"0a1b2c3d.pkt", netmail}, {"0a1b2c3e.pkt", netmail.substr(0, 40)}}, ""));
  settings.stdin_path = path("in/bad.mo0");
  settings.stdout_path = path("bad-out.mo0");
  r = run_morva({"-", "-", "1", "2", "-q"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Leaves \"0a1b2c3e.pkt\" unchanged: it is too short to be a packet\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(test_support::zip_entries(read("bad-out.mo0")).size(), 2u);
  r = run_morva({"--info", "in/0000fe01.mo0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Bundle in/0000fe01.mo0: 2 members\nMember 0a1b2c3d.pkt\n", 0), 0u)
      << r.out;
}

// A member that cannot be converted whole is copied as it is, the bundle written with the rest
// converted and counted as converted in part; --bad never moves it for one member.
TEST_F(BundleTest, ABadMemberIsCopiedAndTheRestConverted) {
  const std::string bundle =
      test_support::zip_archive({{"a.pkt", netmail}, {"b.pkt", "broken session"}});
  scratch.write("in/0000fe01.tu1", bundle);
  scratch.make_dir("bad");
  const RunResult r = run_morva({"in/*", "in", "1", "2", "-k", "--bad=bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Can't"), std::string::npos) << r.err;
  EXPECT_EQ(lines_from(r.out, "in/0000fe01.tu1"),
            "Converts from file \"in/0000fe01.tu1\" to file \"in/0000fe01.tu1\"\n"
            "In bundle: a.pkt\n" +
                node +
                "In bundle: b.pkt\n"
                "Not a packet: shorter than its 58-byte header\n"
                "Leaves \"b.pkt\" unchanged: it is too short to be a packet\n");
  const std::vector<ZipEntry> after = test_support::zip_entries(read("in/0000fe01.tu1"));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].bytes, converted_alone(netmail));
  EXPECT_EQ(after[1].compressed, test_support::zip_entries(bundle)[1].compressed);
  EXPECT_EQ(list_dir(path("bad")), "");
}

// Archives from outside that cannot be read, and archives of other kinds: each has its line and
// status 1, and nothing is written for it; with --bad the archives that cannot be read are moved
// aside, and the others, mail that a tosser may read, stay. Odd names and members convert.
TEST_F(BundleTest, DamagedAndOddArchivesFromOutside) {
  const std::string two = test_support::zip_archive({{"a.pkt", netmail}, {"b.pkt", echomail}});
  std::vector<ZipMember> encrypted = {{"a.pkt", netmail}};
  encrypted[0].encrypted = true;
  std::vector<ZipMember> bzip2 = {{"a.pkt", netmail}};
  bzip2[0].method = ZipMember::Method::bzip2;
  std::string twice = test_support::zip_archive(
      {{"\x1B[2J.pkt", netmail}, {"dup1.pkt", echomail}, {"dup2.pkt", netmail}});
  for (std::size_t at; (at = twice.find("dup2.pkt")) != std::string::npos;) twice[at + 3] = '1';
  const std::string nested = test_support::zip_archive({{"inner.zip", two}});
  std::string damaged_directory = two;
  damaged_directory[damaged_directory.find(std::string("PK\x01\x02", 4)) + 28] = '\xFF';
  const struct {
    std::string name;
    std::string bytes;
    std::string last_line;  // empty: converted
  } cases[] = {
      {"crc.mo0", with_central_field(two, 16, 0x12345678),
       "Leaves bundle \"in/crc.mo0\" unchanged: member \"a.pkt\" does not match its CRC"},
      {"dir.mo0", damaged_directory,
       "Leaves bundle \"in/dir.mo0\" unchanged: its zip directory is damaged"},
      {"enc.mo0", test_support::zip_archive(encrypted),
       "Leaves bundle \"in/enc.mo0\" unchanged: member \"a.pkt\" is encrypted"},
      {"bz2.mo0", test_support::zip_archive(bzip2),
       "Leaves bundle \"in/bz2.mo0\" unchanged: member \"a.pkt\" is compressed by another "
       "method than store and deflate"},
      {"big.mo0", with_central_field(two, 24, 1u << 30),
       "Leaves bundle \"in/big.mo0\" unchanged: member \"a.pkt\" would inflate beyond 256 MiB"},
      {"x.arj", "\x60\xEA" + std::string(60, '\x01'),
       "Leaves bundle \"in/x.arj\" unchanged: ARJ archives are not converted"},
      {"odd.mo0", twice, ""},
      {"nested.mo0", nested, ""},
  };
  std::vector<std::string> cut_names;
  for (std::size_t cut = 97; cut < two.size(); cut += 97) {
    cut_names.push_back("cut" + std::to_string(cut) + ".mo0");
    scratch.write("in/" + cut_names.back(), two.substr(0, cut));
  }
  for (const auto& c : cases) scratch.write("in/" + c.name, c.bytes);
  scratch.make_dir("out");
  scratch.make_dir("bad");
  const RunResult r = run_morva({"in/*", "out", "1", "2", "-k"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Can't"), std::string::npos) << r.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lines = lines_from(r.out, "in/" + c.name);
    const std::size_t next = lines.find("\nConverts from file", 1);
    const std::string own = lines.substr(0, next == std::string::npos ? lines.size() : next + 1);
    if (c.last_line.empty()) {
      EXPECT_EQ(own.find("Leaves"), std::string::npos) << own;
      EXPECT_FALSE(test_support::zip_entries(read("out/" + c.name)).empty());
    } else {
      ASSERT_GE(own.size(), c.last_line.size() + 1) << own;
      EXPECT_EQ(own.substr(own.size() - c.last_line.size() - 1), c.last_line + "\n") << own;
      EXPECT_FALSE(test_support::file_exists(path("out/" + c.name)));
    }
    EXPECT_EQ(read("in/" + c.name), c.bytes);
  }
  EXPECT_NE(r.out.find("In bundle: ?[2J.pkt\n"), std::string::npos) << r.out;
  for (const std::string& name : cut_names) {
    EXPECT_NE(r.out.find("Leaves bundle \"in/" + name + "\" unchanged: "), std::string::npos)
        << name;
    EXPECT_FALSE(test_support::file_exists(path("out/" + name))) << name;
  }
  const std::vector<ZipEntry> odd = test_support::zip_entries(read("out/odd.mo0"));
  ASSERT_EQ(odd.size(), 3u);
  EXPECT_EQ(odd[1].name, "dup1.pkt");
  EXPECT_EQ(odd[2].name, "dup1.pkt");
  EXPECT_EQ(odd[2].bytes, converted_alone(netmail));
  EXPECT_EQ(read("out/nested.mo0"), nested) << "nothing to convert: copied";
  const std::string unzip = test_support::find_program("unzip");
  for (const char* written : {"out/odd.mo0", "out/nested.mo0"}) {
    if (unzip.empty()) break;
    const RunResult tested = test_support::run_program(unzip, {"-tq", path(written)});
    EXPECT_EQ(tested.status, 0) << written << "\n" << tested.out << tested.err;
  }

  // With --bad, every archive that cannot be read is moved aside, and counts as handled.
  const RunResult moved = run_morva({"in/*", "in", "1", "2", "-k", "--bad=bad"});
  EXPECT_EQ(moved.status, 1) << "the ARJ archive stays, not converted";
  EXPECT_NE(moved.out.find("Moves \"in/crc.mo0\" to \"bad/crc.mo0\"\n"), std::string::npos)
      << moved.out;
  EXPECT_EQ(moved.out.find("Leaves bundle \"in/crc.mo0\""), std::string::npos);
  EXPECT_EQ(list_dir(path("in")), "nested.mo0 odd.mo0 x.arj");
  EXPECT_EQ(test_support::Scratch::split(list_dir(path("bad"))).size(), cut_names.size() + 5);
  EXPECT_EQ(read("bad/crc.mo0"), cases[0].bytes);
}

// A dry run says what a run would say of a bundle and writes nothing, nor moves it.
TEST_F(BundleTest, ADryRunTouchesNoBundle) {
  const std::string good = test_support::zip_archive({{"a.pkt", netmail}});
  const std::string cut = good.substr(0, good.size() / 2);
  scratch.write("in/a.mo0", good);
  scratch.write("in/b.mo0", cut);
  scratch.make_dir("bad");
  const RunResult r = run_morva({"in/*", "in", "1", "2", "-k", "-n", "--bad=bad"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(
      r.out.find("Converts from file \"in/a.mo0\" to file \"in/a.mo0\"\nIn bundle: a.pkt\n" + node),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Moves \"in/b.mo0\" to \"bad/b.mo0\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(read("in/a.mo0"), good);
  EXPECT_EQ(read("in/b.mo0"), cut);
  EXPECT_EQ(list_dir(path("in")), "a.mo0 b.mo0");
  EXPECT_EQ(list_dir(path("bad")), "");
}

// A small archive whose member inflates to 1 GiB, its size said or hidden, and an archive of
// 100,000 members: refused in little memory, without inflating the member.
TEST_F(BundleTest, ABombAndAHordeAreRefusedInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#else
  std::vector<ZipMember> bomb = {{"bomb.pkt", netmail}};
  bomb[0].zeros_after = std::uint64_t{1} << 30;
  bomb[0].level = 1;
  const std::string said = test_support::zip_archive(bomb);
  ASSERT_LT(said.size(), 8u << 20);
  // The size in the archive's directory and in the member's own header made that of the packet.
  std::string hidden = with_central_field(said, 24, static_cast<std::uint32_t>(netmail.size()));
  for (int k = 0; k < 4; ++k)
    hidden[22 + k] = static_cast<char>(static_cast<std::uint32_t>(netmail.size()) >> (8 * k));
  std::vector<ZipMember> horde;
  for (int i = 0; i < 100000; ++i) horde.push_back({std::to_string(i), ""});
  scratch.write("in/said.mo0", said);
  scratch.write("in/hidden.mo0", hidden);
  scratch.write("in/horde.mo0", test_support::zip_archive(horde));
  scratch.make_dir("out");
  RunSettings settings;
  settings.address_space_limit = 100L << 20;
  const RunResult r = run_morva({"in/*", "out", "1", "2", "-j1"}, settings);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Can't"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Leaves bundle \"in/said.mo0\" unchanged: member \"bomb.pkt\" would "
                       "inflate beyond 256 MiB\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("In bundle: bomb.pkt\nLeaves bundle \"in/hidden.mo0\" unchanged: member "
                       "\"bomb.pkt\" does not match its size\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("Leaves bundle \"in/horde.mo0\" unchanged: it holds more than 65535 members\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(list_dir(path("out")), "");
#endif
}

}  // namespace
}  // namespace morva
