/*
 * Builds fixed packets from message fields and literal text, then wraps the same packets in a zip
 * archive. Nothing here reads the clock or outside input, so the contents stay the same from run
 * to run. The bundle picks its packets by position, which ties it to the order of the list
 * `sample_packets` returns.
 */
#include "support/sample_packets.h"

#include "support/packet_builder.h"
#include "support/zip_builder.h"

namespace morva::test_support {

std::vector<SamplePacket> sample_packets() {
  MessageFields netmail;
  netmail.orig_net = 201;
  netmail.orig_node = 14;
  netmail.dest_net = 200;
  netmail.dest_node = 1;
  netmail.attribute = 0x0001;  // private
  netmail.date_time = "22 Dec 26  09:15:00";
  netmail.to_user = "Bj\x94rn Sj\x94str\x94m";
  netmail.from_user =
      "\x8F"
      "se Lindstr\x94m";
  netmail.subject = "M\x94te p\x86 fredag";
  netmail.text =
      "\x01"
      "MSGID: 2:201/14 6763a1f0\r"
      "\x01"
      "CHRS: IBMPC 2\r"
      "Hej Bj\x94rn!\r"
      "\r"
      "Vi ses p\x86 fredag kl 18 vid k\x94pcentret i V\x84ster\x86s.\r"
      "Gl\x94m inte att ta med n\x86gra sm\x94rg\x86sar.\r"
      "\r"
      "H\x84lsningar, \x8F"
      "se\r";

  MessageFields echo1;
  echo1.orig_net = 201;
  echo1.orig_node = 14;
  echo1.date_time = "22 Dec 26  10:02:41";
  echo1.to_user = "All";
  echo1.from_user = "J\x81rgen M\x81ller";
  // The literal is split after \xE1 because a hex escape takes in every hex digit that follows,
  // and the next letter is an e.
  echo1.subject =
      "Gr\x81\xE1"
      "e aus K\x94ln";
  echo1.text =
      "AREA:NORDIC.CHAT\r"
      "\x01"
      "MSGID: 2:201/14 6763a2b1\r"
      "\x01"
      "CHRS: IBMPC 2\r"
      "Sch\x94ne Gr\x81\xE1"
      "e an alle!\r"
      "Der \x8E"
      "rger mit dem \x99lofen ist vorbei, die Stra\xE1"
      "en sind frei.\r"
      "\r"
      "--- morva sample\r"
      " * Origin: Sample Point (2:201/14)\r"
      "SEEN-BY: 200/1 201/14\r"
      "\x01"
      "PATH: 201/14\r";

  MessageFields echo2 = echo1;
  echo2.date_time = "22 Dec 26  10:30:05";
  echo2.from_user = "Fran\x87ois L\x82vesque";
  echo2.subject =
      "Re: Gr\x81\xE1"
      "e aus K\x94ln";
  // Unlike `echo1`, this text ends its lines with CR LF, has no set kludge and holds a 0x8D byte,
  // so dropping LFs or soft CRs changes it. Its REPLY repeats the MSGID of `echo1`.
  echo2.text =
      "AREA:NORDIC.CHAT\r\n"
      "\x01"
      "MSGID: 2:201/14 6763a9c3\r\n"
      "\x01"
      "REPLY: 2:201/14 6763a2b1\r\n"
      "Tr\x8As bien, \x85 bient\x93t au caf\x82!\x8D\r\n"
      "\r\n"
      "--- morva sample\r\n"
      " * Origin: Sample Point (2:201/14)\r\n"
      "SEEN-BY: 200/1 201/14\r\n"
      "\x01"
      "PATH: 201/14\r\n";

  return {
      {"echomail.pkt",
       packet_header(201, 14) + message_bytes(echo1) + message_bytes(echo2) + packet_end()},
      {"netmail.pkt", packet_header(201, 14) + message_bytes(netmail) + packet_end()},
  };
}

SamplePacket sample_bundle() {
  const std::vector<SamplePacket> packets = sample_packets();
  // Index 1 is the netmail and 0 the echomail.
  std::vector<ZipMember> members = {{"6763a1f0.pkt", packets[1].bytes},
                                    {"6763a2b1.pkt", packets[0].bytes}};
  for (ZipMember& m : members) {
    m.method = ZipMember::Method::store;
    // The hour sits above the lower 11 bits: 10 * 2048 = 0x5000.
    m.dos_time = 0x5000;  // 10:00:00
  }
  return {"0000fe01.mo0", zip_archive(members)};
}

}  // namespace morva::test_support
