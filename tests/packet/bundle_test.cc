/*
 * Builds zip bundles in memory and checks how they are told from packets, converted member by
 * member, refused when unreadable, and inspected. Most conversion tests go through `convert`,
 * which runs `convert_bundle` on in-memory descriptors and hands back the outcome, the new archive
 * and the console text. Expected member bytes come from converting the same packet on its own, so
 * a bundle is held to the result of a lone packet. Faulty bundles are made by patching single
 * bytes or fields of a good archive, which leaves the rest of it as it was.
 */
#include "packet/bundle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "os/handles.h"
#include "packet/outcome.h"
#include "support/convert_in_memory.h"
#include "support/memory_stream.h"
#include "support/packet_builder.h"
#include "support/sample_packets.h"
#include "support/zip_builder.h"

namespace morva {
namespace {

using test_support::file_bytes;
using test_support::MessageFields;
using test_support::ZipEntry;
using test_support::ZipMember;

// A file in memory that holds `bytes`; the test stops where it cannot be made.
Descriptor memory_file(const std::string& bytes = {}) {
  Descriptor fd = test_support::memory_file(bytes);
  EXPECT_TRUE(fd.valid());
  return fd;
}

// Set 1 to set 2 throughout; only `kludge` varies. A test that turns it off has to hand the same
// settings to `converted_alone`, so that the expected bytes are made the same way as the bundle's.
Conversion conversion(bool kludge = true) {
  Conversion c;
  c.from = 1;
  c.to = 2;
  c.kludge = kludge;
  return c;
}

// What a run leaves behind, copied out so that a test can look at it after the descriptors of the
// run are closed.
struct BundleRun {
  PacketResult result;
  std::string bytes;  // the new bundle
  std::string out;    // the console
};

// Converts the bundle `bundle` as a run does, or in a dry run, where nothing is written.
BundleRun convert(const std::string& bundle, bool dry_run = false,
                  const Conversion& c = conversion()) {
  // All three files are made in a dry run too, but there `out` and `spool` are not handed over.
  const Descriptor in = memory_file(bundle);
  const Descriptor out = memory_file();
  const Descriptor spool = memory_file();
  test_support::RecordingReport report;
  Workspace workspace;
  // A dry run is told by -1 in place of both descriptors, the output and the spool, not by a flag.
  const BundleFiles files{in.get(), static_cast<off_t>(bundle.size()), dry_run ? -1 : out.get(),
                          dry_run ? -1 : spool.get()};
  // The order of the fields matters: a braced list is evaluated from left to right, so the
  // conversion has run before the output and the report are read. With `result` moved behind them,
  // both would be read while still empty.
  BundleRun run{convert_bundle(files, c, report, workspace), file_bytes(out.get()), report.out};
  // Checked in each run made through here, so the tests that call `convert` also pin down that
  // nothing goes to the error output, even for an unreadable bundle.
  EXPECT_EQ(report.err, "");
  return run;
}

// Hands over the contents twice, as the first bytes and as a descriptor with its size, because the
// choice can hang on the end of the file: see the cases below that differ only in a zip end
// record.
InputKind kind_of(const std::string& bytes) {
  const Descriptor fd = memory_file(bytes);
  return classify_input({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()},
                        fd.get(), static_cast<off_t>(bytes.size()));
}

// `echomail` and `netmail` refer into this vector, so it must stay defined above them and keep its
// elements where they are. The order within one file is also the order of initialisation.
const std::vector<test_support::SamplePacket> samples = test_support::sample_packets();
const std::string& echomail = samples[0].bytes;
const std::string& netmail = samples[1].bytes;

// An archive of no members: its end record alone (libzip writes no such archive).
const std::string empty_zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// What converting `packet` alone gives.
std::string converted_alone(const std::string& packet, const Conversion& c = conversion()) {
  return test_support::convert_in_memory(packet, c).bytes;
}

// A packet whose header is `header` (a type-2 packet of node 201/14 where not given).
std::string packet_with(const std::string& header) {
  // In code page 437 the bytes 0x84 and 0x94 are "ä" and "ö", so the message holds characters
  // beyond ASCII.
  return header + test_support::message("R\x84ksm\x94rg", "Hej\r") + test_support::packet_end();
}

TEST(ClassifyInput, ZipArchivesAndPacketsThatBeginAsThey) {
  // A file that opens with a zip signature is a packet only if it also reads as type 2 and no zip
  // end record closes it. The cases take these conditions one at a time.
  const std::string zip = test_support::zip_archive({{"a.pkt", netmail}});
  // Node 19280 to node 1027: "PK\3\4", and type 2 at bytes 18 and 19.
  const std::string pk_packet = packet_with(test_support::le16(19280) + test_support::le16(1027) +
                                            test_support::packet_header().substr(4));
  // Guards the arithmetic: 19280 is 0x4B50, stored low byte first as "PK", and 1027 is 0x0403,
  // stored as 03 04. Without the signature in front, the packet cases would pass for the wrong
  // reason.
  ASSERT_EQ(pk_packet.substr(0, 4), "PK\x03\x04");
  // An end record is 22 bytes, the last two being the length of its comment. In the case with
  // "abc" the length is 3, so the record ends exactly with the file and makes it a bundle. In the
  // next one the length is 0 but an "x" follows, so the record does not reach the end and the file
  // stays a packet.
  const struct {
    std::string bytes;
    InputKind::Kind want;
  } cases[] = {
      {zip, InputKind::Kind::bundle},
      {empty_zip, InputKind::Kind::bundle},
      {zip.substr(0, 97), InputKind::Kind::bundle},  // cut short: bytes 18-19 are no type 2
      {"PK\x03\x04", InputKind::Kind::bundle},
      {pk_packet, InputKind::Kind::packet},
      // The same bytes with a zip end record at their end, whose comment runs to the end.
      {pk_packet + std::string("PK\x05\x06", 4) + std::string(16, '\0') + "\x03" +
           std::string(1, '\0') + "abc",
       InputKind::Kind::bundle},
      {pk_packet + std::string("PK\x05\x06", 4) + std::string(18, '\0') + "x",
       InputKind::Kind::packet},
      {netmail, InputKind::Kind::packet},
      {"", InputKind::Kind::packet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 24)));
    EXPECT_EQ(kind_of(c.bytes).kind, c.want);
  }
}

