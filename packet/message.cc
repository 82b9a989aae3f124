#include "packet/message.h"

#include <string>
#include <string_view>
#include <utility>

#include "charset/charset_table.h"
#include "charset/text_match.h"
#include "charset/unicode_text.h"
#include "packet/message_text.h"

namespace morva {
namespace {

// The longest subject and the longest name that a tosser takes, without their 0.
constexpr std::size_t subject_limit = 71;
constexpr std::size_t name_limit = 35;

void put_string(OutputBuffer& out, const InputString& s) {
  put_bytes(out, s.data, s.length + 1);  // with its 0
}

// The message as it came: its header, its strings and its text, each with its 0.
void put_unchanged(OutputBuffer& out, const MessageHeader& header, const MessageStrings& s) {
  put_bytes(out, header.bytes, sizeof header.bytes);
  for (const InputString* string : {&s.date_time, &s.to_user, &s.from_user, &s.subject, &s.text})
    put_string(out, *string);
}

// The length of `text` cut to at most `limit` bytes at the last whole character: in UTF-8 a
// character's later bytes are 10xxxxxx, and the cut goes before its first.
std::size_t cut_length(const unsigned char* text, std::size_t length, std::size_t limit,
                       CharsetId set) {
  if (length <= limit) return length;
  std::size_t cut = limit;
  if (set == charset_utf8)
    while (cut > 0 && (text[cut] & 0xC0) == 0x80) --cut;
  return cut;
}

// How the subject, and with --names the two names, are converted: in the set the text names
// first, through the letter table or through Unicode; to -1 they stay as they are.
struct HeaderReading {
  CharsetId source;
  bool unicode;
};

// A header string translated in place through the letter table (not for -1), and its length,
// cut at `limit` where it is cut.
std::size_t translate_in_place(const InputString& string, const HeaderReading& h, std::size_t limit,
                               const Conversion& c) {
  if (c.to == charset_ascii_forms) return string.length;
  const ByteMap& map = translation_map(h.source, c.to);
  for (std::size_t i = 0; i < string.length; ++i) string.data[i] = map[string.data[i]];
  return string.length < limit ? string.length : limit;
}

// Writes a header string (subject or name), converted and cut at the last whole character that
// fits `limit`, with its 0, to `out`, which holds what it writes; the message's own bytes stay
// as they are. A transliteration is kept or cut off whole, as one character.
void put_converted(OutputBuffer& out, const InputString& string, const HeaderReading& h,
                   std::size_t limit, const Conversion& c, UnicodeFaults& faults) {
  // Where the string begins among the held bytes, which a flush moves but keeps in order.
  const std::size_t begin = held_size(out);
  // Where transliterations may be written, the string is converted a character at a time, and
  // `whole` is where the last character that ends within the limit ends. Into UTF-8 no character
  // is lacking, and cut_length finds the last whole one.
  const bool by_character = h.unicode && c.translit && c.to != charset_utf8;
  std::size_t whole = 0;
  if (h.unicode) {
    constexpr StopBytes no_stops{0, {0, 0, 0, 0}, {}};
    const unsigned char* const end = string.data + string.length;
    std::size_t taken = 0;
    while (taken < string.length) {
      const std::size_t most =
          by_character
              ? static_cast<std::size_t>(read_char(h.source, string.data + taken, end).length)
              : string.length - taken;
      unsigned char* dst = room(out, output_slack);
      const UnicodeRun run =
          convert_unicode_run(string.data + taken, most, dst, out.capacity - out.fill, h.source,
                              c.to, no_stops, c.replace, c.translit, faults, c.kernel);
      out.fill += run.written;
      taken += run.taken;
      if (held_size(out) - begin <= limit) whole = held_size(out) - begin;
    }
  } else {
    put_bytes(out, string.data, string.length);
    if (c.to != charset_ascii_forms) {
      const ByteMap& map = translation_map(h.source, c.to);
      for (unsigned char* b = held_bytes(out) + begin; b != out.bytes.data() + out.fill; ++b)
        *b = map[*b];
    }
  }
  const std::size_t written = held_size(out) - begin;
  // To -1 a string stays as it came, whatever its length.
  if (c.to != charset_ascii_forms)
    out.fill -= written -
                (by_character ? whole : cut_length(held_bytes(out) + begin, written, limit, c.to));
  put(out, 0);
}

// Whether `n` bytes at `p` are well-formed UTF-8; notes a character of U+00A0 or above in
// `high` and one of U+0080 to U+009F in `c1`.
bool well_formed_utf8(const unsigned char* p, std::size_t n, bool& high, bool& c1) {
  const unsigned char* const end = p + n;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Decoded d = decode_utf8(p, end);
    if (d.c == no_char) return false;
    if (d.c <= 0x9F) c1 = true;
    if (d.c >= 0xA0) high = true;
    p += d.length;
  }
  return true;
}

// The area tag of an echomail text: the bytes after "AREA:" up to the line's end, without the
// blanks and tabs at either end, as a rules file's patterns are read. False for a text without
// an area line.
bool area_tag(const InputString& text, std::string& tag) {
  const std::string_view t(reinterpret_cast<const char*>(text.data), text.length);
  if (t.substr(0, 5) != "AREA:") return false;
  std::size_t end = t.find_first_of("\r\n", 5);
  if (end == std::string_view::npos) end = t.size();
  std::size_t begin = 5;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (begin < end && blank(t[begin])) ++begin;
  while (end > begin && blank(t[end - 1])) --end;
  tag.assign(t.substr(begin, end - begin));
  return true;
}

// The set that a message without a set kludge starts in.
CharsetId start_without_set_kludge(const MessageStrings& s, const Conversion& c) {
  if (c.detect) {
    bool high = false;
    bool c1 = false;
    if (well_formed_utf8(s.subject.data, s.subject.length, high, c1) &&
        well_formed_utf8(s.text.data, s.text.length, high, c1) && high && !c1)
      return charset_utf8;
  }
  std::string tag;
  if (area_tag(s.text, tag)) {
    for (const AreaRule& rule : c.areas)
      if (wildcard_match(rule.pattern.c_str(), tag.c_str())) return rule.set;
  } else if (c.netmail != charset_unknown) {
    return c.netmail;
  }
  return c.from_link != charset_unknown ? c.from_link : c.from;
}

// The first fault of a later part counts only where no earlier part had one.
void add_faults(UnicodeFaults& faults, const UnicodeFaults& later) {
  if (!faults.undefined && later.undefined) {
    faults.undefined = true;
    faults.undefined_set = later.undefined_set;
  }
  faults.lacking = faults.lacking || later.lacking;
}

}  // namespace

