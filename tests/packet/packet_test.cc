/*
 * Checks the conversion of packets between character sets on two levels: convert_packet_stream
 * from a byte source to a byte sink, and convert_packet from file to file. Stream tests compare
 * the outcome, the bytes written and the console lines. File tests lay out folders in a Scratch
 * directory and look at what is left there afterwards. A file conversion needs its steps in order:
 * list the input's device and inode, open and prepare the output folder, then convert.
 * convert_path does this for one packet; tests that change a file in between, share a folder or
 * bring their own report do it by hand.
 */
#include "packet/packet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "filearea/file_area.h"
#include "support/memory_stream.h"
#include "support/packet_builder.h"
#include "support/runner.h"
#include "support/scratch.h"

namespace morva {
namespace {

using test_support::converted_end;
using test_support::kludge;
using test_support::MemorySink;
using test_support::MemorySource;
using test_support::message;
using test_support::message_bytes;
using test_support::MessageFields;
using test_support::packet_end;
using test_support::packet_header;
using test_support::read_file;
using test_support::Scratch;

// What a stream conversion leaves behind. Errors have no field, because convert_stream itself
// expects that none were reported.
struct StreamRun {
  Outcome outcome;
  std::string bytes;
  std::string console;
};

// Every conversion here gets its own report, and convert_stream and convert_path also make a new
// Workspace per call, so nothing carries over from one call to the next unless a test shares it on
// purpose.
class PacketTest : public ::testing::Test {
 protected:
  // Sets the two character sets alone; whatever else a Conversion holds keeps its default. In
  // these tests 1 is the set where a diaeresis is \x84 and 2 the one where it is \xE4.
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
    test_support::RecordingReport report;
    Workspace workspace;
    const PacketResult result =
        convert_packet_stream(in, out, conversion(from, to), report, workspace);
    // Makes this helper fit only for runs without a failure. Tests of read and write errors call
    // convert_packet_stream directly and look at the PacketResult.
    EXPECT_EQ(report.err, "");
    return {result.outcome, out.bytes(), report.out};
  }

