// A real tosser reads what morva writes: crashmail tosses converted packets into *.MSG areas, and
// the stored messages are checked. The cases skip themselves where crashmail is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/packet_builder.h"
#include "support/runner.h"
#include "support/scratch.h"
#include "support/zip_builder.h"

namespace morva {
namespace {

using test_support::converted_end;
using test_support::kludge;
using test_support::message_bytes;
using test_support::MessageFields;
using test_support::packet_end;
using test_support::packet_header;
using test_support::read_file;
using test_support::RunResult;
using test_support::RunSettings;

// A stored message: from 36, to 36, subject 72 and date 20 bytes, 16-bit fields, then the text.
constexpr std::size_t stored_to_offset = 36;
constexpr std::size_t stored_subject_offset = 72;
constexpr std::size_t stored_date_offset = 144;
constexpr std::size_t stored_dest_node_offset = 166;
constexpr std::size_t stored_orig_node_offset = 168;
constexpr std::size_t stored_orig_net_offset = 172;
constexpr std::size_t stored_dest_net_offset = 174;
constexpr std::size_t stored_dest_zone_offset = 176;
constexpr std::size_t stored_orig_zone_offset = 178;
constexpr std::size_t stored_attribute_offset = 186;
constexpr std::size_t stored_text_offset = 190;

// Crashmail marks every message it stores as sent, so that a scan does not export it again.
constexpr int attribute_sent = 0x0008;
constexpr int attribute_private = 0x0001;

// One message as an area holds it, each string cut at its first 0: crashmail leaves stray bytes
// after the 0 in the fixed-width fields.
struct StoredMessage {
  std::string from;
  std::string to;
  std::string subject;
  std::string date;
  std::array<int, 6> address;  // orig zone, net, node; dest zone, net, node (all 0 for echomail)
  int attribute;
  std::string text;  // without its closing 0
};

bool operator==(const StoredMessage& a, const StoredMessage& b) {
  return std::tie(a.from, a.to, a.subject, a.date, a.address, a.attribute, a.text) ==
         std::tie(b.from, b.to, b.subject, b.date, b.address, b.attribute, b.text);
}

void PrintTo(const StoredMessage& m, std::ostream* os) {
  *os << "\n  from " << ::testing::PrintToString(m.from) << ", to "
      << ::testing::PrintToString(m.to) << ", subject " << ::testing::PrintToString(m.subject)
      << ", date " << ::testing::PrintToString(m.date) << ", " << m.address[0] << ":"
      << m.address[1] << "/" << m.address[2] << " to " << m.address[3] << ":" << m.address[4] << "/"
      << m.address[5] << ", attribute " << m.attribute << "\n  text "
      << ::testing::PrintToString(m.text);
}

// The `width` bytes at `offset`, up to their first 0.
std::string cut_at_zero(const std::string& bytes, std::size_t offset, std::size_t width) {
  const std::string field = bytes.substr(offset, width);
  return field.substr(0, field.find('\0'));
}

int stored_le16(const std::string& bytes, std::size_t offset) {  // low byte first
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return p[0] | p[1] << 8;
}

// The fields of a *.MSG file; a file too short for the header reads as from "short file".
StoredMessage parse_stored(const std::string& bytes) {
  if (bytes.size() < stored_text_offset) return {"short file", "", "", "", {}, 0, bytes};
  return {cut_at_zero(bytes, 0, stored_to_offset),
          cut_at_zero(bytes, stored_to_offset, stored_subject_offset - stored_to_offset),
          cut_at_zero(bytes, stored_subject_offset, stored_date_offset - stored_subject_offset),
          cut_at_zero(bytes, stored_date_offset, 20),
          {stored_le16(bytes, stored_orig_zone_offset), stored_le16(bytes, stored_orig_net_offset),
           stored_le16(bytes, stored_orig_node_offset), stored_le16(bytes, stored_dest_zone_offset),
           stored_le16(bytes, stored_dest_net_offset), stored_le16(bytes, stored_dest_node_offset)},
          stored_le16(bytes, stored_attribute_offset),
          cut_at_zero(bytes, stored_text_offset, std::string::npos)};
}

bool by_subject(const StoredMessage& a, const StoredMessage& b) {
  return a.subject < b.subject;
}

// The number crashmail's summary gives after `label`; -1 when the label is missing.
int logged_count(const std::string& log, const std::string& label) {
  const std::size_t at = log.rfind(label);
  return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + label.size());
}

// The line of `text` that starts with `prefix`, with its CR; empty when there is none.
std::string line_starting(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.find("\r" + prefix);
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\r', at + 1) - at);
}

// The date string of the first message in a packet: after the 58-byte packet header and the
// 14-byte message header.
std::string first_date(const std::string& packet) {
  return packet.size() < 72 ? "" : packet.substr(72, packet.find('\0', 72) - 72);
}

const std::string new_kludge =
    "\x01"
    "CHRS: LATIN-1 2\r\x01"
    "TQ: 3.1\r";

// A crashmail system at 2:200/1 in a scratch directory: an inbound, a netmail area, two echo
// areas and a BAD area, all *.MSG, and the node 2:201/14 that the test packets come from, with
// the packet password the builder writes.
class CrashmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crashmail = test_support::find_program("crashmail");
    crashwrite = test_support::find_program("crashwrite");
    if (crashmail.empty() || crashwrite.empty())
      GTEST_SKIP() << "crashmail and crashwrite are needed (Debian package crashmail)";
    for (const char* dir :
         {"in", "inbound", "outbound", "tmp", "msg/NETMAIL", "msg/BAD", "msg/ECHO1", "msg/ECHO2"})
      scratch.make_dir(dir);
    // Every "@" stands for the scratch directory. IMPORTSEENBY keeps the SEEN-BY lines in the
    // stored texts, where they can be checked.
    std::string prefs = R"(SYSOP "Test Sysop"
LOGFILE "@/crashmail.log"
LOGLEVEL 3
DUPEFILE "@/dupes" 200
DUPEMODE BAD
DEFAULTZONE 2
INBOUND "@/inbound"
OUTBOUND "@/outbound"
TEMPDIR "@/tmp"
CREATEPKTDIR "@/tmp"
PACKETDIR "@/outbound"
STATSFILE "@/stats"
IMPORTSEENBY
AKA 2:200/1
PACKER "ZIP" "zip -j %a %f" "UNZIP -j %a" "PK"
NODE 2:201/14 "" "PASSWORD"
NETMAIL "NETMAIL" 2:200/1 MSG "@/msg/NETMAIL"
AREA "BAD" 2:200/1 MSG "@/msg/BAD"
AREA "ECHO1" 2:200/1 MSG "@/msg/ECHO1"
EXPORT 2:201/14
AREA "ECHO2" 2:200/1 MSG "@/msg/ECHO2"
EXPORT 2:201/14
)";
    // Bundles are unpacked by unzip, which the tests that toss one need.
    unzip = test_support::find_program("unzip");
    prefs.replace(prefs.find("UNZIP"), 5, unzip.empty() ? "unzip" : unzip);
    const std::string& root = scratch.dir();
    for (std::size_t at = prefs.find('@'); at != std::string::npos;
         at = prefs.find('@', at + root.size()))
      prefs.replace(at, 1, root);
    scratch.write("crashmail.prefs", prefs);
  }

  // Writes one message with crashwrite into a directory of its own (its packet names come from
  // the clock, so two runs in one second would share a name) and gives the packet's bytes.
  std::string crashwrite_packet(const std::string& dir, const std::vector<std::string>& options) {
    scratch.make_dir(dir);
    std::vector<std::string> args = {"DIR", scratch.path(dir)};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = test_support::run_program(crashwrite, args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> names =
        test_support::Scratch::split(test_support::list_dir(scratch.path(dir)));
    for (const std::string& name : names)
      if (name.size() > 4 && name.substr(name.size() - 4) == ".pkt")
        return read_file(scratch.path(dir + "/" + name));
    ADD_FAILURE() << "crashwrite wrote no packet: " << r.out << r.err;
    return "";
  }

  // Converts in/*.pkt from code page 437 to `to` (Latin-1 unless said) with a new set kludge,
  // into the inbound.
  void convert_into_inbound(const std::string& to = "2",
                            const std::vector<std::string>& options = {}) {
    RunSettings morva_settings;
    morva_settings.cwd = scratch.dir();
    std::vector<std::string> args = {"in/*.pkt", "inbound", "1", to, "-k"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = test_support::run_program(MORVA_EXE, args, morva_settings);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // Tosses the inbound and checks that crashmail read `count` messages and stored them all,
  // finding no bad packet and no bad or duplicate message.
  void toss(int count) {
    const RunResult r =
        test_support::run_program(crashmail, {"SETTINGS", scratch.path("crashmail.prefs"), "TOSS"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string log = read_file(scratch.path("crashmail.log"));
    const std::vector<int> counts = {
        logged_count(log, "Read messages:"), logged_count(log, "Imported messages:"),
        logged_count(log, "Bad messages:"), logged_count(log, "Duplicate messages:")};
    EXPECT_EQ(counts, (std::vector<int>{count, count, 0, 0})) << "read, imported, bad, duplicate\n"
                                                              << log;
    // Crashmail marks its error lines with "!"; a refused packet stays as *.bad in the inbound.
    EXPECT_EQ(("\n" + log).find("\n!"), std::string::npos) << log;
    EXPECT_EQ(test_support::list_dir(scratch.path("inbound")), "");
    EXPECT_EQ(test_support::list_dir(scratch.path("msg/BAD")), "");
  }

  // The messages stored in msg/`area`, sorted by subject.
  std::vector<StoredMessage> area_messages(const std::string& area) const {
    std::vector<StoredMessage> found;
    const std::string dir = scratch.path("msg/" + area);
    for (const std::string& name : test_support::Scratch::split(test_support::list_dir(dir)))
      found.push_back(parse_stored(read_file(dir + "/" + name)));
    std::sort(found.begin(), found.end(), by_subject);
    return found;
  }

  test_support::Scratch scratch;
  std::string crashmail;
  std::string crashwrite;
  std::string unzip;
};

TEST_F(CrashmailTest, ConvertedPacketsArriveTranslated) {
  const std::string sender =
      "Sven Sj\x94"
      "berg";  // user names are copied, not translated
  scratch.write("cw/net.txt",
                "\x01"
                "CHRS: IBMPC 2\nHej p\x86 dig!\n");
  const std::string cw_net = crashwrite_packet(
      "cw/net", {"FROMNAME", sender, "FROMADDR", "2:201/14", "TONAME", "Test Sysop", "TOADDR",
                 "2:200/1", "SUBJECT", "R\x84ksm\x94rg", "TEXT", scratch.path("cw/net.txt"),
                 "NOMSGID", "PASSWORD", "PASSWORD"});
  scratch.write("cw/echo.txt",
                "\x01"
                "CHRS: IBMPC 2\nGr\x84sl\x94k i \x86n.\n");
  const std::string cw_echo = crashwrite_packet(
      "cw/echo", {"FROMNAME", sender, "FROMADDR", "2:201/14", "PKTTOADDR", "2:200/1", "AREA",
                  "ECHO1", "ORIGIN", "M\x94rby", "SUBJECT", "Gr\x84sl\x94k", "TEXT",
                  scratch.path("cw/echo.txt"), "NOMSGID", "PASSWORD", "PASSWORD"});
  // The tear line names crashwrite and its version; it passes unchanged.
  const std::string tear_line = line_starting(cw_echo, "--- ");
  ASSERT_NE(tear_line, "");
  scratch.write("in/00000001.pkt", cw_net);
  scratch.write("in/00000002.pkt", cw_echo);

  MessageFields netmail;
  netmail.attribute = attribute_private;
  netmail.from_user = sender;
  netmail.to_user = "Test Sysop";
  netmail.subject = "M\x94te p\x86 l\x94rdag";
  netmail.text =
      "\x01"
      "MSGID: 2:201/14 5a5a0001\r\x01"
      "CHRS: IBMPC 2\rV\x84lkommen!\r";
  MessageFields echo1;
  echo1.from_user = sender;
  echo1.subject = "\x84ppelkaka";
  echo1.text =
      "AREA:ECHO1\r\x01"
      "CHRS: IBMPC 2\rS\x94t och g\x86rdsn\x84ra.\r--- \r"
      " * Origin: M\x94rby (2:201/14)\rSEEN-BY: 200/1 201/14\r\x01"
      "PATH: 201/14\r";
  MessageFields echo2 = echo1;
  echo2.subject = "Fr\x86ga";
  echo2.text =
      "AREA:ECHO2\r\x01"
      "CHARSET: CP437\rH\x84r \x84r en fr\x86ga.\r--- \r"
      " * Origin: M\x94rby (2:201/14)\rSEEN-BY: 200/1 201/14\r\x01"
      "PATH: 201/14\r";
  scratch.write("in/00000003.pkt", packet_header(201, 14) + message_bytes(netmail) +
                                       message_bytes(echo1) + message_bytes(echo2) + packet_end());

  ASSERT_NO_FATAL_FAILURE(convert_into_inbound());
  for (const char* name : {"00000001.pkt", "00000002.pkt", "00000003.pkt"}) {
    const std::string converted = read_file(scratch.path(std::string("inbound/") + name));
    ASSERT_GE(converted.size(), 4u) << name;
    EXPECT_EQ(converted.substr(converted.size() - 4), std::string(1, '\0') + converted_end())
        << name << ": the last text's 0, then three 0 bytes";
  }
  ASSERT_NO_FATAL_FAILURE(toss(5));

  // Netmail keeps its header addresses; the kludge lines go first, before crashwrite's INTL.
  const std::array<int, 6> route = {2, 201, 14, 2, 200, 1};
  EXPECT_EQ(area_messages("NETMAIL"),
            (std::vector<StoredMessage>{
                {sender, "Test Sysop", "M\xF6te p\xE5 l\xF6rdag", netmail.date_time, route,
                 attribute_private | attribute_sent,
                 new_kludge + "\x01"
                              "MSGID: 2:201/14 5a5a0001\rV\xE4lkommen!\r"},
                {sender, "Test Sysop", "R\xE4ksm\xF6rg", first_date(cw_net), route,
                 attribute_private | attribute_sent,
                 new_kludge + "\x01"
                              "INTL 2:200/1 2:201/14\rHej p\xE5 dig!\r"},
            }));
  // Crashmail drops the AREA line (the directory tells the area), adds its own node to SEEN-BY
  // and PATH, and leaves the header addresses of echomail 0.
  const std::array<int, 6> none = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(area_messages("ECHO1"),
            (std::vector<StoredMessage>{
                {sender, "All", "Gr\xE4sl\xF6k", first_date(cw_echo), none, attribute_sent,
                 new_kludge + "Gr\xE4sl\xF6k i \xE5n.\r" + tear_line +
                     " * Origin: M\xF6rby (2:201/14.0)\rSEEN-BY: 200/1 201/14\r\x01"
                     "PATH: 200/1\r"},
                {sender, "All", "\xE4ppelkaka", echo1.date_time, none, attribute_sent,
                 new_kludge + "S\xF6t och g\xE5rdsn\xE4ra.\r--- \r * Origin: M\xF6rby (2:201/14)\r"
                              "SEEN-BY: 200/1 201/14\r\x01"
                              "PATH: 201/14 200/1\r"},
            }));
  EXPECT_EQ(area_messages("ECHO2"),
            (std::vector<StoredMessage>{
                {sender, "All", "Fr\xE5ga", echo2.date_time, none, attribute_sent,
                 new_kludge + "H\xE4r \xE4r en fr\xE5ga.\r--- \r * Origin: M\xF6rby (2:201/14)\r"
                              "SEEN-BY: 200/1 201/14\r\x01"
                              "PATH: 201/14 200/1\r"},
            }));
}

// What --to-link and --translit write is tossed as it was written: a packet to this node
// converted into UTF-8 by its link's rule, and Russian written in Latin letters for -1.
TEST_F(CrashmailTest, LinksAndTransliterationsArriveIntact) {
  MessageFields netmail;
  netmail.to_user = "Test Sysop";
  netmail.subject = "Privet";
  netmail.text =
      "\x01"
      "CHRS: CP866 2\r\xA6\xA8\xA7\xAD\xEC \xFC 5\r";  // zhizn' No 5
  scratch.write("in/00000031.pkt", packet_header(201, 14) + message_bytes(netmail) + packet_end());
  ASSERT_NO_FATAL_FAILURE(convert_into_inbound("2", {"--to-link=2:200/*=utf-8"}));
  ASSERT_NO_FATAL_FAILURE(toss(1));
  std::vector<StoredMessage> stored = area_messages("NETMAIL");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].text,
            "\x01"
            "CHRS: UTF-8 4\r\x01"
            "TQ: 3.1\r\xD0\xB6\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C \xE2\x84\x96 5\r");
  netmail.subject = "Poka";
  scratch.write("in/00000031.pkt", packet_header(201, 14) + message_bytes(netmail) + packet_end());
  ASSERT_NO_FATAL_FAILURE(convert_into_inbound("-1", {"--translit"}));
  ASSERT_NO_FATAL_FAILURE(toss(1));
  stored = area_messages("NETMAIL");
  ASSERT_EQ(stored.size(), 2u);
  const auto second = std::find_if(stored.begin(), stored.end(),
                                   [](const StoredMessage& m) { return m.subject == "Poka"; });
  ASSERT_NE(second, stored.end());
  EXPECT_EQ(second->text,
            "\x01"
            "CHARSET: UMLAUT\r\x01"
            "TQ: 3.1\rzhizn' No 5\r");
}

// Packets converted to UTF-8 arrive whole: subjects and texts in UTF-8, the kludge of the set
// first, names as they were.
TEST_F(CrashmailTest, PacketsConvertedToUtf8ArriveIntact) {
  MessageFields netmail;
  netmail.to_user = "Test Sysop";
  netmail.subject = "M\x94te p\x86 l\x94rdag";
  netmail.text =
      "\x01MSGID: 2:201/14 5a5a0002\r\x01"
      "CHRS: IBMPC 2\rV\x84lkommen, \x8F"
      "sa!\r";
  MessageFields echo;
  echo.subject =
      "Gr\x81\xE1"
      "e";
  echo.text =
      "AREA:ECHO1\r\x01"
      "CHRS: IBMPC 2\rSch\x94ne Gr\x81\xE1"
      "e.\r--- \r * Origin: K\x94ln (2:201/14)\rSEEN-BY: 200/1 201/14\r\x01"
      "PATH: 201/14\r";
  scratch.write("in/00000021.pkt", packet_header(201, 14) + message_bytes(netmail) +
                                       message_bytes(echo) + packet_end());
  ASSERT_NO_FATAL_FAILURE(convert_into_inbound("utf-8"));
  ASSERT_NO_FATAL_FAILURE(toss(2));
  const std::string utf8_kludge =
      "\x01"
      "CHRS: UTF-8 4\r\x01"
      "TQ: 3.1\r";
  const std::vector<StoredMessage> stored_net = area_messages("NETMAIL");
  ASSERT_EQ(stored_net.size(), 1u);
  EXPECT_EQ(stored_net[0].subject, "M\xC3\xB6te p\xC3\xA5 l\xC3\xB6rdag");
  EXPECT_EQ(stored_net[0].text, utf8_kludge +
                                    "\x01MSGID: 2:201/14 5a5a0002\r"
                                    "V\xC3\xA4lkommen, \xC3\x85sa!\r");
  EXPECT_EQ(stored_net[0].to, "Test Sysop");
  const std::vector<StoredMessage> stored_echo = area_messages("ECHO1");
  ASSERT_EQ(stored_echo.size(), 1u);
  EXPECT_EQ(stored_echo[0].subject,
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(stored_echo[0].text.substr(0, utf8_kludge.size() + 20),
            utf8_kludge +
                "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
                "e.\r---");
}

// Names converted to UTF-8 with --names, one of them cut at the last whole character that fits
// in 35 bytes, are stored whole.
TEST_F(CrashmailTest, NamesConvertedToUtf8ArriveIntact) {
  MessageFields netmail;
  netmail.to_user = "Bj\x94rn Sj\x94str\x94m";
  // 37 bytes in UTF-8: the last letter is cut.
  netmail.from_user = std::string(33, 'a') + "\x84\x84";
  netmail.subject = "Hej";
  netmail.text = kludge("CHRS: IBMPC 2") + "V\x84lkommen!\r";
  scratch.write("in/00000031.pkt", packet_header(201, 14) + message_bytes(netmail) + packet_end());
  ASSERT_NO_FATAL_FAILURE(convert_into_inbound("utf-8", {"--names"}));
  ASSERT_NO_FATAL_FAILURE(toss(1));
  const std::vector<StoredMessage> stored = area_messages("NETMAIL");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].to, "Bj\xC3\xB6rn Sj\xC3\xB6str\xC3\xB6m");
  EXPECT_EQ(stored[0].from, std::string(33, 'a') + "\xC3\xA4");
  EXPECT_EQ(stored[0].subject, "Hej");
}

// The README's script before a tosser, with --bad: a 0-byte packet, a packet with a message of a
// wrong type and a packet cut short inside a message, common leftovers of broken sessions, are
// put aside, and the good mail is tossed, this run and the next.
TEST_F(CrashmailTest, TheScriptBeforeATosserGoesOnPastBadPackets) {
  MessageFields good;
  good.to_user = "Test Sysop";
  good.subject = "M\x94te";
  good.text = kludge("CHRS: IBMPC 2") + "V\x84lkommen!\r";
  MessageFields wrong = good;
  wrong.type = 3;
  scratch.make_dir("bad");
  const std::string script = std::string("'") + MORVA_EXE + "' '" + scratch.path("inbound") +
                             "/*.pkt' '" + scratch.path("inbound") + "' 1 2 -k -q --bad='" +
                             scratch.path("bad") + "' && '" + crashmail + "' SETTINGS '" +
                             scratch.path("crashmail.prefs") + "' TOSS";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string n = std::to_string(round);
    scratch.write("inbound/0000005" + n + ".pkt",
                  packet_header(201, 14) + message_bytes(good) + packet_end());
    scratch.write("inbound/0000006" + n + ".pkt", "");
    scratch.write("inbound/0000007" + n + ".pkt", packet_header(201, 14) + message_bytes(good) +
                                                      message_bytes(wrong) + packet_end());
    const std::string whole = message_bytes(good);
    scratch.write("inbound/0000008" + n + ".pkt",
                  packet_header(201, 14) + whole + whole.substr(0, whole.size() - 5));
    const RunResult r = test_support::run_program("sh", {"-c", script});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(test_support::list_dir(scratch.path("inbound")), "");
    EXPECT_EQ(area_messages("NETMAIL").size(), static_cast<std::size_t>(round + 1));
  }
  EXPECT_EQ(test_support::list_dir(scratch.path("bad")),
            "00000060.pkt 00000061.pkt 00000070.pkt 00000071.pkt 00000080.pkt 00000081.pkt");
  EXPECT_EQ(area_messages("NETMAIL")[0].subject, "M\xF6te");
}