TEST(ClassifyInput, OtherArchivesOnlyWhereTheyDoNotReadAsAPacket) {
  // The mark of this format begins at the third byte, behind two others; the marks of the other
  // formats here open the file.
  const std::string lha = std::string("\x20\x5A") + "-lh5-" + std::string(40, '\0');
  const struct {
    std::string bytes;
    BundleFault kind;
  } cases[] = {
      {"\x60\xEA" + std::string(40, '\x01'), BundleFault::arj_archive},
      {"Rar!\x1A\x07" + std::string(40, '\0'), BundleFault::rar_archive},
      {"7z\xBC\xAF\x27\x1C" + std::string(40, '\0'), BundleFault::seven_zip_archive},
      {lha, BundleFault::lha_archive},
      {"\x1A\x08" + std::string(40, '\x05'), BundleFault::arc_archive},
      {"\x1A\x0B" + std::string(40, '\x05'), BundleFault::arc_archive},
  };
  // Each mark is tried twice: in front of filler, where it names the archive, and on a packet
  // header, where type 2 wins.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 6)));
    const InputKind kind = kind_of(c.bytes);
    EXPECT_EQ(kind.kind, InputKind::Kind::other_archive);
    EXPECT_EQ(kind.archive, c.kind);
    // The same first bytes on a type-2 header: a packet, as from node 282 (1A 01).
    std::string packet = packet_with(test_support::packet_header());
    // The six bytes lie well before the type at bytes 18 and 19, so the header still reads as type
    // 2.
    packet.replace(0, 6, c.bytes.substr(0, 6));
    EXPECT_EQ(kind_of(packet).kind, InputKind::Kind::packet);
  }
  EXPECT_EQ(
      kind_of(packet_with(test_support::le16(282) + test_support::packet_header().substr(2))).kind,
      InputKind::Kind::packet);
  // Packet is also the answer where nothing is recognised: these 42 bytes are shorter than a
  // packet header, and it is left to the conversion to refuse them.
  EXPECT_EQ(kind_of("\x1A\x0C" + std::string(40, '\x05')).kind, InputKind::Kind::packet)
      << "no method of ARC";
}