  // The result together with both kinds of output kept apart, so that a test can tell a line on
  // the console from an error message.
  struct PathRun {
    PacketResult result;
    std::string out;
    std::string err;
  };
  // Converts `in_path` into `out_path` as a run does, with the input as it is listed now.
  static PathRun convert_path(const std::string& in_path, const std::string& out_path,
                              CharsetId from = 1, CharsetId to = 2) {
    // Each path is split into its folder and the rest, since a conversion is given an open folder
    // and a name in it. The rest is cut off by the length of the folder part, so the two joined
    // give the path again.
    const std::string in_dir = directory_part(in_path);
    const std::string out_dir = directory_part(out_path);
    // Has to live until convert_packet returns: files holds only the descriptor's number, not the
    // descriptor itself.
    const Descriptor in_folder(open(in_dir.c_str(), O_RDONLY | O_DIRECTORY));
    Descriptor out_folder(open(out_dir.c_str(), O_RDONLY | O_DIRECTORY));
    // Checked before out_folder is moved into the OutputFolder below, after which it can no longer
    // be asked.
    EXPECT_TRUE(in_folder.valid() && out_folder.valid()) << in_dir << " " << out_dir;
    PacketFiles files;
    files.in_folder = in_folder.get();
    files.in_name = in_path.substr(in_dir.size());
    files.in_path = in_path;
    struct stat listed;
    // The identity that the input must still have when it is opened. Where stat fails, as for a
    // missing name or a link that leads to itself, the two fields keep their defaults and the
    // conversion has to find the trouble by itself.
    if (stat(in_path.c_str(), &listed) == 0) {
      files.listed_device = listed.st_dev;
      files.listed_inode = listed.st_ino;
    }
    files.out_name = out_path.substr(out_dir.size());
    files.out_path = out_path;
    // A new OutputFolder for each call makes each call a run of its own. What an earlier call
    // wrote is then an ordinary earlier file, not an output of the same run, which would be
    // skipped.
    OutputFolder folder(std::move(out_folder));
    folder.prepare();
    test_support::RecordingReport report;
    Workspace workspace;
    const PacketResult result =
        convert_packet(files, folder, conversion(from, to), report, workspace);
    return {result, report.out, report.err};
  }
};

// A whole 58-byte header for node 201/14, shared by the tests. Cutting it, even by one byte to 57,
// gives a packet that is too short.
const std::string header = packet_header(201, 14);

TEST_F(PacketTest, AnEmptyPacketGetsItsHeaderAndThreeZeros) {
  const StreamRun r = convert_stream(header + packet_end(), 1, 2);
  EXPECT_EQ(r.outcome, StreamOutcome::converted);
  // The end is written anew as converted_end(), not copied from the input's packet_end(); expected
  // outputs here are therefore built with the one and inputs with the other.
  EXPECT_EQ(r.bytes, header + converted_end());
  EXPECT_EQ(r.console, "PKT-file created at node : 201/14\n");
}

TEST_F(PacketTest, ConvertsEveryMessage) {
  // The first message names no character set and is taken as set 1: \x84 becomes \xE4 and \x94
  // becomes \xF6. The second says in its kludge that it is LATIN-1 already, so its \xE4 must stay
  // as it is; converting it by the run's own setting would spoil it. The kludge itself is not in
  // the wanted output.
  const std::string in = header + message("\x84", "a\x94\r") +
                         message("b", kludge("CHRS: LATIN-1 2") + "\xE4") + packet_end();
  const std::string want =
      header + message("\xE4", "a\xF6\r") + message("b", "\xE4") + converted_end();
  EXPECT_EQ(convert_stream(in, 1, 2).bytes, want);
  // Pieces of 5 bytes end inside the header, inside message headers and inside strings, so the
  // result must not depend on where a read stops.
  EXPECT_EQ(convert_stream(in, 1, 2, 5).bytes, want) << "read in pieces of 5 bytes";
  // The way back. The kludge is gone by now, so both messages are taken as set 2, and the second
  // ends as \x84 although it came in as \xE4.
  EXPECT_EQ(convert_stream(want, 2, 1).bytes,
            header + message("\x84", "a\x94\r") + message("b", "\x84") + converted_end());
}

TEST_F(PacketTest, NegativeNodeNumbersPrintSigned) {
  // A node number is 16 bits wide and printed as signed: 65535 is 0xFFFF, which reads as -1.
  EXPECT_EQ(convert_stream(packet_header(-2, 65535) + packet_end(), 1, 2).console,
            "PKT-file created at node : -2/-1\n");
}

TEST_F(PacketTest, OtherPacketTypesAndShortHeadersWriteNothing) {
  // The types on either side of the accepted range's edge cases: the node line still comes first,
  // as the header is whole, and then the type stops the conversion. Not even the header or an end
  // is written, although a message follows.
  for (int type : {0, 3}) {
    const StreamRun r = convert_stream(packet_header(201, 14, type) + message("a", "b"), 1, 2);
    EXPECT_EQ(r.outcome, StreamOutcome::wrong_packet_type);
    EXPECT_EQ(r.bytes, "");
    EXPECT_EQ(r.console, "PKT-file created at node : 201/14\nUnknown packet type\n");
  }
  // 57 bytes is one short of a header, and the empty input counts as short too. No node line is
  // printed, since no number is taken from a header that is not whole.
  for (const std::string& in : {header.substr(0, 40), header.substr(0, 57), std::string()}) {
    const StreamRun r = convert_stream(in, 1, 2);
    EXPECT_EQ(r.outcome, StreamOutcome::too_short);
    EXPECT_EQ(r.bytes, "");
    EXPECT_EQ(r.console, "Not a packet: shorter than its 58-byte header\n");
  }
}

// The first message is kept, the output is closed with a proper end, and the good third message is
// lost with the bad one. The outcome ended_early is what tells a caller of that loss.
TEST_F(PacketTest, AMessageOfAnotherTypeEndsThePacket) {
  MessageFields bad;
  bad.type = 1;
  const std::string first = message("1", "one");
  const StreamRun r =
      convert_stream(header + first + message_bytes(bad) + message("3", "three"), 1, 2);
  EXPECT_EQ(r.outcome, StreamOutcome::ended_early);
  EXPECT_EQ(r.bytes, header + first + converted_end());
  EXPECT_EQ(r.console, "PKT-file created at node : 201/14\nIdcode : 1\nIllegal packet type\n");
}

TEST_F(PacketTest, BytesAfterThePacketEnd) {
  // The packet end takes two bytes of the 14 that a message header needs: with 11 more there are
  // 13 and no header, with 12 more there are exactly 14.
  const std::string first = message("1", "one");
  // Fewer than 14: no further header.
  EXPECT_EQ(convert_stream(header + first + packet_end() + std::string(11, 'x'), 1, 2).bytes,
            header + first + converted_end());
  // 12 or more: a header of type 0 is read, reported, and ends the packet.
  const StreamRun r = convert_stream(header + first + packet_end() + std::string(12, '\0'), 1, 2);
  EXPECT_EQ(r.bytes, header + first + converted_end());
  EXPECT_EQ(r.console, "PKT-file created at node : 201/14\nIdcode : 0\nIllegal packet type\n");
}

// A packet that ends inside a message is cut short, in that message; a packet that ends right
// after a message, or with fewer than 14 bytes that begin with two 0 bytes, is whole.
TEST_F(PacketTest, APacketCutShort) {
  const std::string first = message("1", "one");
  const std::string second = message("2", "two");
  // No packet end: every message converted and the end added.
  EXPECT_EQ(convert_stream(header + first, 1, 2).bytes, header + first + converted_end());
  // message is the number of the message that was cut, counted from 1, and 0 for a whole packet. A
  // single 0 byte is only half an end mark, so it counts as the start of a message. A 0 followed
  // by "x" is no end mark either: after one whole message it is message 2, cut short. A text that
  // lacks just its closing 0 is cut as well, though all its characters are there.
  const struct {
    std::string packet;
    Outcome outcome;
    int message;
  } cases[] = {
      {header + first + second, StreamOutcome::converted, 0},
      {header + first + std::string(2, '\0'), StreamOutcome::converted, 0},
      {header + first + std::string(13, '\0'), StreamOutcome::converted, 0},
      {header + first + std::string(2, '\0') + "abc", StreamOutcome::converted, 0},
      {header + first.substr(0, first.size() - 1), StreamOutcome::cut_short, 1},
      {header + first.substr(0, 14), StreamOutcome::cut_short, 1},
      {header + first.substr(0, 1), StreamOutcome::cut_short, 1},
      {header + std::string(1, '\0'), StreamOutcome::cut_short, 1},
      {header + first + second.substr(0, 13), StreamOutcome::cut_short, 2},
      {header + first + second.substr(0, second.size() - 1), StreamOutcome::cut_short, 2},
      {header + first + std::string(1, '\0') + "x", StreamOutcome::cut_short, 2},
  };
  for (const auto& c : cases) {
    // The cases have no names, so a failure is told apart by the packet's size.
    SCOPED_TRACE(c.packet.size());
    MemorySource in(c.packet);
    MemorySink out;
    test_support::RecordingReport report;
    Workspace workspace;
    const PacketResult r = convert_packet_stream(in, out, conversion(1, 2), report, workspace);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.message, c.message);
    // The lines of the messages before the cut one.
    EXPECT_EQ(report.out, "PKT-file created at node : 201/14\n");
  }
}