MessagePlan plan_message(const MessageStrings& s, const Conversion& c) {
  MessagePlan plan;
  plan.kludges = scan_set_kludges(s.text.data, s.text.length + 1, c.ibmpc, s.text_kludges);
  plan.start = plan.kludges.count == 0 ? start_without_set_kludge(s, c) : c.from;
  plan.header_set = plan.kludges.first_known ? plan.kludges.first : plan.start;
  if (plan.kludges.unknown) {
    plan.verdict = MessageVerdict::unknown_set;
  } else if (plan.kludges.codepage_applies && plan.kludges.codepage_set == charset_unknown) {
    plan.verdict = MessageVerdict::unknown_code_page;
  }
  return plan;
}

std::string verdict_reason(MessageVerdict verdict, const MessagePlan& plan,
                           const UnicodeFaults& faults, const Conversion& c) {
  switch (verdict) {
    case MessageVerdict::converts:
      return "";
    case MessageVerdict::unknown_set:
      return "unknown set \"" + console_safe_set_name(plan.kludges.unknown_name) + "\"";
    case MessageVerdict::unknown_code_page:
      return "unknown code page \"" + console_safe_set_name(plan.kludges.codepage_value) + "\"";
    case MessageVerdict::undefined_bytes:
      return "bytes that set " + std::to_string(faults.undefined_set) + " does not define";
    case MessageVerdict::lacking_characters:
      return "set " + std::to_string(c.to) + " lacks some of its characters";
  }
  return "";
}