// Crashmail stops at the 16-bit 0 that ends a packet and ignores, without a word, whatever
// follows: morva's third 0 byte is such a stray byte, and so is a whole message after the end.
// A toss therefore cannot tell the ends apart; the converted bytes themselves are checked above.
// The packets are tossed as they are, one message each.
TEST_F(CrashmailTest, ReadsUpToThePacketEnd) {
  MessageFields stray;
  stray.to_user = "Test Sysop";
  stray.subject = "after the end";
  stray.text = "Never read\r";
  const struct {
    const char* name;
    std::string end;
  } cases[] = {
      {"00000011.pkt", packet_end()},                                        // two 0 bytes
      {"00000012.pkt", converted_end()},                                     // morva's three
      {"00000013.pkt", packet_end() + std::string(20, '\x84')},              // 20 stray bytes
      {"00000014.pkt", packet_end() + message_bytes(stray) + packet_end()},  // a message after
  };
  std::vector<StoredMessage> want;
  for (const auto& c : cases) {
    MessageFields f;
    f.to_user = "Test Sysop";
    f.subject = c.name;
    f.text = "Hej\r";
    scratch.write(std::string("inbound/") + c.name,
                  packet_header(201, 14) + message_bytes(f) + c.end);
    want.push_back({f.from_user,
                    f.to_user,
                    f.subject,
                    f.date_time,
                    {2, 201, 14, 2, 200, 1},
                    attribute_sent,
                    f.text});
  }
  ASSERT_NO_FATAL_FAILURE(toss(4));
  EXPECT_EQ(area_messages("NETMAIL"), want);
}

