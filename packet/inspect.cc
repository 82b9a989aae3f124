#include "packet/inspect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "charset/charset_names.h"
#include "charset/code_pages.h"
#include "charset/unicode_text.h"
#include "packet/conversion.h"
#include "packet/format.h"
#include "packet/links.h"
#include "packet/message.h"
#include "packet/message_text.h"
#include "packet/packet_input.h"

namespace morva {
namespace {

constexpr std::size_t block_size = 1 << 16;
constexpr unsigned char ctrl_a = 0x01;
constexpr unsigned char cr = 0x0D;
constexpr unsigned char lf = 0x0A;

// Where the line that starts at `p` ends: at its first CR or LF, or at `end`.
const unsigned char* line_end_of(const unsigned char* p, const unsigned char* end) {
  while (p < end && *p != cr && *p != lf) ++p;
  return p;
}
// The points of a type-2 header that carries them, in its fill bytes.
constexpr std::size_t orig_point_offset = 50;
// Both points are printed whatever the header holds, so one that leaves these bytes zero shows
// point 0.
constexpr std::size_t dest_point_offset = 52;

// Four characters and the final 0 fit the buffer: 0x8D gives \x8D.
std::string hex_byte(unsigned char b) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", b);
  return text;
}

// `n` bytes at `p`, read in `set`, as UTF-8 for the console; control bytes, the soft carriage
// return of the eleven sets and bytes the set does not define as \xNN.
std::string shown(const unsigned char* p, std::size_t n, CharsetId set) {
  std::string out;
  unsigned char utf8[utf8_max_length];
  for (std::size_t i = 0; i < n;) {
    // The soft carriage return is tested before decoding and treated as an undefined byte of
    // length 1, so that it comes out as \x8D and not as a character.
    const Decoded d = is_soft_cr(set, p[i]) ? Decoded{no_char, 1} : read_char(set, p + i, p + n);
    const auto length = static_cast<std::size_t>(d.length);
    if (d.c == no_char || d.c < 0x20 || d.c == 0x7F) {
      // An undefined sequence may be longer than one byte, so each of its bytes is printed.
      for (std::size_t k = 0; k < length; ++k) out += hex_byte(p[i + k]);
    } else {
      out.append(reinterpret_cast<const char*>(utf8),
                 static_cast<std::size_t>(encode_utf8(d.c, utf8)));
    }
    // The loop moves on by the decoded length, which must be at least 1: a 0 would read the same
    // byte for ever.
    i += length;
  }
  return out;
}

// A field of a record, as a signed number.
std::string field(const unsigned char* record, std::size_t offset) {
  // The fields are signed, so the bytes FF FF show as -1, not 65535.
  return std::to_string(get_le16(record + offset));
}

void report_header(const unsigned char* h, Report& report) {
  bool password = false;
  // Only whether one of the eight bytes is set goes into the report, not the password itself.
  for (std::size_t i = 0; i < password_size; ++i)
    password = password || h[password_offset + i] != 0;
  char when[64];
  // The month is stored from 0, so 11 prints as 12. Six 16-bit numbers of up to six characters,
  // five separators and the final 0 need 42 bytes, within the 64.
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", get_le16(h + year_offset),
                get_le16(h + month_offset) + 1, get_le16(h + day_offset), get_le16(h + hour_offset),
                get_le16(h + minute_offset), get_le16(h + second_offset));
  char product[8];
  std::snprintf(product, sizeof product, "0x%02X", h[product_code_offset]);
  report.line("  From " + field(h, orig_zone_offset) + ":" + field(h, orig_net_offset) + "/" +
              field(h, orig_node_offset) + "." + field(h, orig_point_offset) + " to " +
              field(h, dest_zone_offset) + ":" + field(h, dest_net_offset) + "/" +
              field(h, dest_node_offset) + "." + field(h, dest_point_offset) + ", made " + when +
              (password ? ", password set" : ", no password") + ", product code " + product);
}