// Every member of the bundle as it went in and as it came out.
TEST(ConvertBundle, PacketMembersConvertedAndTheRestCopiedAsTheyAre) {
  // The positions count: the lines below set properties by index, and the loop at the end takes 0,
  // 2 and 4 for the packets.
  std::vector<ZipMember> members = {
      {"0a1b2c3d.pkt", netmail},
      {"readme.txt", "Hello\r\n"},
      {"0A1B2C3E.PKT", echomail},
      {"sub/", ""},
      {"inner", netmail},  // a packet by its data, whatever its name
      {"notes.txt", std::string(3000, 'x')},
  };
  members[0].comment = "netmail of today";
  members[0].dos_time = 0x1234;
  // The upper 16 bits of the external attributes carry a Unix mode: here a regular file with 0600,
  // and for "sub/" a directory with 0755.
  members[0].external_attributes = 0100600u << 16;
  members[1].method = ZipMember::Method::store;
  members[2].method = ZipMember::Method::store;  // deflated when converted
  members[3].external_attributes = 040755u << 16;
  members[5].method = ZipMember::Method::bzip2;  // not a packet: copied, however compressed
  const std::string bundle = test_support::zip_archive(members, "bundle of 2:201/14");
  const BundleRun r = convert(bundle);
  EXPECT_EQ(r.result.outcome, StreamOutcome::converted);
  const std::string node = "PKT-file created at node : 201/14\nOld CHRS: IBMPC 2\n";
  EXPECT_EQ(r.out, "In bundle: 0a1b2c3d.pkt\n" + node +
                       "In bundle: readme.txt (not a packet, copied as it is)\n"
                       "In bundle: 0A1B2C3E.PKT\n" +
                       node +
                       "In bundle: sub/ (not a packet, copied as it is)\n"
                       "In bundle: inner\n" +
                       node + "In bundle: notes.txt (not a packet, copied as it is)\n");
  const std::vector<ZipEntry> before = test_support::zip_entries(bundle);
  const std::vector<ZipEntry> after = test_support::zip_entries(r.bytes);
  // Stops the test on a mismatch, since the loop indexes `after` by the positions in `before`.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].name);
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].modified, before[i].modified);
    EXPECT_EQ(after[i].external_attributes, before[i].external_attributes);
    EXPECT_EQ(after[i].host_system, before[i].host_system);
    EXPECT_EQ(after[i].comment, before[i].comment);
    EXPECT_TRUE(after[i].readable);
    const bool packet = i == 0 || i == 2 || i == 4;
    // A converted member is compared unpacked, as its data is compressed anew and comes out
    // deflated even where it went in stored. A copied one is compared in its compressed form,
    // which shows that it was not unpacked and packed again.
    if (packet) {
      EXPECT_EQ(after[i].bytes, converted_alone(before[i].bytes));
      EXPECT_EQ(after[i].method, ZIP_CM_DEFLATE);
    } else {
      EXPECT_EQ(after[i].compressed, before[i].compressed);
      EXPECT_EQ(after[i].method, before[i].method);
    }
  }
  // The archive's comment with them.
  EXPECT_NE(r.bytes.find("bundle of 2:201/14"), std::string::npos);
}