TEST_F(PacketTest, ReplacesTheOutputWhole) {
  Scratch s;
  const std::string in = header + message("\x84", "\x94") + packet_end();
  s.write("in/a.pkt", in);
  s.write("out/a.pkt", "old contents");
  const PathRun r = convert_path(s.path("in/a.pkt"), s.path("out/a.pkt"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(s.path("out/a.pkt")), header + message("\xE4", "\xF6") + converted_end());
  // The folder is listed as well as the file read, because a leftover temporary file would not
  // show in the contents of a.pkt.
  EXPECT_EQ(test_support::list_dir(s.path("out")), "a.pkt");  // no temporary file left
  EXPECT_EQ(read_file(s.path("in/a.pkt")), in);
}

TEST_F(PacketTest, NothingIsWrittenWhereNothingCanBeConverted) {
  Scratch s;
  s.write("in/short.pkt", header.substr(0, 40));
  s.write("in/type3.pkt", packet_header(1, 2, 3) + packet_end());
  const struct {
    const char* name;
    Outcome outcome;
    const char* out;
  } cases[] = {
      {"short.pkt", StreamOutcome::too_short, "Not a packet: shorter than its 58-byte header\n"},
      {"type3.pkt", StreamOutcome::wrong_packet_type,
       "PKT-file created at node : 1/2\nUnknown packet type\n"},
      // Listed, and gone since.
      {"missing.pkt", FileOutcome::changed_since_listed, ""},
      {"loop.pkt", FileOutcome::cannot_open_input, ""},
  };
  // A link to itself: following it fails with ELOOP. Something does stand at that name, so the
  // outcome is cannot_open_input and not changed_since_listed, and the system's reason reaches the
  // error message.
  ASSERT_EQ(symlink("loop.pkt", s.path("in/loop.pkt").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    // An earlier output stays as it was, and where none stood none is made.
    s.write("earlier/" + name, "earlier");
    s.make_dir("none");
    const PathRun r = convert_path(s.path("in/" + name), s.path("earlier/" + name));
    EXPECT_EQ(r.result.outcome, c.outcome);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(read_file(s.path("earlier/" + name)), "earlier");
    // The same input once more, now into a folder without an earlier output: it must stay empty,
    // of temporary files too.
    convert_path(s.path("in/" + name), s.path("none/" + name));
    EXPECT_EQ(test_support::list_dir(s.path("none")), "");
  }
  const PathRun r = convert_path(s.path("in/loop.pkt"), s.path("none/loop.pkt"));
  EXPECT_EQ(r.err, "Can't open file " + s.path("in/loop.pkt") +
                       " for reading: Too many levels of symbolic links\n");
}

// Where the memory runs out as a converted packet's lines are said, the packet stands in place
// all the same, and its result says that its lines are lost.
TEST_F(PacketTest, LinesThatCannotBeSaidLeaveTheConversionStanding) {
  Scratch s;
  const std::string in = header + message("\x84", "\x94") + packet_end();
  s.write("in/a.pkt", in);
  s.make_dir("out");
  // Set up by hand rather than through convert_path, which always passes a RecordingReport; here
  // the report has to throw.
  const Descriptor in_folder(open(s.path("in").c_str(), O_RDONLY | O_DIRECTORY));
  Descriptor out_folder(open(s.path("out").c_str(), O_RDONLY | O_DIRECTORY));
  PacketFiles files;
  files.in_folder = in_folder.get();
  files.in_name = files.out_name = "a.pkt";
  files.in_path = s.path("in/a.pkt");
  files.out_path = s.path("out/a.pkt");
  struct stat listed;
  ASSERT_EQ(stat(files.in_path.c_str(), &listed), 0);
  files.listed_device = listed.st_dev;
  files.listed_inode = listed.st_ino;
  OutputFolder folder(std::move(out_folder));
  folder.prepare();
  // Throws on every call, for lines and errors alike, so whatever the conversion tries to say
  // first runs into the lack of memory.
  struct NoMemory : Report {
    void line(std::string_view) override { throw std::bad_alloc(); }
    void error(std::string_view, int) override { throw std::bad_alloc(); }
  } no_memory;
  Workspace workspace;
  // The exception must not leave convert_packet. The outcome stays converted and lines_lost alone
  // tells of the trouble, so a caller has to look at both.
  const PacketResult r = convert_packet(files, folder, conversion(1, 2), no_memory, workspace);
  EXPECT_EQ(r.outcome, StreamOutcome::converted);
  EXPECT_TRUE(r.lines_lost);
  EXPECT_EQ(read_file(s.path("out/a.pkt")), header + message("\xE4", "\xF6") + converted_end());
}

TEST_F(PacketTest, AnOutputThatCannotBeMadeLeavesTheInputUnread) {
  Scratch s;
  const std::string in = header + packet_end();
  s.write("in/a.pkt", in);
  // A directory at the output path cannot be replaced by a file. The input is a good packet whose
  // header would give the node line, so an empty r.out below shows that the output is tried first.
  s.make_dir("out/a.pkt");
  const PathRun r = convert_path(s.path("in/a.pkt"), s.path("out/a.pkt"));
  EXPECT_EQ(r.result.outcome, FileOutcome::cannot_make_output);
  EXPECT_EQ(r.err, "Can't open file " + s.path("out/a.pkt") + " for writing: Is a directory\n");
  EXPECT_EQ(r.out, "");  // the input is not read
  EXPECT_EQ(read_file(s.path("in/a.pkt")), in);
}

TEST_F(PacketTest, AnInputChangedSinceItWasListedIsNotConverted) {
  Scratch s;
  const std::string in = header + message("\x84", "\x94") + packet_end();
  s.write("in/a.pkt", in);
  s.make_dir("out");
  const std::string in_dir = s.path("in/");
  const Descriptor in_folder(open(in_dir.c_str(), O_RDONLY | O_DIRECTORY));
  Descriptor out_folder(open(s.path("out").c_str(), O_RDONLY | O_DIRECTORY));
  OutputFolder folder(std::move(out_folder));
  folder.prepare();
  // Taken before the file is swapped, as a run lists its inputs first and converts them later.
  struct stat listed;
  ASSERT_EQ(stat(s.path("in/a.pkt").c_str(), &listed), 0);
  PacketFiles files;
  files.in_folder = in_folder.get();
  files.in_name = "a.pkt";
  files.in_path = "in/a.pkt";
  files.listed_device = listed.st_dev;
  files.listed_inode = listed.st_ino;
  files.out_name = "a.pkt";
  files.out_path = "out/a.pkt";
  // Another file in its place, then a FIFO, which must not hold the conversion.
  s.write("in/other.pkt", in);
  // The new file has the same bytes but another inode, as both existed at the same time. Only the
  // identity can give the change away, not the contents.
  ASSERT_EQ(rename(s.path("in/other.pkt").c_str(), s.path("in/a.pkt").c_str()), 0);
  test_support::RecordingReport report;
  Workspace workspace;
  EXPECT_EQ(convert_packet(files, folder, conversion(1, 2), report, workspace).outcome,
            FileOutcome::changed_since_listed);
  ASSERT_EQ(unlink(s.path("in/a.pkt").c_str()), 0);
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain open
  // would hang the test. The inode number of the first a.pkt may also have been given out again,
  // so the kind of file matters besides its identity.
  ASSERT_EQ(mkfifo(s.path("in/a.pkt").c_str(), 0666), 0);
  EXPECT_EQ(convert_packet(files, folder, conversion(1, 2), report, workspace).outcome,
            FileOutcome::changed_since_listed);
  EXPECT_EQ(report.merged, "");
  EXPECT_EQ(test_support::list_dir(s.path("out")), "");
}

// Two outputs that reach one file, as two names do in a folder that ignores case: the second
// would replace the packet that the first put in place, and is skipped without its lines.
TEST_F(PacketTest, AnOutputThatWouldReplaceAFileOfTheRunIsSkipped) {
  Scratch s;
  const std::string first = header + message("\x84", "first") + packet_end();
  s.write("in/msg.pkt", first);
  s.write("in/MSG.PKT", header + message("\x94", "second") + packet_end());
  s.make_dir("out");
  const Descriptor in_folder(open(s.path("in").c_str(), O_RDONLY | O_DIRECTORY));
  Descriptor out_folder(open(s.path("out").c_str(), O_RDONLY | O_DIRECTORY));
  // One OutputFolder serves both conversions, unlike in convert_path, because it is the folder's
  // knowledge of this run's outputs that is put to the test.
  OutputFolder folder(std::move(out_folder));
  folder.prepare();
  Workspace workspace;
  const auto convert = [&](const std::string& name, test_support::RecordingReport& report) {
    PacketFiles files;
    files.in_folder = in_folder.get();
    files.in_name = files.out_name = name;
    // These paths do not lead to the scratch files from the working directory, yet the packet is
    // converted: the files are reached through the open folders and their names, and the paths
    // serve for messages.
    files.in_path = "in/" + name;
    files.out_path = "out/" + name;
    struct stat listed;
    EXPECT_EQ(stat(s.path(files.in_path).c_str(), &listed), 0);
    files.listed_device = listed.st_dev;
    files.listed_inode = listed.st_ino;
    return convert_packet(files, folder, conversion(1, 2), report, workspace).outcome;
  };
  test_support::RecordingReport report;
  ASSERT_EQ(convert("msg.pkt", report), StreamOutcome::converted);
  const std::string converted = read_file(s.path("out/msg.pkt"));
  // Gives the first output a second name, which stands in for a folder that ignores case. The
  // names differ as text, so the clash shows only by the file that they reach.
  ASSERT_EQ(link(s.path("out/msg.pkt").c_str(), s.path("out/MSG.PKT").c_str()), 0);
  // A report of its own, so that the empty check below covers the second packet alone and not the
  // first one's node line.
  test_support::RecordingReport second;
  EXPECT_EQ(convert("MSG.PKT", second), PlanOutcome::output_written);
  EXPECT_EQ(second.merged, "");
  EXPECT_EQ(read_file(s.path("out/MSG.PKT")), converted);
  EXPECT_EQ(test_support::list_dir(s.path("out")), "MSG.PKT msg.pkt");
}

TEST_F(PacketTest, AMessageOfAWrongTypeInPlaceKeepsTheInput) {
  Scratch s;
  MessageFields bad;
  bad.type = 3;
  const std::string in =
      header + message("1", "one") + message_bytes(bad) + message("3", "three") + packet_end();
  s.write("in/a.pkt", in);
  // Input and output are the same file here. Ending early would replace the only copy of the third
  // message, so the outcome is kept_input, while the same packet into another folder ends early
  // and is written.
  const PathRun r = convert_path(s.path("in/a.pkt"), s.path("in/a.pkt"));
  EXPECT_EQ(r.result.outcome, FileOutcome::kept_input);
  EXPECT_EQ(r.out, "PKT-file created at node : 201/14\nIdcode : 3\nIllegal packet type\nLeaves \"" +
                       s.path("in/a.pkt") + "\" unchanged: its later messages would be lost\n");
  EXPECT_EQ(read_file(s.path("in/a.pkt")), in);
  // Into another folder the messages before it are written.
  s.make_dir("out");
  EXPECT_EQ(convert_path(s.path("in/a.pkt"), s.path("out/a.pkt")).result.outcome,
            StreamOutcome::ended_early);
  EXPECT_EQ(read_file(s.path("out/a.pkt")), header + message("1", "one") + converted_end());
  // A header of type 0 is the packet end, whatever follows it: the packet is converted whole.
  MessageFields end;
  end.type = 0;
  s.write("in/b.pkt", header + message("\x84", "one") + message_bytes(end) + message("x", "y"));
  EXPECT_EQ(convert_path(s.path("in/b.pkt"), s.path("in/b.pkt")).result.outcome,
            StreamOutcome::converted);
  EXPECT_EQ(read_file(s.path("in/b.pkt")), header + message("\xE4", "one") + converted_end());
}

TEST_F(PacketTest, AnInputThatIsNoRegularFileIsNotRead) {
  Scratch s;
  // convert_path lists the directory itself, so device and inode match when it is opened. It is
  // turned down for its kind, before the earlier output is touched.
  s.make_dir("in/dir.pkt");
  s.write("out/dir.pkt", "earlier");
  const PathRun r = convert_path(s.path("in/dir.pkt"), s.path("out/dir.pkt"));
  EXPECT_EQ(r.result.outcome, FileOutcome::changed_since_listed);
  EXPECT_EQ(read_file(s.path("out/dir.pkt")), "earlier");
  EXPECT_EQ(test_support::list_dir(s.path("out")), "dir.pkt");
}

TEST_F(PacketTest, AReplacedFileKeepsItsPermissions) {
  Scratch s;
  s.write("in/a.pkt", header + packet_end());
  s.write("out/a.pkt", "private");
  // Neither mode is what a new file gets under a common umask of 022, which is 0644. Both must
  // therefore be carried over from the file being replaced.
  chmod(s.path("out/a.pkt").c_str(), 0600);
  s.write("out/b.pkt", "shared");
  chmod(s.path("out/b.pkt").c_str(), 0664);
  convert_path(s.path("in/a.pkt"), s.path("out/a.pkt"));
  convert_path(s.path("in/a.pkt"), s.path("out/b.pkt"));
  // The umask can only be read by setting it, so it is set to 0 and put back at once, before the
  // next file is made.
  const mode_t mask = umask(0);
  umask(mask);
  convert_path(s.path("in/a.pkt"), s.path("out/c.pkt"));
  struct stat st;
  ASSERT_EQ(stat(s.path("out/a.pkt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(s.path("out/b.pkt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  ASSERT_EQ(stat(s.path("out/c.pkt").c_str(), &st), 0);
  // No earlier file stood here, so the usual rule for new files holds: with a umask of 022, 0666
  // gives 0644.
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST_F(PacketTest, ALinkAtTheOutputPathIsReplacedNotFollowed) {
  Scratch s;
  s.write("in/a.pkt", header + packet_end());
  s.write("victim", "keep me");
  s.make_dir("out");
  ASSERT_EQ(symlink(s.path("victim").c_str(), s.path("out/a.pkt").c_str()), 0);
  // Opening a FIFO for writing would wait for a reader. Like the link, it has to be replaced by
  // name, without being opened.
  ASSERT_EQ(mkfifo(s.path("out/b.pkt").c_str(), 0666), 0);
  convert_path(s.path("in/a.pkt"), s.path("out/a.pkt"));
  convert_path(s.path("in/a.pkt"), s.path("out/b.pkt"));
  EXPECT_EQ(read_file(s.path("victim")), "keep me");
  for (const char* name : {"out/a.pkt", "out/b.pkt"}) {
    struct stat st;
    // lstat looks at the name itself. stat would follow a link that was left in place and report
    // the regular file behind it.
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
  // The output is spelled "/./a.pkt" and further down an input "//short.pkt": comparing paths as
  // text would miss that both sides are one file.
  convert_path(s.path("a.pkt"), s.dir() + "/./a.pkt");
  EXPECT_EQ(read_file(s.path("a.pkt")), converted);
  convert_path(s.dir() + "//short.pkt", s.path("short.pkt"));
  EXPECT_EQ(read_file(s.path("short.pkt")), header.substr(0, 30));
  convert_path(s.path("type3.pkt"), s.path("type3.pkt"));
  EXPECT_EQ(read_file(s.path("type3.pkt")), packet_header(1, 2, 3));
  // A hard link at the output path: the other name keeps the input as it was.
  s.write("in/b.pkt", good);
  s.make_dir("out");
  // The new file takes over the name out/b.pkt only, and in/b.pkt goes on naming the old contents.
  // Writing into the existing file would have changed both.
  ASSERT_EQ(link(s.path("in/b.pkt").c_str(), s.path("out/b.pkt").c_str()), 0);
  convert_path(s.path("in/b.pkt"), s.path("out/b.pkt"));
  EXPECT_EQ(read_file(s.path("out/b.pkt")), converted);
  EXPECT_EQ(read_file(s.path("in/b.pkt")), good);
  EXPECT_EQ(test_support::list_dir(s.dir()), "a.pkt in out short.pkt type3.pkt");
}

TEST_F(PacketTest, AWriteErrorIsTheOutcome) {
  // Each \x84 becomes one \xE4, so the converted text is still 300000 bytes long and runs well
  // past the sink's 100000.
  const std::string big = header + message("s", std::string(300000, '\x84')) + packet_end();
  MemorySource in(big);
  MemorySink out(100000, EFBIG);
  test_support::RecordingReport report;
  Workspace workspace;
  const PacketResult r = convert_packet_stream(in, out, conversion(1, 2), report, workspace);
  EXPECT_EQ(r.outcome, StreamOutcome::write_failed);
  EXPECT_EQ(r.error, EFBIG);
}

TEST_F(PacketTest, AReadErrorIsTheOutcome) {
  // The source gives the header and a whole message and then fails where the end would be. A
  // packet that simply stopped there would count as converted, so the read error must be asked for
  // before the end of input is judged.
  test_support::FailingSource in(header + message("s", "text"), EIO);
  MemorySink out;
  test_support::RecordingReport report;
  Workspace workspace;
  const PacketResult r = convert_packet_stream(in, out, conversion(1, 2), report, workspace);
  EXPECT_EQ(r.outcome, StreamOutcome::read_failed);
  EXPECT_EQ(r.error, EIO);
}

TEST_F(PacketTest, AWriteErrorLeavesTheEarlierOutput) {
  Scratch s;
  const std::string big = header + message("s", std::string(300000, '\x84')) + packet_end();
  // Written before the limit is set: the input is itself larger than the 100000 bytes that the
  // child may write to a file.
  s.write("in/a.pkt", big);
  s.write("out/a.pkt", "earlier");
  test_support::RunSettings limited;
  limited.file_size_limit = 100000;
  // The file size limit holds for a whole process, so the conversion runs in a child. Expectations
  // that fail there would not reach this process; the outcome comes back as the exit status and
  // the error text through the file "err".
  const int status = test_support::run_in_child(
      [&] {
        const PathRun r = convert_path(s.path("in/a.pkt"), s.path("out/a.pkt"));
        s.write("err", r.err);
        return r.result.outcome == StreamOutcome::write_failed ? 0 : 1;
      },
      limited);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(s.path("err")),
            "Can't write file " + s.path("out/a.pkt") + ": File too large\n");
  EXPECT_EQ(read_file(s.path("out/a.pkt")), "earlier");
  // The half-written temporary file has to go after a failure as well, not only after a conversion
  // that succeeds.
  EXPECT_EQ(test_support::list_dir(s.path("out")), "a.pkt");
}

}  // namespace
}  // namespace morva