namespace {

HeaderReading header_reading(const MessagePlan& plan, const Conversion& c) {
  return {plan.header_set,
          c.to != charset_ascii_forms && through_unicode(plan.header_set, c.to, c.exact)};
}

// Whether the whole message goes through the letter table, where nothing can go wrong.
bool by_the_table(const MessagePlan& plan, const HeaderReading& h, const Conversion& c) {
  return !text_through_unicode(plan.kludges, plan.start, c) && !h.unicode;
}

// Writes the message through Unicode to `out`, which holds it: its header (where given), date,
// names, subject and text; the text's lines go to `lines`. Gives what went wrong first, in the
// order of addressee, sender, subject and text.
UnicodeFaults put_through_unicode(OutputBuffer& out, const MessageHeader* header,
                                  const MessageStrings& s, const MessagePlan& plan,
                                  const HeaderReading& h, const Conversion& c, Report& lines) {
  UnicodeFaults faults;
  if (header != nullptr) put_bytes(out, header->bytes, sizeof header->bytes);
  put_string(out, s.date_time);
  for (const InputString* name : {&s.to_user, &s.from_user}) {
    if (c.names)
      put_converted(out, *name, h, name_limit, c, faults);
    else
      put_string(out, *name);
  }
  put_converted(out, s.subject, h, h.unicode ? subject_limit : s.subject.length, c, faults);
  add_faults(faults, convert_message_text(s.text.data, s.text.length + 1, out, c, plan.start,
                                          plan.kludges, lines));
  return faults;
}

MessageVerdict verdict_of(const UnicodeFaults& faults, const Conversion& c) {
  if (c.replace || (!faults.undefined && !faults.lacking)) return MessageVerdict::converts;
  return faults.undefined ? MessageVerdict::undefined_bytes : MessageVerdict::lacking_characters;
}

}  // namespace

Judgement judge_message(const MessageStrings& s, const MessagePlan& plan, const Conversion& c,
                        MessageWorkspace& w) {
  if (plan.verdict != MessageVerdict::converts) return {plan.verdict, {}};
  const HeaderReading h = header_reading(plan, c);
  if (by_the_table(plan, h, c)) return {MessageVerdict::converts, {}};
  OutputBuffer aside(nullptr, s.text.length + s.text.length / 4 + output_slack, std::move(w.aside));
  hold(aside);
  w.lines.clear();
  const UnicodeFaults faults = put_through_unicode(aside, nullptr, s, plan, h, c, w.lines);
  w.aside = std::move(aside.bytes);
  return {verdict_of(faults, c), faults};
}

MessageResult convert_message(const MessageHeader& header, PacketInput& in, OutputBuffer& out,
                              const Conversion& c, int number, Report& report,
                              MessageWorkspace& w) {
  const std::int16_t type = get_le16(header.bytes + message_type_offset);
  if (type != type_2) {
    report.line("Idcode : " + std::to_string(type));
    report.line("Illegal packet type");
    return type == 0 ? MessageResult::packet_end : MessageResult::stop;
  }
  const MessageStrings s = in.take_message_strings();
  if (in.message_cut()) return MessageResult::cut;
  const MessagePlan plan = plan_message(s, c);
  const auto leave = [&](MessageVerdict verdict, const UnicodeFaults& faults) {
    put_unchanged(out, header, s);
    report.line("Leaves message " + std::to_string(number) +
                " unchanged: " + verdict_reason(verdict, plan, faults, c));
    return MessageResult::left_unchanged;
  };
  if (plan.verdict != MessageVerdict::converts) return leave(plan.verdict, {});

  const HeaderReading h = header_reading(plan, c);
  if (by_the_table(plan, h, c)) {
    put_bytes(out, header.bytes, sizeof header.bytes);
    put_string(out, s.date_time);
    for (const InputString* name : {&s.to_user, &s.from_user}) {
      const std::size_t n = c.names ? translate_in_place(*name, h, name_limit, c) : name->length;
      put_bytes(out, name->data, n);
      put(out, 0);
    }
    translate_in_place(s.subject, h, s.subject.length, c);
    put_string(out, s.subject);
    convert_message_text(s.text.data, s.text.length + 1, out, c, plan.start, plan.kludges, report);
    return MessageResult::converted;
  }

  // Through Unicode a message may hold what its sets cannot read or write: it is written where
  // it goes but held, and taken back unless it came through whole or -r asks for it all the
  // same; its lines wait with it.
  hold(out);
  w.lines.clear();
  const UnicodeFaults faults = put_through_unicode(out, &header, s, plan, h, c, w.lines);
  const MessageVerdict verdict = verdict_of(faults, c);
  if (verdict != MessageVerdict::converts) {
    drop_held(out);
    return leave(verdict, faults);
  }
  keep_held(out);
  w.lines.replay(report);
  return MessageResult::converted;
}

}  // namespace morva