// The good packet goes first and must come out converted, so one bad member neither stops the
// bundle nor undoes its neighbour; the outcome is then `in_part`. In the last case the first
// message reads well, but the second, of type 3, ends the reading. Writing the converted part
// would drop what follows, so the whole member stays.
TEST(ConvertBundle, AMemberThatCannotBeConvertedWholeIsCopiedAsItIs) {
  MessageFields wrong;
  wrong.type = 3;
  const std::string header = test_support::packet_header(201, 14);
  const struct {
    std::string packet;
    // Only what follows the line "In bundle: bad.pkt"; the lines before it are the same in each
    // case.
    std::string lines;
  } cases[] = {
      {"short",
       "Not a packet: shorter than its 58-byte header\n"
       "Leaves \"bad.pkt\" unchanged: it is too short to be a packet\n"},
      {test_support::packet_header(201, 14, 3) + test_support::packet_end(),
       "PKT-file created at node : 201/14\nUnknown packet type\n"
       "Leaves \"bad.pkt\" unchanged: it is not a packet of type 2\n"},
      {header + test_support::message("a", "b") + test_support::message_bytes(wrong) +
           test_support::packet_end(),
       "PKT-file created at node : 201/14\nIdcode : 3\nIllegal packet type\n"
       "Leaves \"bad.pkt\" unchanged: its later messages would be lost\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string bundle =
        test_support::zip_archive({{"good.pkt", netmail}, {"bad.pkt", c.packet}});
    const BundleRun r = convert(bundle, false, conversion(false));
    EXPECT_EQ(r.result.outcome, BundleOutcome::in_part);
    EXPECT_EQ(r.out,
              "In bundle: good.pkt\nPKT-file created at node : 201/14\n"
              "Old CHRS: IBMPC 2\nIn bundle: bad.pkt\n" +
                  c.lines);
    const std::vector<ZipEntry> before = test_support::zip_entries(bundle);
    const std::vector<ZipEntry> after = test_support::zip_entries(r.bytes);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].bytes, converted_alone(netmail, conversion(false)));
    EXPECT_EQ(after[1].compressed, before[1].compressed);
    EXPECT_EQ(after[1].bytes, c.packet);
  }
}

// Where no member changes, the bundle is copied whole: an empty one, one without packets, one
// whose every packet is copied as it is.
TEST(ConvertBundle, ABundleWithNothingToConvertIsCopiedByteForByte) {
  // The outcome does not tell whether any byte changed. Members that are no packets still give
  // `converted`, while a *.pkt that has to be left as it is gives `in_part`. Comparing whole
  // archives covers headers, directory and comment as well.
  const struct {
    std::string bundle;
    Outcome outcome;
  } cases[] = {
      {empty_zip, StreamOutcome::converted},
      {test_support::zip_archive({{"a.txt", "text"}, {"b/", ""}}, "comment"),
       StreamOutcome::converted},
      {test_support::zip_archive({{"a.pkt", "short"}}), BundleOutcome::in_part},
  };
  for (const auto& c : cases) {
    const BundleRun r = convert(c.bundle);
    EXPECT_EQ(r.result.outcome, c.outcome);
    EXPECT_EQ(r.bytes, c.bundle);
  }
}

// The bundle mixes members that convert, one that is copied and one that is left unchanged, so the
// console text compared here has each kind of line in it.
TEST(ConvertBundle, ADryRunWritesNothingAndSaysTheSame) {
  const std::string bundle = test_support::zip_archive(
      {{"a.pkt", netmail}, {"b.txt", "x"}, {"c.pkt", "short"}, {"d.pkt", echomail}});
  const BundleRun real = convert(bundle);
  const BundleRun dry = convert(bundle, true);
  EXPECT_EQ(dry.result.outcome, BundleOutcome::in_part);
  EXPECT_EQ(dry.out, real.out);
  EXPECT_EQ(dry.bytes, "");
}

// A copy of `bytes` with the 32-bit field at `offset` of the record whose signature `signature`
// stands at its `nth` place (0: the first) made `value`.
std::string with_field(std::string bytes, const std::string& signature, int nth, std::size_t offset,
                       std::uint32_t value) {
  // The signature is looked for in the raw bytes, so a match inside a member's data would count as
  // well. `bytes` is a copy, which lets calls be nested to patch two fields. The value is stored
  // low byte first: 0x12345678 becomes 78 56 34 12.
  std::size_t at = bytes.find(signature);
  for (int i = 0; i < nth && at != std::string::npos; ++i) at = bytes.find(signature, at + 1);
  EXPECT_NE(at, std::string::npos);
  for (int k = 0; k < 4; ++k) bytes[at + offset + k] = static_cast<char>(value >> (8 * k));
  return bytes;
}

const std::string central = std::string("PK\x01\x02", 4);
const std::string local = std::string("PK\x03\x04", 4);
// Offsets from the first byte of the signature. Both sizes are the uncompressed ones; the local
// header has that field two bytes earlier than the directory entry.
constexpr std::size_t central_crc = 16;
constexpr std::size_t central_size = 24;
constexpr std::size_t local_size = 22;

