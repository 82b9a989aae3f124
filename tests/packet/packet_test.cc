#include "packet/packet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/memory_stream.h"
#include "support/packet_builder.h"
#include "support/runner.h"
#include "support/scratch.h"

namespace morva {
namespace {

using testing::converted_end;
using testing::kludge;
using testing::MemorySink;
using testing::MemorySource;
using testing::message;
using testing::message_bytes;
using testing::MessageFields;
using testing::packet_end;
using testing::packet_header;
using testing::read_file;
using testing::Scratch;

struct StreamRun {
  PacketOutcome outcome;
  std::string bytes;
  std::string console;
};

class PacketTest : public ::testing::Test {
 protected:
  static Conversion conversion(CharsetId from, CharsetId to) {
    Conversion c;
    c.from = from;
    c.to = to;
    return c;
  }

  // Converts `packet` in memory, read in pieces of `piece` bytes.
  static StreamRun convert_stream(const std::string& packet, CharsetId from, CharsetId to,
                                  std::size_t piece = std::string::npos) {
    MemorySource in(packet, piece);
    MemorySink out;
    testing::RecordingReport report;
    const PacketResult result = convert_packet_stream(in, out, conversion(from, to), report);
    EXPECT_EQ(report.err, "");
    return {result.outcome, out.bytes(), report.out};
  }