// The lines of the text that name a set: CHRS, CHARSET, I51 and CODEPAGE kludges, as they stand.
std::string set_kludge_lines(const unsigned char* text, std::size_t length) {
  std::string lines;
  const unsigned char* p = text;
  const unsigned char* const end = text + length;
  while (p < end) {
    const void* found = std::memchr(p, ctrl_a, static_cast<std::size_t>(end - p));
    if (found == nullptr) break;
    // The search goes on from just after this ^A, whether or not a keyword matches, so a kludge
    // that ends at the next ^A instead of a CR does not hide the one that follows.
    p = static_cast<const unsigned char*>(found) + 1;
    const unsigned char* line_end = p;
    while (line_end < end && *line_end != cr && *line_end != lf && *line_end != ctrl_a) ++line_end;
    // A keyword counts when the line begins with it, in capitals, whatever comes after. The length
    // is compared first so that memcmp stays inside the line. No keyword begins another, so their
    // order does not matter.
    for (const char* keyword : {"CHRS", "CHARSET", "I51", "CODEPAGE"}) {
      const std::size_t n = std::strlen(keyword);
      if (static_cast<std::size_t>(line_end - p) >= n && std::memcmp(p, keyword, n) == 0) {
        lines += (lines.empty() ? "" : ", ") + std::string("\"") +
                 shown(p, static_cast<std::size_t>(line_end - p), charset_us_ascii) + "\"";
        break;
      }
    }
  }
  return lines.empty() ? "none" : lines;
}

// Whether any byte of `n` at `p` is one that `set` does not define.
bool holds_undefined(const unsigned char* p, std::size_t n, CharsetId set) {
  for (std::size_t i = 0; i < n;) {
    // A soft carriage return is stepped over before decoding, so it never makes a message count as
    // undefined.
    if (is_soft_cr(set, p[i])) {
      ++i;
      continue;
    }
    const Decoded d = read_char(set, p + i, p + n);
    if (d.c == no_char) return true;
    i += static_cast<std::size_t>(d.length);
  }
  return false;
}

// What a conversion would do with the message, judged on its source side alone: a set or code
// page it names that morva does not know, or a byte its set does not define.
std::string source_verdict(const MessageStrings& s, const MessagePlan& plan) {
  // No judgement has been made here, so the reason is worded from the plan, with empty faults and
  // default settings.
  if (plan.verdict != MessageVerdict::converts)
    return "a conversion leaves it as it was: " + verdict_reason(plan.verdict, plan, {}, {});
  const CharsetId set = plan.header_set;
  if (holds_undefined(s.subject.data, s.subject.length, set) ||
      holds_undefined(s.text.data, s.text.length, set))
    return "a conversion through Unicode leaves it as it was: bytes that set " +
           std::to_string(set) + " does not define";
  return "converts";
}

void report_message(int number, const unsigned char* h, const MessageStrings& s,
                    const Conversion& c, bool to_target, Report& report, MessageWorkspace& w) {
  const MessagePlan plan = plan_message(s, c);
  const CharsetId set = plan.header_set;
  char attribute[8];
  // The field is signed: without the mask, 0x8000 would widen to 0xFFFF8000 and overrun the four
  // digits the buffer has room for.
  std::snprintf(attribute, sizeof attribute, "0x%04X",
                static_cast<unsigned>(get_le16(h + message_attribute_offset)) & 0xFFFF);
  report.line("  Message " + std::to_string(number) + ": type 2, attribute " + attribute +
              ", from \"" + shown(s.from_user.data, s.from_user.length, set) + "\" " +
              field(h, message_orig_net_offset) + "/" + field(h, message_orig_node_offset) +
              " to \"" + shown(s.to_user.data, s.to_user.length, set) + "\" " +
              field(h, message_dest_net_offset) + "/" + field(h, message_dest_node_offset));
  report.line("    Subject: \"" + shown(s.subject.data, s.subject.length, set) + "\"");
  report.line("    Date: \"" + shown(s.date_time.data, s.date_time.length, charset_us_ascii) +
              "\"");
  std::string area = "netmail";
  // The area line counts only as the very start of the text; the length test keeps memcmp within a
  // shorter one.
  if (s.text.length >= 5 && std::memcmp(s.text.data, "AREA:", 5) == 0) {
    const unsigned char* line_end = line_end_of(s.text.data, s.text.data + s.text.length);
    // The five matched bytes hold no CR or LF, so the line end is at least five bytes in and the
    // subtraction cannot wrap. "AREA:TEST" and a CR give 9 - 5 = 4 bytes, TEST.
    area = shown(s.text.data + 5, static_cast<std::size_t>(line_end - s.text.data) - 5,
                 charset_us_ascii);
  }
  report.line("    Area: " + area);
  report.line("    Set kludges: " + set_kludge_lines(s.text.data, s.text.length));
  std::string verdict;
  if (to_target) {
    const Judgement j = judge_message(s, plan, c, w);
    verdict =
        j.verdict == MessageVerdict::converts
            ? "converts"
            : "a conversion leaves it as it was: " + verdict_reason(j.verdict, plan, j.faults, c);
  } else {
    verdict = source_verdict(s, plan);
  }
  report.line("    Read in set " + std::to_string(set) + "; " + verdict);
  report.line("    Text: " + std::to_string(s.text.length) + " bytes");
}

}  // namespace