TEST(ConvertBundle, ABundleThatCannotBeReadIsNotWritten) {
  const std::string two = test_support::zip_archive({{"a.pkt", netmail}, {"b.pkt", echomail}});
  const std::string node = "PKT-file created at node : 201/14\nOld CHRS: IBMPC 2\n";
  std::vector<ZipMember> encrypted = {{"a.pkt", netmail}};
  encrypted[0].encrypted = true;
  std::vector<ZipMember> bzip2 = {{"a.txt", "x"}, {"b.pkt", netmail}};
  bzip2[1].method = ZipMember::Method::bzip2;
  std::string damaged_data = two;
  // The fixed part of a local header takes 30 bytes and the name "a.pkt" five, so byte 55 is the
  // one 20 bytes into the data, as long as the header has no extra field.
  damaged_data[30 + 5 + 20] ^= 0x55;  // inside the deflated bytes of a.pkt
  std::string damaged_directory = two;
  // The low byte of the length, which now claims at least 255 bytes for a name of five.
  damaged_directory[damaged_directory.find(central) + 28] = '\xFF';  // a name's length
  // The console lines show how far the reading came. A wrong CRC shows only when a member has been
  // read to its end, so the lines of b.pkt are all there. A size of 300 MiB, encryption or bzip2
  // is refused before the member is even named. The bzip2 case fails because the member is called
  // *.pkt; "notes.txt" above, compressed the same way, is copied.
  const struct {
    const char* what;
    std::string bundle;
    BundleFault fault;
    std::string member;
    std::string lines;  // of the members read before the fault
  } cases[] = {
      {"cut short", two.substr(0, two.size() - 10), BundleFault::no_directory, "", ""},
      {"not a zip", "PK\x03\x04 and then nothing", BundleFault::no_directory, "", ""},
      {"directory damaged", damaged_directory, BundleFault::damaged_directory, "", ""},
      {"CRC flipped", with_field(two, central, 1, central_crc, 0x12345678), BundleFault::member_crc,
       "b.pkt", "In bundle: a.pkt\n" + node + "In bundle: b.pkt\n" + node},
      {"data damaged", damaged_data, BundleFault::member_damaged, "a.pkt", "In bundle: a.pkt\n"},
      {"longer than its size",
       with_field(with_field(two, central, 0, central_size, 100), local, 0, local_size, 100),
       BundleFault::member_size, "a.pkt", "In bundle: a.pkt\n"},
      {"shorter than its size", with_field(two, central, 0, central_size, 5000),
       BundleFault::member_size, "a.pkt", "In bundle: a.pkt\n" + node},
      {"beyond 256 MiB", with_field(two, central, 1, central_size, 300u << 20),
       BundleFault::member_too_large, "b.pkt", "In bundle: a.pkt\n" + node},
      {"encrypted", test_support::zip_archive(encrypted), BundleFault::member_encrypted, "a.pkt",
       ""},
      {"bzip2", test_support::zip_archive(bzip2), BundleFault::member_method, "b.pkt",
       "In bundle: a.txt (not a packet, copied as it is)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A dry run has to find the same fault at the same member, with the same lines before it.
    for (const bool dry_run : {false, true}) {
      const BundleRun r = convert(c.bundle, dry_run);
      EXPECT_EQ(r.result.outcome, BundleOutcome::unreadable);
      EXPECT_EQ(r.result.fault, c.fault);
      EXPECT_EQ(r.result.member, c.member);
      EXPECT_EQ(r.out, c.lines);
    }
  }
}

// The local header of a member that is copied unread is read only when the bundle is written:
// one whose extra field would run past the end fails it then. (libzip writes every header anew
// from the directory: one whose signature alone is damaged comes out whole.)
TEST(ConvertBundle, ADamagedHeaderOfAMemberCopiedUnread) {
  std::vector<ZipMember> members = {{"a.pkt", netmail}, {"b.txt", "x"}};
  members[1].method = ZipMember::Method::bzip2;
  std::string bundle = test_support::zip_archive(members);
  // The search starts at 1 to pass over the header of a.pkt at offset 0, and so finds that of
  // b.txt.
  const std::size_t header = bundle.find(local, 1);
  std::string bad_signature = bundle;
  bad_signature[header + 3] = '\x05';
  BundleRun r = convert(bad_signature);
  EXPECT_EQ(r.result.outcome, StreamOutcome::converted);
  EXPECT_EQ(test_support::zip_entries(r.bytes).size(), 2u);
  std::string bad_extra = bundle;
  // The length of the extra field in the local header, now 0xFFFF: 65535 bytes, more than the file
  // has left.
  bad_extra[header + 28] = bad_extra[header + 29] = '\xFF';
  r = convert(bad_extra);
  EXPECT_EQ(r.result.outcome, BundleOutcome::unreadable);
  EXPECT_EQ(r.result.fault, BundleFault::damaged_directory);
}

// Cut short anywhere, a bundle is never taken for a whole one, nor read past its end.
TEST(ConvertBundle, CutAtEvery97thByte) {
  const std::string bundle = test_support::zip_archive(
      {{"a.pkt", netmail}, {"b.txt", "text"}, {"c.pkt", echomail}}, "comment");
  // Cuts at 97, 194, 291 and so on, staying below the full size, so the whole bundle is not among
  // them. Which fault is found depends on where the cut falls; the test asks only that there is
  // one.
  for (std::size_t cut = 97; cut < bundle.size(); cut += 97) {
    SCOPED_TRACE(cut);
    const BundleRun r = convert(bundle.substr(0, cut));
    EXPECT_EQ(r.result.outcome, BundleOutcome::unreadable);
    EXPECT_NE(r.result.fault, BundleFault::none);
  }
}

TEST(ConvertBundle, OddNamesAndMembers) {
  // The first name holds an escape sequence that clears a terminal and the byte 0x9B, a control
  // code as well. On the console both control bytes must appear as "?", while the archive keeps
  // the name as it was.
  const std::string bundle = test_support::zip_archive(
      {{"\x1B[2J\x9B.pkt", netmail}, {"dup1.pkt", echomail}, {"dup2.pkt", echomail}});
  std::string twice = bundle;
  // The duplicates are made by patching the finished archive, in the local headers and the
  // directory alike. The new name is as long as the old, so no offset moves. Each pass turns a "2"
  // into "1", so the search runs out of matches and the loop ends.
  for (std::size_t at; (at = twice.find("dup2.pkt")) != std::string::npos;) twice[at + 3] = '1';
  const std::string inner = test_support::zip_archive({{"x.pkt", netmail}});
  // The same inner archive under two names: as "inner.zip" it is passed over, as "x.pkt" it is
  // tried as a packet. Its first two bytes, "PK", then read as node 0x4B50, which is the 19280 in
  // the lines below.
  const std::string nested = test_support::zip_archive({{"inner.zip", inner}, {"x.pkt", inner}});
  const BundleRun odd = convert(twice);
  EXPECT_EQ(odd.result.outcome, StreamOutcome::converted);
  EXPECT_NE(odd.out.find("In bundle: ?[2J?.pkt\n"), std::string::npos) << odd.out;
  const std::vector<ZipEntry> after = test_support::zip_entries(odd.bytes);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].name, "\x1B[2J\x9B.pkt");
  EXPECT_EQ(after[1].name, "dup1.pkt");
  EXPECT_EQ(after[2].name, "dup1.pkt");
  EXPECT_EQ(after[2].bytes, converted_alone(echomail));
  // A zip inside: copied, and as a *.pkt not a packet of type 2.
  const BundleRun r = convert(nested);
  EXPECT_EQ(r.result.outcome, BundleOutcome::in_part);
  EXPECT_EQ(r.out,
            "In bundle: inner.zip (not a packet, copied as it is)\nIn bundle: x.pkt\n"
            "PKT-file created at node : 0/19280\nUnknown packet type\n"
            "Leaves \"x.pkt\" unchanged: it is not a packet of type 2\n");
  EXPECT_EQ(r.bytes, nested);
}