  struct PathRun {
    PacketResult result;
    std::string out;
    std::string err;
  };
  static PathRun convert_path(const std::string& in_path, const std::string& out_path,
                              CharsetId from = 1, CharsetId to = 2) {
    testing::RecordingReport report;
    const PacketResult result = convert_packet(in_path, out_path, conversion(from, to), report);
    return {result, report.out, report.err};
  }
};

const std::string header = packet_header(201, 14);

TEST_F(PacketTest, AnEmptyPacketGetsItsHeaderAndThreeZeros) {
  const StreamRun r = convert_stream(header + packet_end(), 1, 2);
  EXPECT_EQ(r.outcome, PacketOutcome::converted);
  EXPECT_EQ(r.bytes, header + converted_end());
  EXPECT_EQ(r.console, "PKT-file created at node : 201/14\n");
}

TEST_F(PacketTest, ConvertsEveryMessage) {
  const std::string in = header + message("\x84", "a\x94\r") +
                         message("b", kludge("CHRS: LATIN-1 2") + "\xE4") + packet_end();
  const std::string want =
      header + message("\xE4", "a\xF6\r") + message("b", "\xE4") + converted_end();
  EXPECT_EQ(convert_stream(in, 1, 2).bytes, want);
  EXPECT_EQ(convert_stream(in, 1, 2, 5).bytes, want) << "read in pieces of 5 bytes";
  EXPECT_EQ(convert_stream(want, 2, 1).bytes,
            header + message("\x84", "a\x94\r") + message("b", "\x84") + converted_end());
}

TEST_F(PacketTest, NegativeNodeNumbersPrintSigned) {
  EXPECT_EQ(convert_stream(packet_header(-2, 65535) + packet_end(), 1, 2).console,
            "PKT-file created at node : -2/-1\n");
}

TEST_F(PacketTest, OtherPacketTypesAndShortHeadersWriteNothing) {
  for (int type : {0, 3}) {
    const StreamRun r = convert_stream(packet_header(201, 14, type) + message("a", "b"), 1, 2);
    EXPECT_EQ(r.outcome, PacketOutcome::wrong_packet_type);
    EXPECT_EQ(r.bytes, "");
    EXPECT_EQ(r.console, "PKT-file created at node : 201/14\nUnknown packet type\n");
  }
  const StreamRun r = convert_stream(header.substr(0, 40), 1, 2);
  EXPECT_EQ(r.outcome, PacketOutcome::too_short);
  EXPECT_EQ(r.bytes, "");
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(convert_stream("", 1, 2).outcome, PacketOutcome::too_short);
}

TEST_F(PacketTest, AMessageOfAnotherTypeEndsThePacket) {
  MessageFields bad;
  bad.type = 1;
  const std::string first = message("1", "one");
  const StreamRun r =
      convert_stream(header + first + message_bytes(bad) + message("3", "three"), 1, 2);
  EXPECT_EQ(r.outcome, PacketOutcome::ended_early);
  EXPECT_EQ(r.bytes, header + first + converted_end());
  EXPECT_EQ(r.console, "PKT-file created at node : 201/14\nIdcode : 1\nIllegal packet type\n");
}

TEST_F(PacketTest, BytesAfterThePacketEnd) {
  const std::string first = message("1", "one");
  // Fewer than 14: no further header.
  EXPECT_EQ(convert_stream(header + first + packet_end() + std::string(11, 'x'), 1, 2).bytes,
            header + first + converted_end());
  // 12 or more: a header of type 0 is read, reported, and ends the packet.
  const StreamRun r = convert_stream(header + first + packet_end() + std::string(12, '\0'), 1, 2);
  EXPECT_EQ(r.bytes, header + first + converted_end());
  EXPECT_EQ(r.console, "PKT-file created at node : 201/14\nIdcode : 0\nIllegal packet type\n");
}

TEST_F(PacketTest, APacketCutShort) {
  const std::string first = message("1", "one");
  // No packet end: every message converted and the end added.
  EXPECT_EQ(convert_stream(header + first, 1, 2).bytes, header + first + converted_end());
  // Cut in the text of the last message: that text closed where the input ends.
  EXPECT_EQ(convert_stream(header + first.substr(0, first.size() - 2), 1, 2).bytes,
            header + first.substr(0, first.size() - 2) + '\0' + converted_end());
}

TEST_F(PacketTest, ReplacesTheOutputWhole) {
  Scratch s;
  const std::string in = header + message("\x84", "\x94") + packet_end();
  s.write("in/a.pkt", in);
  s.write("out/a.pkt", "old contents");
  const PathRun r = convert_path(s.path("in/a.pkt"), s.path("out/a.pkt"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(s.path("out/a.pkt")), header + message("\xE4", "\xF6") + converted_end());
  EXPECT_EQ(testing::list_dir(s.path("out")), "a.pkt");  // no temporary file left
  EXPECT_EQ(read_file(s.path("in/a.pkt")), in);
}

TEST_F(PacketTest, EmptyOutputsWhereNothingCanBeConverted) {
  Scratch s;
  s.write("in/short.pkt", header.substr(0, 40));
  s.write("in/type3.pkt", packet_header(1, 2, 3) + packet_end());
  for (const char* name : {"short.pkt", "type3.pkt", "missing.pkt"}) {
    s.write(std::string("out/") + name, "earlier");
    convert_path(s.path(std::string("in/") + name), s.path(std::string("out/") + name));
    EXPECT_TRUE(testing::file_exists(s.path(std::string("out/") + name))) << name;
    EXPECT_EQ(read_file(s.path(std::string("out/") + name)), "") << name;
  }
  const PathRun r = convert_path(s.path("in/missing.pkt"), s.path("out/missing.pkt"));
  EXPECT_EQ(r.err, "Can't open file " + s.path("in/missing.pkt") +
                       " for reading: No such file or directory\n");
  EXPECT_EQ(testing::list_dir(s.path("out")), "missing.pkt short.pkt type3.pkt");
}

TEST_F(PacketTest, OutputsThatCannotBeMade) {
  Scratch s;
  const std::string in = header + packet_end();
  s.write("in/a.pkt", in);
  s.make_dir("out/a.pkt");
  PathRun r = convert_path(s.path("in/a.pkt"), s.path("out/a.pkt"));
  EXPECT_EQ(r.err, "Can't open file " + s.path("out/a.pkt") + " for writing: Is a directory\n");
  EXPECT_EQ(r.out, "");  // the input is not opened
  r = convert_path(s.path("in/a.pkt"), s.path("nowhere/a.pkt"));
  EXPECT_EQ(r.err, "Can't open file " + s.path("nowhere/a.pkt") +
                       " for writing: No such file or directory\n");
  s.write("file", "");
  r = convert_path(s.path("in/a.pkt"), s.path("file/a.pkt"));
  EXPECT_EQ(r.err, "Can't open file " + s.path("file/a.pkt") + " for writing: Not a directory\n");
  EXPECT_EQ(read_file(s.path("in/a.pkt")), in);
}

TEST_F(PacketTest, AReadErrorLeavesNoOutput) {
  Scratch s;
  s.make_dir("in/dir.pkt");  // opens, but cannot be read
  s.write("out/dir.pkt", "earlier");
  const PathRun r = convert_path(s.path("in/dir.pkt"), s.path("out/dir.pkt"));
  EXPECT_EQ(r.err, "Can't read file " + s.path("in/dir.pkt") + ": Is a directory\n");
  EXPECT_EQ(read_file(s.path("out/dir.pkt")), "earlier");
  EXPECT_EQ(testing::list_dir(s.path("out")), "dir.pkt");
}

TEST_F(PacketTest, AReplacedFileKeepsItsPermissions) {
  Scratch s;
  s.write("in/a.pkt", header + packet_end());
  s.write("out/a.pkt", "private");
  chmod(s.path("out/a.pkt").c_str(), 0600);
  s.write("out/b.pkt", "shared");
  chmod(s.path("out/b.pkt").c_str(), 0664);
  convert_path(s.path("in/a.pkt"), s.path("out/a.pkt"));
  convert_path(s.path("in/a.pkt"), s.path("out/b.pkt"));
  const mode_t mask = umask(0);
  umask(mask);
  convert_path(s.path("in/a.pkt"), s.path("out/c.pkt"));
  struct stat st;
  ASSERT_EQ(stat(s.path("out/a.pkt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(s.path("out/b.pkt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  ASSERT_EQ(stat(s.path("out/c.pkt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST_F(PacketTest, ALinkAtTheOutputPathIsReplacedNotFollowed) {
  Scratch s;
  s.write("in/a.pkt", header + packet_end());
  s.write("victim", "keep me");
  s.make_dir("out");
  ASSERT_EQ(symlink(s.path("victim").c_str(), s.path("out/a.pkt").c_str()), 0);
  ASSERT_EQ(mkfifo(s.path("out/b.pkt").c_str(), 0666), 0);
  convert_path(s.path("in/a.pkt"), s.path("out/a.pkt"));
  convert_path(s.path("in/a.pkt"), s.path("out/b.pkt"));
  EXPECT_EQ(read_file(s.path("victim")), "keep me");
  for (const char* name : {"out/a.pkt", "out/b.pkt"}) {
    struct stat st;
    ASSERT_EQ(lstat(s.path(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(read_file(s.path(name)), header + converted_end());
  }
}

TEST_F(PacketTest, TheSameFileIsReplacedOnlyByItsWholeConversion) {
  Scratch s;
  const std::string good = header + message("\x84", "\x94") + packet_end();
  const std::string converted = header + message("\xE4", "\xF6") + converted_end();
  s.write("a.pkt", good);
  s.write("short.pkt", header.substr(0, 30));
  s.write("type3.pkt", packet_header(1, 2, 3));
  convert_path(s.path("a.pkt"), s.dir() + "/./a.pkt");
  EXPECT_EQ(read_file(s.path("a.pkt")), converted);
  convert_path(s.path("short.pkt"), s.dir() + "//short.pkt");
  EXPECT_EQ(read_file(s.path("short.pkt")), header.substr(0, 30));
  convert_path(s.path("type3.pkt"), s.path("type3.pkt"));
  EXPECT_EQ(read_file(s.path("type3.pkt")), packet_header(1, 2, 3));
  // A hard link at the output path: the other name keeps the input as it was.
  s.write("in/b.pkt", good);
  s.make_dir("out");
  ASSERT_EQ(link(s.path("in/b.pkt").c_str(), s.path("out/b.pkt").c_str()), 0);
  convert_path(s.path("in/b.pkt"), s.path("out/b.pkt"));
  EXPECT_EQ(read_file(s.path("out/b.pkt")), converted);
  EXPECT_EQ(read_file(s.path("in/b.pkt")), good);
  EXPECT_EQ(testing::list_dir(s.dir()), "a.pkt in out short.pkt type3.pkt");
}

TEST_F(PacketTest, AWriteErrorIsTheOutcome) {
  const std::string big = header + message("s", std::string(300000, '\x84')) + packet_end();
  MemorySource in(big);
  MemorySink out(100000, EFBIG);
  testing::RecordingReport report;
  const PacketResult r = convert_packet_stream(in, out, conversion(1, 2), report);
  EXPECT_EQ(r.outcome, PacketOutcome::write_failed);
  EXPECT_EQ(r.error, EFBIG);
}

TEST_F(PacketTest, AReadErrorIsTheOutcome) {
  testing::FailingSource in(header + message("s", "text"), EIO);
  MemorySink out;
  testing::RecordingReport report;
  const PacketResult r = convert_packet_stream(in, out, conversion(1, 2), report);
  EXPECT_EQ(r.outcome, PacketOutcome::read_failed);
  EXPECT_EQ(r.error, EIO);
}

TEST_F(PacketTest, AWriteErrorLeavesTheEarlierOutput) {
  Scratch s;
  const std::string big = header + message("s", std::string(300000, '\x84')) + packet_end();
  s.write("in/a.pkt", big);
  s.write("out/a.pkt", "earlier");
  testing::RunSettings limited;
  limited.file_size_limit = 100000;
  const int status = testing::run_in_child(
      [&] {
        const PathRun r = convert_path(s.path("in/a.pkt"), s.path("out/a.pkt"));
        s.write("err", r.err);
        return r.result.outcome == PacketOutcome::write_failed ? 0 : 1;
      },
      limited);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(s.path("err")),
            "Can't write file " + s.path("out/a.pkt") + ": File too large\n");
  EXPECT_EQ(read_file(s.path("out/a.pkt")), "earlier");
  EXPECT_EQ(testing::list_dir(s.path("out")), "a.pkt");
}

}  // namespace
}  // namespace morva