// A bundle converted in place in the inbound is unpacked by crashmail's unzip and tossed with every
// message intact; so is one with a bad member, the tosser's to deal with.
TEST_F(CrashmailTest, ConvertedBundlesAreUnpackedAndTossed) {
  if (unzip.empty()) GTEST_SKIP() << "unzip is needed (Debian package unzip)";
  MessageFields netmail;
  netmail.to_user = "Test Sysop";
  netmail.subject = "M\x94te";
  netmail.text = kludge("CHRS: IBMPC 2") + "V\x84lkommen!\r";
  MessageFields echo;
  echo.subject = "\x84ppelkaka";
  echo.text = "AREA:ECHO1\r" + kludge("CHRS: IBMPC 2") +
              "S\x94t.\r--- \r * Origin: M\x94rby (2:201/14)\rSEEN-BY: 200/1 201/14\r\x01"
              "PATH: 201/14\r";
  MessageFields wrong = netmail;
  wrong.type = 3;
  scratch.write(
      "inbound/0000fe01.mo0",
      test_support::zip_archive(
          {{"0a1b2c3d.pkt", packet_header(201, 14) + message_bytes(netmail) + packet_end()},
           {"0a1b2c3e.pkt", packet_header(201, 14) + message_bytes(echo) + packet_end()}}));
  RunSettings settings;
  settings.cwd = scratch.dir();
  RunResult r =
      test_support::run_program(MORVA_EXE, {"inbound/*", "inbound", "1", "2", "-k"}, settings);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NO_FATAL_FAILURE(toss(2));
  const std::vector<StoredMessage> net = area_messages("NETMAIL");
  ASSERT_EQ(net.size(), 1u);
  EXPECT_EQ(net[0].subject, "M\xF6te");
  EXPECT_EQ(net[0].text, new_kludge + "V\xE4lkommen!\r");
  const std::vector<StoredMessage> echoes = area_messages("ECHO1");
  ASSERT_EQ(echoes.size(), 1u);
  EXPECT_EQ(echoes[0].subject, "\xE4ppelkaka");
  EXPECT_EQ(echoes[0].text.substr(0, new_kludge.size() + 5), new_kludge + "S\xF6t.\r");

  // One member with a message of a wrong type: copied as it is, the bundle written all the same;
  // crashmail tosses the other and puts that packet aside in the inbound, as it came.
  netmail.subject = "Andra";
  const std::string bad_packet = packet_header(201, 14) + message_bytes(wrong) + packet_end();
  scratch.write(
      "inbound/0000fe02.tu0",
      test_support::zip_archive(
          {{"0a1b2c3f.pkt", packet_header(201, 14) + message_bytes(netmail) + packet_end()},
           {"0a1b2c40.pkt", bad_packet}}));
  r = test_support::run_program(MORVA_EXE, {"inbound/*", "inbound", "1", "2", "-k"}, settings);
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Leaves \"0a1b2c40.pkt\" unchanged: its later messages would be lost\n"),
            std::string::npos)
      << r.out;
  const RunResult tossed =
      test_support::run_program(crashmail, {"SETTINGS", scratch.path("crashmail.prefs"), "TOSS"});
  EXPECT_EQ(tossed.status, 0) << tossed.out << tossed.err;
  const std::string log = read_file(scratch.path("crashmail.log"));
  EXPECT_EQ(logged_count(log, "Imported messages:"), 1) << log;
  EXPECT_NE(log.find("Unknown message type 3 for message #1"), std::string::npos) << log;
  const std::vector<StoredMessage> both = area_messages("NETMAIL");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].subject, "Andra");
  EXPECT_EQ(both[0].text, new_kludge + "V\xE4lkommen!\r");
  EXPECT_EQ(test_support::list_dir(scratch.path("inbound")), "0a1b2c40.pkt.bad");
  EXPECT_EQ(read_file(scratch.path("inbound/0a1b2c40.pkt.bad")), bad_packet);
}

}  // namespace
}  // namespace morva