TEST(ConvertBundle, WriteAndReadFailuresAreTheOutcome) {
  const std::string bundle = test_support::zip_archive({{"a.pkt", netmail}});
  const Descriptor in = memory_file(bundle);
  const Descriptor spool = memory_file();
  // Each write to this device fails with ENOSPC, which stands in for a full disk.
  const Descriptor full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  // Shared by all three calls, so a workspace also has to be usable again after a run that failed.
  test_support::RecordingReport report;
  Workspace workspace;
  const off_t size = static_cast<off_t>(bundle.size());
  PacketResult r =
      convert_bundle({in.get(), size, full.get(), spool.get()}, conversion(), report, workspace);
  EXPECT_EQ(r.outcome, StreamOutcome::write_failed);
  EXPECT_EQ(r.error, ENOSPC);
  // The temporary file lives until the end of the full expression, so its descriptor is still open
  // while the bundle is converted.
  r = convert_bundle({in.get(), size, memory_file().get(), full.get()}, conversion(), report,
                     workspace);
  EXPECT_EQ(r.outcome, StreamOutcome::write_failed) << "the spool";
  // A directory can be opened for reading, but reading from it gives EISDIR. With -1 for both
  // targets there is nothing to write, so the error can only come from the input.
  const Descriptor folder(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  r = convert_bundle({folder.get(), size, -1, -1}, conversion(), report, workspace);
  EXPECT_EQ(r.outcome, StreamOutcome::read_failed);
  EXPECT_EQ(r.error, EISDIR);
}

// b.txt is counted among the three members but gets no line of its own. A member that is no good
// packet sets `bad`, while `read_error` stays 0, as the file itself could be read.
TEST(InspectBundle, EachPacketMemberAsAPacketFile) {
  const std::string bundle =
      test_support::zip_archive({{"a.pkt", netmail}, {"b.txt", "x"}, {"c.pkt", "short"}});
  const Descriptor fd = memory_file(bundle);
  test_support::RecordingReport report;
  Workspace workspace;
  const Inspection found =
      inspect_bundle({InputKind::Kind::bundle}, fd.get(), static_cast<off_t>(bundle.size()),
                     "in/x.mo0", conversion(), false, report, workspace);
  EXPECT_TRUE(found.bad) << "c.pkt is too short";
  EXPECT_EQ(found.read_error, 0);
  // The expected text for a.pkt is made by inspecting the same packet alone, with a report and a
  // workspace of its own, so this test does not repeat the wording of the packet lines.
  test_support::MemorySource source(netmail);
  test_support::RecordingReport alone;
  Workspace other;
  static_cast<void>(inspect_packet(source, conversion(), false, alone, other));
  EXPECT_EQ(report.out, "Bundle in/x.mo0: 3 members\nMember a.pkt\n" + alone.out +
                            "Member c.pkt\n  Not a packet: shorter than its 58-byte header\n");
}

// The kind is given directly instead of being worked out from the bytes: the four bytes "Rar!" are
// enough here because the answer comes from the kind.
TEST(InspectBundle, WhatCannotBeReadGetsTheLineOfItsConversion) {
  const std::string two = test_support::zip_archive({{"a.pkt", netmail}, {"b.pkt", echomail}});
  const std::string bad_crc = with_field(two, central, 0, central_crc, 1);
  const struct {
    InputKind kind;
    std::string bytes;
    std::string last_line;
  } cases[] = {
      {{InputKind::Kind::bundle},
       two.substr(0, 100),
       "Leaves bundle \"in/x.mo0\" unchanged: it ends without a zip directory\n"},
      {{InputKind::Kind::bundle},
       bad_crc,
       "Leaves bundle \"in/x.mo0\" unchanged: member \"a.pkt\" does not match its CRC\n"},
      {{InputKind::Kind::other_archive, BundleFault::rar_archive},
       "Rar!",
       "Leaves bundle \"in/x.mo0\" unchanged: RAR archives are not converted\n"},
  };
  for (const auto& c : cases) {
    const Descriptor fd = memory_file(c.bytes);
    test_support::RecordingReport report;
    Workspace workspace;
    const Inspection found = inspect_bundle(c.kind, fd.get(), static_cast<off_t>(c.bytes.size()),
                                            "in/x.mo0", conversion(), false, report, workspace);
    EXPECT_TRUE(found.bad);
    // Must stop the test: with a shorter report the unsigned subtraction below would wrap round,
    // and `substr` would throw. Only the end is compared, as lines about members may stand before
    // it.
    ASSERT_GE(report.out.size(), c.last_line.size());
    EXPECT_EQ(report.out.substr(report.out.size() - c.last_line.size()), c.last_line);
  }
}

}  // namespace
}  // namespace morva
