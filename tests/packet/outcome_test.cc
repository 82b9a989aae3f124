/*
 * Checks the wording of the lines reported for each outcome of a packet or bundle, and the stream
 * each line goes to. Tables pair an outcome with its expected text; the tests fill a PacketResult
 * and a PacketFiles by hand, call report_opening and then report_closing on a RecordingReport, and
 * compare what it gathered. No packet is read or converted, so the paths are plain text. The lines
 * for a bundle's members are compared directly, as their functions return strings. The
 * out-of-memory lines are made in two ways that must agree.
 */
#include "packet/outcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "support/memory_stream.h"

namespace morva {
namespace {

// The first and the last test put these same two paths into their PacketFiles, so a path changed
// here must change there too.
const std::string converts = "Converts from file \"in/a.pkt\" to file \"out/a.pkt\"\n";
// Stands for what a packet prints between its opening and closing, so a line reported on the wrong
// side of it shows up.
const std::string own_lines = "PKT-file created at node : 201/14\n";

// Every outcome of every layer, from the lists that the static_asserts of packet/result.h keep
// whole.
std::vector<Outcome> every_outcome() {
  // An outcome added to one of these lists reaches both loops over this vector; the list of a new
  // layer has to be appended by hand.
  std::vector<Outcome> all;
  all.insert(all.end(), stream_outcomes.begin(), stream_outcomes.end());
  all.insert(all.end(), bundle_outcomes.begin(), bundle_outcomes.end());
  all.insert(all.end(), file_outcomes.begin(), file_outcomes.end());
  all.insert(all.end(), plan_outcomes.begin(), plan_outcomes.end());
  return all;
}

// Every outcome with the lines around a packet's own: the opening line, and the closing line on
// standard output or on the error stream, each with its newline.
TEST(OutcomeLines, EveryOutcomeWithItsLines) {
  const struct {
    Outcome outcome;
    // The errno value of the failure, 0 for an outcome without one. Its system text ends the
    // closing line: ENOSPC gives "No space left on device".
    int error;
    // Either the line that names both paths or one that begins with "Skips file"; the rows that
    // skip have no closing line.
    std::string opening;
    std::string closing_out;
    std::string closing_err;
  } cases[] = {
      {StreamOutcome::converted, 0, converts, "", ""},
      {StreamOutcome::ended_early, 0, converts, "", ""},
      {StreamOutcome::cut_short, 0, converts,
       "Leaves \"in/a.pkt\" unchanged: it ends inside message 3\n", ""},
      {FileOutcome::kept_input, 0, converts,
       "Leaves \"in/a.pkt\" unchanged: its later messages would be lost\n", ""},
      {StreamOutcome::too_short, 0, converts, "", ""},
      {StreamOutcome::wrong_packet_type, 0, converts, "", ""},
      {FileOutcome::cannot_open_input, ENOENT, converts, "",
       "Can't open file in/a.pkt for reading: No such file or directory\n"},
      {FileOutcome::changed_since_listed, 0,
       "Skips file \"in/a.pkt\": changed since it was listed\n", "", ""},
      {FileOutcome::cannot_make_output, EISDIR, converts, "",
       "Can't open file out/a.pkt for writing: Is a directory\n"},
      {StreamOutcome::read_failed, EIO, converts, "",
       "Can't read file in/a.pkt: Input/output error\n"},
      {StreamOutcome::write_failed, ENOSPC, converts, "",
       "Can't write file out/a.pkt: No space left on device\n"},
      {StreamOutcome::out_of_memory, ENOMEM, converts, "",
       "Can't convert file in/a.pkt: Cannot allocate memory\n"},
      {PlanOutcome::output_written, 0, "Skips file \"in/a.pkt\": output path already written\n", "",
       ""},
      {PlanOutcome::output_is_later_input, 0,
       "Skips file \"in/a.pkt\": its output path is the input file \"later/a.pkt\"\n", "", ""},
      {FileOutcome::replaced_while_converted, 0,
       "Skips file \"in/a.pkt\": replaced while it was converted\n", "", ""},
      {FileOutcome::moved_to_bad, 0, converts, "Moves \"in/a.pkt\" to \"bad/a.pkt\"\n", ""},
      {FileOutcome::move_failed, EACCES, converts, "",
       "Can't move file in/a.pkt to bad/a.pkt: Permission denied\n"},
      {BundleOutcome::in_part, 0, converts, "", ""},
      {BundleOutcome::unreadable, 0, converts,
       "Leaves bundle \"in/a.pkt\" unchanged: it cannot be read\n", ""},
      {BundleOutcome::other_archive, 0, converts,
       "Leaves bundle \"in/a.pkt\" unchanged: it cannot be read\n", ""},
  };
  PacketFiles files;
  files.in_name = files.out_name = "a.pkt";
  files.in_path = "in/a.pkt";
  files.out_path = "out/a.pkt";
  // Goes over the lists and not over the table, so that an outcome without a row fails the test
  // instead of going unchecked.
  for (const Outcome& outcome : every_outcome()) {
    const auto* found = std::find_if(std::begin(cases), std::end(cases),
                                     [&](const auto& c) { return c.outcome == outcome; });
    // A failed ASSERT leaves the test at once, so the end iterator is not dereferenced below.
    ASSERT_NE(found, std::end(cases)) << "an outcome without its lines in the table";
    const auto& c = *found;
    SCOPED_TRACE(c.opening + c.closing_out + c.closing_err);
    // The fault keeps its initial value here, for which both bundle outcomes give the general
    // reason "it cannot be read"; the next test sets each fault.
    PacketResult result{c.outcome, c.error};
    // The moved-to path, the message number and the later input are supplied for every outcome,
    // though few lines use them: 3 appears only for cut_short. A line that showed one of them out
    // of place would fail.
    result.moved_to = "bad/a.pkt";
    result.message = 3;
    test_support::RecordingReport report;
    report_opening(result, files, "later/a.pkt", report);
    // The report adds a newline to each line, so the one that own_lines ends with is cut off
    // first.
    report.line(own_lines.substr(0, own_lines.size() - 1));
    report_closing(result, files, report);
    EXPECT_EQ(report.out, c.opening + own_lines + c.closing_out);
    EXPECT_EQ(report.err, c.closing_err);
    // Checks the order across both streams, which out and err cannot show by themselves. Joining
    // the two closings works because no row fills both.
    EXPECT_EQ(report.merged, c.opening + own_lines + c.closing_out + c.closing_err);
  }
}

// Why a bundle is left as it was, for each fault and kind of archive.
TEST(OutcomeLines, EveryBundleFaultWithItsLine) {
  const struct {
    Outcome outcome;
    // Picks the reason: nine rows share the outcome unreadable and differ only in this.
    BundleFault fault;
    std::string reason;
  } cases[] = {
      {BundleOutcome::unreadable, BundleFault::no_directory, "it ends without a zip directory"},
      {BundleOutcome::unreadable, BundleFault::damaged_directory, "its zip directory is damaged"},
      {BundleOutcome::unreadable, BundleFault::too_many_members,
       "it holds more than 65535 members"},
      {BundleOutcome::unreadable, BundleFault::member_too_large,
       "member \"a?b.pkt\" would inflate beyond 256 MiB"},
      {BundleOutcome::unreadable, BundleFault::member_encrypted, "member \"a?b.pkt\" is encrypted"},
      {BundleOutcome::unreadable, BundleFault::member_method,
       "member \"a?b.pkt\" is compressed by another method than store and deflate"},
      {BundleOutcome::unreadable, BundleFault::member_crc,
       "member \"a?b.pkt\" does not match its CRC"},
      {BundleOutcome::unreadable, BundleFault::member_size,
       "member \"a?b.pkt\" does not match its size"},
      {BundleOutcome::unreadable, BundleFault::member_damaged, "member \"a?b.pkt\" is damaged"},
      {BundleOutcome::other_archive, BundleFault::arj_archive, "ARJ archives are not converted"},
      {BundleOutcome::other_archive, BundleFault::rar_archive, "RAR archives are not converted"},
      {BundleOutcome::other_archive, BundleFault::seven_zip_archive,
       "7z archives are not converted"},
      {BundleOutcome::other_archive, BundleFault::lha_archive, "LHA archives are not converted"},
      {BundleOutcome::other_archive, BundleFault::arc_archive, "ARC archives are not converted"},
  };
  PacketFiles files;
  files.in_path = "in/a.mo0";
  files.out_path = "out/a.mo0";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    PacketResult result(c.outcome);
    result.fault = c.fault;
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one. The escape byte must come out as "?", giving "a?b.pkt". The name is set for every row,
    // but only reasons about a single member show it.
    result.member =
        "a\x1B"
        "b.pkt";
    test_support::RecordingReport report;
    report_opening(result, files, "", report);
    report_closing(result, files, report);
    EXPECT_EQ(report.out,
              "Converts from file \"in/a.mo0\" to file \"out/a.mo0\"\n"
              "Leaves bundle \"in/a.mo0\" unchanged: " +
                  c.reason + "\n");
    EXPECT_EQ(report.err, "");
  }
}

// The lines of a bundle's members, names made safe for the console; a member's reason from the
// outcome of its packet, none for an outcome that no member is copied for.
TEST(OutcomeLines, TheLinesOfABundlesMembers) {
  EXPECT_EQ(member_opening_line("0a1b2c3d.pkt", true), "In bundle: 0a1b2c3d.pkt");
  // Byte 9B is a control code in the ISO 8859 sets, so bytes above 127 can need replacing as well
  // as those below 32.
  EXPECT_EQ(member_opening_line("read\x9Bme", false),
            "In bundle: read?me (not a packet, copied as it is)");
  EXPECT_EQ(member_left_line("x\ny.pkt", "it is too short to be a packet"),
            "Leaves \"x?y.pkt\" unchanged: it is too short to be a packet");
  EXPECT_EQ(member_left_reason({StreamOutcome::too_short}), "it is too short to be a packet");
  EXPECT_EQ(member_left_reason({StreamOutcome::wrong_packet_type}), "it is not a packet of type 2");
  // For a member this outcome has a reason, with the words that kept_input has in the first table,
  // while report_closing prints nothing for it.
  EXPECT_EQ(member_left_reason({StreamOutcome::ended_early}), "its later messages would be lost");
  PacketResult cut(StreamOutcome::cut_short);
  cut.message = 2;
  EXPECT_EQ(member_left_reason(cut), "it ends inside message 2");
  // Every outcome but these four must give an empty reason, converted and kept_input included; one
  // that gains a reason has to be excepted here and checked above.
  for (const Outcome& o : every_outcome()) {
    if (o == StreamOutcome::too_short || o == StreamOutcome::wrong_packet_type ||
        o == StreamOutcome::ended_early || o == StreamOutcome::cut_short)
      continue;
    EXPECT_EQ(member_left_reason({o}), "");
  }
  EXPECT_EQ(bundle_info_line("in/a.mo0", 3), "Bundle in/a.mo0: 3 members");
  EXPECT_EQ(member_info_line("a\x01.pkt"), "Member a?.pkt");
}

// Said in pieces where the memory ran out before the lines could be made: the lines of
// out_of_memory, word for word.
TEST(OutcomeLines, OutOfMemoryInPiecesIsWhatTheOutcomeSays) {
  PacketFiles files;
  files.in_path = "in/a.pkt";
  files.out_path = "out/a.pkt";
  test_support::RecordingReport pieces;
  report_out_of_memory(files, pieces);
  test_support::RecordingReport whole;
  // The closing line takes its system text from this error number, while report_out_of_memory is
  // given none and must arrive at the same words.
  const PacketResult result{StreamOutcome::out_of_memory, ENOMEM};
  report_opening(result, files, "", whole);
  report_closing(result, files, whole);
  // The opening goes to standard output and the failure to the error stream, so merged compares
  // their order as well.
  EXPECT_EQ(pieces.merged, whole.merged);
  // The comparison above would also hold if both ways were wrong alike; this one fixes the words
  // themselves.
  EXPECT_EQ(pieces.merged, converts + "Can't convert file in/a.pkt: Cannot allocate memory\n");
}

}  // namespace
}  // namespace morva