namespace {

Inspection inspect_packet_records(ByteSource& in, const Conversion& c, bool to_target,
                                  Report& report, Workspace& workspace) {
  PacketInput input(in, block_size, std::move(workspace.input));
  const auto finish = [&](bool bad, const std::string& line) {
    Inspection verdict{bad, input.error()};
    if (verdict.read_error == 0) report.line(line);
    workspace.input = input.release();
    return verdict;
  };
  const unsigned char* h = input.take_record(packet_header_size);
  if (h == nullptr) return finish(true, "  Not a packet: shorter than its 58-byte header");
  unsigned char header[packet_header_size];
  std::memcpy(header, h, sizeof header);
  report_header(header, report);
  if (get_le16(header + packet_type_offset) != type_2)
    return finish(
        true, "  Packet type " + field(header, packet_type_offset) + ": not a packet of type 2");
  // Read and judged as the conversion of this packet would take it, its links' rules applied.
  Conversion linked;
  const Conversion& used = *conversion_for_packet(header, c, linked).conversion;
  for (int number = 1;; ++number) {
    // A packet that ends right after a message lacks its packet end and is whole all the same,
    // as a conversion takes it; a byte more is a header cut short.
    const std::span<const unsigned char> type_bytes = input.take_up_to(2);
    if (type_bytes.empty() && input.error() == 0)
      return finish(false, "  Ends without a packet end");
    if (type_bytes.size() < 2)
      return finish(true, "  Cut short in the header of message " + std::to_string(number));
    unsigned char m[message_header_size];
    std::memcpy(m, type_bytes.data(), 2);
    const std::int16_t type = get_le16(m);
    if (type == 0) {
      const std::size_t rest = input.take_rest();
      return finish(false, rest == 0   ? "  Ends with the packet end"
                           : rest == 1 ? "  Ends with the packet end and 1 byte after it"
                                       : "  Ends with the packet end and " + std::to_string(rest) +
                                             " bytes after it");
    }
    const unsigned char* rest_of_header = input.take_record(message_header_size - 2);
    if (rest_of_header == nullptr)
      return finish(true, "  Cut short in the header of message " + std::to_string(number));
    if (type != type_2)
      return finish(true, "  Ends at message " + std::to_string(number) + ", of type " +
                              std::to_string(type) + ": what follows is not read");
    std::memcpy(m + 2, rest_of_header, message_header_size - 2);
    const MessageStrings s = input.take_message_strings();
    report_message(number, m, s, used, to_target, report, workspace.message);
    if (input.message_cut())
      return finish(true, "  Cut short in message " + std::to_string(number));
  }
}

}  // namespace

Inspection inspect_packet(ByteSource& in, const Conversion& c, bool to_target, Report& report,
                          Workspace& workspace) {
  // A failed allocation becomes ENOMEM with `bad` false, as it says nothing about the packet's
  // soundness. Lines already reported stay.
  try {
    return inspect_packet_records(in, c, to_target, report, workspace);
  } catch (const std::bad_alloc&) {
    // What the buffers held is gone with the failure; the next packet starts them anew.
    return {false, ENOMEM};
  }
}

}  // namespace morva
