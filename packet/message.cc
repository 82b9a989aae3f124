#include "packet/message.h"

#include <string>
#include <utility>

#include "charset/unicode_text.h"
#include "packet/message_text.h"

namespace morva {
namespace {

// The longest subject that a tosser takes, without its 0.
constexpr std::size_t subject_limit = 71;

void put_string(OutputBuffer& out, const InputString& s) {
  put_bytes(out, s.data, s.length + 1);  // with its 0
}

// The header and the three strings that no conversion changes: date, to and from.
void put_leading(OutputBuffer& out, const MessageHeader& header, const MessageStrings& s) {
  put_bytes(out, header.bytes, sizeof header.bytes);
  for (const InputString* string : {&s.date_time, &s.to_user, &s.from_user})
    put_string(out, *string);
}

// The message as it came: its header, its strings and its text, each with its 0.
void put_unchanged(OutputBuffer& out, const MessageHeader& header, const MessageStrings& s) {
  put_leading(out, header, s);
  put_string(out, s.subject);
  put_string(out, s.text);
}

// The subject translated in place through the letter table, from `source` into the target; for
// the target -1 it stays as it is (written out it would grow past what a subject holds).
void translate_subject(unsigned char* subject, std::size_t length, CharsetId source,
                       const Conversion& c) {
  if (c.to == charset_ascii_forms) return;
  for (std::size_t i = 0; i < length; ++i) subject[i] = translate_char(subject[i], source, c.to);
}

// The subject read in `source` and written in the target through Unicode, cut at the last whole
// character that fits the limit.
std::string subject_through_unicode(const InputString& subject, CharsetId source,
                                    const Conversion& c, UnicodeFaults& faults) {
  constexpr StopBytes no_stops{0, {0, 0, 0, 0}, {}};
  std::string out;
  std::size_t taken = 0;
  unsigned char piece[256];
  while (taken < subject.length) {
    const UnicodeRun run = convert_unicode_run(subject.data + taken, subject.length - taken,
                                               piece, sizeof piece, source, c.to, no_stops,
                                               c.replace, faults, c.kernel);
    out.append(reinterpret_cast<const char*>(piece), run.written);
    taken += run.taken;
  }
  if (out.size() > subject_limit) {
    std::size_t cut = subject_limit;
    // In UTF-8 a character's later bytes are 10xxxxxx: the cut goes before its first.
    if (c.to == charset_utf8)
      while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

}  // namespace

MessageResult convert_message(const MessageHeader& header, PacketInput& in, OutputBuffer& out,
                              const Conversion& c, int number, Report& report,
                              ByteBuffer& scratch) {
  const std::int16_t type = get_le16(header.bytes + message_type_offset);
  if (type != type_2) {
    report.line("Idcode : " + std::to_string(type));
    report.line("Illegal packet type");
    return type == 0 ? MessageResult::packet_end : MessageResult::stop;
  }
  const MessageStrings s = in.take_message_strings();
  const auto leaves = [number] {
    return "Leaves message " + std::to_string(number) + " unchanged: ";
  };
  const SetKludgeScan kludges = scan_set_kludges(s.text.data, s.text.length + 1, c.from, c.to);
  if (kludges.unknown) {
    put_unchanged(out, header, s);
    report.line(leaves() + "unknown set \"" + console_safe_set_name(kludges.unknown_name) + "\"");
    return MessageResult::converted;
  }
  // The subject is in the set that the text names first, or else in the from set.
  const CharsetId subject_set = kludges.first_known ? kludges.first : c.from;
  const bool subject_unicode = c.to != charset_ascii_forms && through_unicode(subject_set, c.to);

  if (!kludges.unicode && !subject_unicode) {
    // Between sets of the table nothing can go wrong: straight into the packet.
    put_leading(out, header, s);
    translate_subject(s.subject.data, s.subject.length, subject_set, c);
    put_string(out, s.subject);
    convert_message_text(s.text.data, s.text.length + 1, out, c, report, &kludges);
    return MessageResult::converted;
  }

  // Through Unicode a message may hold what its sets cannot read or write: it is converted
  // aside, and left as it was unless it came through whole or -r asks for it all the same.
  UnicodeFaults faults;
  std::string subject;
  if (subject_unicode) {
    subject = subject_through_unicode(s.subject, subject_set, c, faults);
  } else {
    // A pair within the eleven goes through the table, whatever the text does; the message's
    // own bytes stay as they are, for a message left as it was.
    subject.assign(reinterpret_cast<const char*>(s.subject.data), s.subject.length);
    translate_subject(reinterpret_cast<unsigned char*>(subject.data()), subject.size(), subject_set,
                      c);
  }
  OutputBuffer text(nullptr, s.text.length + s.text.length / 4 + output_slack, std::move(scratch));
  GatheredReport lines;
  const UnicodeFaults text_faults =
      convert_message_text(s.text.data, s.text.length + 1, text, c, lines, &kludges);
  if (!faults.undefined && text_faults.undefined) {
    faults.undefined = true;
    faults.undefined_set = text_faults.undefined_set;
  }
  faults.lacking = faults.lacking || text_faults.lacking;
  if (!c.replace && (faults.undefined || faults.lacking)) {
    put_unchanged(out, header, s);
    report.line(leaves() + (faults.undefined ? "bytes that set " +
                                                 std::to_string(faults.undefined_set) +
                                                 " does not define"
                                           : "set " + std::to_string(c.to) +
                                                 " lacks some of its characters"));
    scratch = std::move(text.bytes);
    return MessageResult::converted;
  }
  put_leading(out, header, s);
  put_bytes(out, subject.data(), subject.size() + 1);  // with its 0
  put_bytes(out, text.bytes.data(), text.fill);
  scratch = std::move(text.bytes);
  lines.replay(report);
  return MessageResult::converted;
}

}  // namespace morva
