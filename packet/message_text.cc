#include "packet/message_text.h"

#include <algorithm>
#include <cstring>

#include "charset/byte_runs.h"
#include "charset/charset_names.h"
#include "charset/transliteration.h"
#include "packet/version.h"

namespace morva {
namespace {

constexpr unsigned char ctrl_a = 0x01;
constexpr unsigned char lf = 0x0A;
constexpr unsigned char cr = 0x0D;

// The new lines go out ahead of the bytes that a line buffer of 120 bytes still holds. Of the
// line feeds that stand before the first other byte, such a buffer has written every whole lot
// of 121 already; only the rest comes after the new lines.
constexpr std::size_t held_line_feeds_limit = 121;

enum class Placement { awaiting_area_end, due, done };

template <std::size_t size>
bool starts_with(const unsigned char* p, const unsigned char* end, const char (&keyword)[size]) {
  constexpr std::size_t n = size - 1;
  return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, keyword, n) == 0;
}

// A kludge at a ^A that names a set, or a code page: its keyword, its name and where the bytes
// end that its removal takes.
struct SetKludge {
  enum class Kind { none, charset, chrs, i51, codepage } kind = Kind::none;
  const unsigned char* name = nullptr;  // CHARSET, CHRS, CODEPAGE: the name as held, up to 79 bytes
  std::size_t name_length = 0;
  const unsigned char* after = nullptr;  // the first byte after what is removed
  bool line_ended = false;               // the removal took the line's end
};

// Takes the name that starts at `p` up to its line's end, and the line's end; sets `k.name`,
// `k.name_length` and `k.after`. With `up_to_kludge` a ^A ends the name too, and is left for
// what follows.
void take_name_and_line_end(SetKludge& k, const unsigned char* p, const unsigned char* end,
                            bool up_to_kludge = false) {
  k.name = p;
  while (p < end && *p != cr && *p != lf && *p != 0 && !(up_to_kludge && *p == ctrl_a)) ++p;
  const auto length = static_cast<std::size_t>(p - k.name);
  k.name_length = length < set_name_capacity - 1 ? length : set_name_capacity - 1;
  if (p < end && *p == ctrl_a) {
    k.after = p;
    return;
  }
  if (p < end && *p == cr) {
    ++p;
    if (p < end && *p == lf) ++p;
  } else if (p < end && *p == lf) {
    ++p;
  }
  k.after = p;
  k.line_ended = true;
}

// The kludge that starts at the ^A at `p`, if it names a set or a code page. A line ends at its
// first CR or LF. A CHARSET, CHRS or CODEPAGE line is removed with what ends it: a CR and an LF
// right after it, or an LF alone (up to the closing 0 when nothing ends it); the name of a set
// starts after the colons and blanks that follow the keyword, a code page after the blanks that
// follow "CODEPAGE:" (up to a ^A at the most). Of an I51 kludge only ^A and "I51" go, and a CR and
// an LF that follow them; either ends its kludge line.
SetKludge set_kludge_at(const unsigned char* p, const unsigned char* end) {
  SetKludge k;
  // Most kludge lines are none of these: their first letter says so.
  if (p + 1 == end || (p[1] != 'C' && p[1] != 'I')) return k;
  const bool charset = starts_with(p + 1, end, "CHARSET");
  if (charset || starts_with(p + 1, end, "CHRS")) {
    k.kind = charset ? SetKludge::Kind::charset : SetKludge::Kind::chrs;
    p += charset ? 8 : 5;
    while (p < end && (*p == ':' || *p == ' ')) ++p;
    take_name_and_line_end(k, p, end);
  } else if (starts_with(p + 1, end, "CODEPAGE:")) {
    // Whether a CODEPAGE line is removed is known only once the whole text is read, so its value
    // ends at a ^A too: a kludge after it is met alike whether the line goes or stays.
    k.kind = SetKludge::Kind::codepage;
    p += 10;
    while (p < end && *p == ' ') ++p;
    take_name_and_line_end(k, p, end, true);
  } else if (starts_with(p + 1, end, "I51")) {
    k.kind = SetKludge::Kind::i51;
    p += 4;
    if (p < end && *p == cr) {
      ++p;
      k.line_ended = true;
    }
    if (p < end && *p == lf) {
      ++p;
      k.line_ended = true;
    }
    k.after = p;
  }
  return k;
}

// What a set kludge names: Latin-1 for I51, charset_unknown for a name that names no set.
NameMatch named_set(const SetKludge& k) {
  if (k.kind == SetKludge::Kind::i51) return {charset_latin1, false};
  char name[set_name_capacity];
  std::memcpy(name, k.name, k.name_length);
  name[k.name_length] = '\0';
  return match_charset_name(name);
}

// The set that a CODEPAGE value names: a decimal number of the list, or charset_unknown.
CharsetId code_page_set(const unsigned char* value, std::size_t length) {
  // Blanks and tabs after the number are no part of it, and zeros before it change nothing.
  while (length > 0 && (value[length - 1] == ' ' || value[length - 1] == '\t')) --length;
  if (length == 0) return charset_unknown;
  constexpr long beyond_every_code_page = 1000000;
  long number = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (value[i] < '0' || value[i] > '9') return charset_unknown;
    number = std::min(number * 10 + (value[i] - '0'), beyond_every_code_page);
  }
  return charset_from_code_page(number);
}

// The set that a set kludge gives in this text: an IBMPC name gives what the text's CODEPAGE
// line or the run says it means.
CharsetId set_in_text(NameMatch named, CharsetId ibmpc_set) {
  return named.ibmpc ? ibmpc_set : named.set;
}

// How the text is read while one source set is in force.
struct Reading {
  CharsetId source;
  bool unicode;
  RunTranslation translation;  // through the table to a set of the eleven
  const StopBytes* text_stops;
  const StopBytes* line_stops;
};

Reading reading_for(CharsetId source, const Conversion& c) {
  Reading r{source, through_unicode(source, c.to, c.exact), {nullptr, 0, {}}, nullptr, nullptr};
  // The soft CR of the eleven sets is dropped with -s, and always into a set that has none; into
  // one of the eleven it passes, by the table or through Unicode alike.
  const bool drop_soft = is_table_set(source) && (c.nosoft || (r.unicode && !is_table_set(c.to)));
  r.text_stops = &stop_bytes_for(false, c.nolf, drop_soft);
  r.line_stops = &stop_bytes_for(true, c.nolf, drop_soft);
  if (!r.unicode && c.to != charset_ascii_forms) r.translation = table_translation(source, c.to);
  return r;
}

void put_repeated(OutputBuffer& o, unsigned char b, std::size_t count) {
  while (count != 0) {
    const std::size_t n = count < output_slack ? count : output_slack;
    std::memset(room(o, n), b, n);
    o.fill += n;
    count -= n;
  }
}

// Translates bytes up to the next stop byte; returns where it stopped.
const unsigned char* translate_run(OutputBuffer& o, const unsigned char* p,
                                   const unsigned char* end, const StopBytes& stop,
                                   const RunTranslation& t, RunKernel kernel) {
  while (p < end) {
    if (o.fill + output_slack > o.capacity) flush(o);
    const std::size_t room = o.capacity - o.fill;
    const std::size_t most = static_cast<std::size_t>(end - p);
    const std::size_t n = most < room ? most : room;
    const std::size_t done = translate_until_stop(p, n, o.bytes.data() + o.fill, t, stop, kernel);
    o.fill += done;
    p += done;
    if (done < n) break;
  }
  return p;
}

// Writes national letters out in ASCII up to the next stop byte; returns where it stopped.
const unsigned char* expand_run(OutputBuffer& o, const unsigned char* p, const unsigned char* end,
                                const StopBytes& stop, const ByteMap& rows) {
  for (; p < end && !stop.stops[*p]; ++p) {
    const unsigned char row = rows[*p];
    if (row == 0) {
      put(o, *p);
    } else {
      for (const char* a = umlaut_expansions[row]; *a != '\0'; ++a)
        put(o, static_cast<unsigned char>(*a));
    }
  }
  return p;
}

// A run through Unicode stops where the room left cannot hold its next character or
// transliteration, and goes on after a flush, which leaves output_slack places.
static_assert(transliteration_max_length <= output_slack && char_max_length <= output_slack,
              "a flush leaves too little room for a transliteration");

// Converts bytes through Unicode up to the next stop byte; returns where it stopped.
const unsigned char* unicode_run(OutputBuffer& o, const unsigned char* p, const unsigned char* end,
                                 const StopBytes& stop, CharsetId source, const Conversion& c,
                                 UnicodeFaults& faults) {
  while (p < end) {
    if (o.fill + output_slack > o.capacity) flush(o);
    const UnicodeRun run = convert_unicode_run(p, static_cast<std::size_t>(end - p),
                                               o.bytes.data() + o.fill, o.capacity - o.fill, source,
                                               c.to, stop, c.replace, c.translit, faults, c.kernel);
    p += run.taken;
    o.fill += run.written;
    if (p == end || stop.stops[*p]) break;
  }
  return p;
}

// Writes the set kludge of the target and the tag line, after the line feeds that stand before
// the first other byte; returns the position of that byte. Where `drop_lf`, the line feeds are
// dropped but those that end a line by themselves (not right after a CR; `after_cr` for the
// first), which stand as CRs.
const unsigned char* place_new_lines(OutputBuffer& o, const unsigned char* p,
                                     const unsigned char* end, CharsetId to, bool drop_lf,
                                     bool after_cr) {
  const unsigned char* first = p;
  while (p < end && *p == lf) ++p;
  const auto count = static_cast<std::size_t>(p - first);
  const std::size_t feeds = !drop_lf ? count : after_cr && count > 0 ? count - 1 : count;
  const unsigned char feed = drop_lf ? cr : lf;
  if (p == end) {
    put_repeated(o, feed, feeds);
    return p;
  }
  const std::size_t held = feeds % held_line_feeds_limit;
  put_repeated(o, feed, feeds - held);
  o.fill += write_charset_kludge(room(o, charset_kludge_line_max), to);
  constexpr char tag[] = "\x01TQ: ";
  put_bytes(o, tag, sizeof tag - 1);
  put_bytes(o, version_text, sizeof version_text - 1);
  put(o, cr);
  put_repeated(o, feed, held);
  return p;
}

// Reports a removed CHARSET, CHRS or CODEPAGE line: "Old CHRS: name", the name as held, each
// byte outside 0x20 to 0x7E shown as "?", as console_safe_set_name shows it.
void report_old_kludge(const SetKludge& k, Report& report) {
  char line[sizeof "Old CODEPAGE: " + set_name_capacity];
  const char* const heads[] = {"Old CHARSET: ", "Old CHRS: ", "Old CODEPAGE: "};
  const char* const head_text = k.kind == SetKludge::Kind::charset ? heads[0]
                                : k.kind == SetKludge::Kind::chrs  ? heads[1]
                                                                   : heads[2];
  const std::size_t head = std::strlen(head_text);
  std::memcpy(line, head_text, head);
  for (std::size_t i = 0; i < k.name_length; ++i) {
    const unsigned char b = k.name[i];
    line[head + i] = b < 0x20 || b > 0x7E ? '?' : static_cast<char>(b);
  }
  report.line(std::string_view(line, head + k.name_length));
}

// The scan of a text while its set kludges are read, one after another.
class KludgeScanner {
 public:
  // Notes the set kludge `k`, one of the text's, in its order.
  void note(const SetKludge& k) {
    if (k.kind == SetKludge::Kind::codepage)
      note_codepage(k);
    else
      note_named(k);
  }

  // The scan, the sets that IBMPC names read as `ibmpc` where no CODEPAGE line says.
  SetKludgeScan finish(CharsetId ibmpc) {
    scan_.codepage_applies = scan_.codepage && scan_.ibmpc_named;
    scan_.ibmpc_set = scan_.codepage_applies && scan_.codepage_set != charset_unknown
                          ? scan_.codepage_set
                          : ibmpc;
    if (scan_.ibmpc_named && !is_table_set(scan_.ibmpc_set)) scan_.beyond_table = true;
    if (first_is_ibmpc_) scan_.first = scan_.ibmpc_set;
    for (std::size_t i = 0; i < named_.size() && i < scan_.count; ++i)
      scan_.sets[i] = set_in_text(named_[i], scan_.ibmpc_set);
    return scan_;
  }

 private:
  // The first CODEPAGE line decides; the others are removed with it where it applies.
  void note_codepage(const SetKludge& k) {
    if (scan_.codepage) return;
    scan_.codepage = true;
    scan_.codepage_set = code_page_set(k.name, k.name_length);
    scan_.codepage_value.assign(reinterpret_cast<const char*>(k.name), k.name_length);
  }

  void note_named(const SetKludge& k) {
    const NameMatch match = named_set(k);
    if (scan_.count < named_.size()) named_[scan_.count] = match;
    if (match.set == charset_unknown) {
      if (!scan_.unknown) {
        scan_.unknown = true;
        scan_.unknown_name.assign(reinterpret_cast<const char*>(k.name), k.name_length);
      }
    } else {
      if (match.ibmpc)
        scan_.ibmpc_named = true;
      else
        scan_.beyond_table = scan_.beyond_table || !is_table_set(match.set);
      if (scan_.count == 0) {
        scan_.first_known = true;
        first_is_ibmpc_ = match.ibmpc;
        scan_.first = match.set;
      }
    }
    ++scan_.count;
  }

  SetKludgeScan scan_;
  std::array<NameMatch, SetKludgeScan::sets_held> named_{};
  bool first_is_ibmpc_ = false;
};

// The scan of a text, its ^A bytes found one after another by `next_ctrl_a(p)`: the first at or
// after p, or nullptr.
template <typename NextCtrlA>
SetKludgeScan scan_kludges(const unsigned char* text, std::size_t length, CharsetId ibmpc,
                           NextCtrlA next_ctrl_a) {
  KludgeScanner scanner;
  const unsigned char* const end = text + length;
  for (const unsigned char* p = text; p < end;) {
    p = next_ctrl_a(p);
    if (p == nullptr) break;
    const SetKludge k = set_kludge_at(p, end);
    if (k.kind == SetKludge::Kind::none) {
      ++p;
      continue;
    }
    scanner.note(k);
    p = k.after;
  }
  return scanner.finish(ibmpc);
}

}  // namespace

SetKludgeScan scan_set_kludges(const unsigned char* text, std::size_t length, CharsetId ibmpc) {
  const unsigned char* const end = text + length;
  return scan_kludges(text, length, ibmpc, [end](const unsigned char* p) {
    return static_cast<const unsigned char*>(
        std::memchr(p, ctrl_a, static_cast<std::size_t>(end - p)));
  });
}

SetKludgeScan scan_set_kludges(const unsigned char* text, std::size_t length, CharsetId ibmpc,
                               std::span<const std::size_t> ctrl_a_at) {
  std::size_t next = 0;
  return scan_kludges(text, length, ibmpc,
                      [text, ctrl_a_at, &next](const unsigned char* p) -> const unsigned char* {
                        const std::size_t from = static_cast<std::size_t>(p - text);
                        while (next < ctrl_a_at.size() && ctrl_a_at[next] < from) ++next;
                        return next < ctrl_a_at.size() ? text + ctrl_a_at[next] : nullptr;
                      });
}

bool text_through_unicode(const SetKludgeScan& scan, CharsetId start, const Conversion& c) {
  if (through_unicode(start, c.to, c.exact)) return true;
  // From a set of the eleven into one of them or -1: only a set kludge can lead elsewhere.
  return scan.beyond_table;
}

UnicodeFaults convert_message_text(const unsigned char* text, std::size_t length, OutputBuffer& o,
                                   const Conversion& c, Report& report) {
  const SetKludgeScan scan = scan_set_kludges(text, length, c.ibmpc);
  return convert_message_text(text, length, o, c, c.from, scan, report);
}

namespace {

// One text's conversion, from one stop byte to the next: a run of ordinary bytes converted as
// the reading in force says, then the byte that stopped it.
class TextConversion {
 public:
  TextConversion(const unsigned char* text, std::size_t length, OutputBuffer& o,
                 const Conversion& c, CharsetId start, const SetKludgeScan& scan, Report& report)
      : begin_(text),
        p_(text),
        end_(text + length),
        o_(o),
        c_(c),
        scan_(scan),
        report_(report),
        copy_(copying_translation()),
        reading_(reading_for(start, c)),
        // Placement only writes the new lines, so without -k it has nothing to do.
        placement_(!c.kludge                        ? Placement::done
                   : starts_with(p_, end_, "AREA:") ? Placement::awaiting_area_end
                                                    : Placement::due) {}

  UnicodeFaults convert() {
    while (p_ < end_) {
      if (placement_ == Placement::due) {
        p_ = place_new_lines(o_, p_, end_, c_.to, c_.nolf, p_ != begin_ && p_[-1] == cr);
        placement_ = Placement::done;
        continue;
      }
      run_to_stop();
      if (p_ == end_) break;
      if (*p_ == ctrl_a)
        at_ctrl_a();
      else
        at_line_end_or_dropped();
    }
    return faults_;
  }

 private:
  // Converts the bytes up to the next stop byte of the state the text is in.
  void run_to_stop() {
    const bool at_line_end = in_kludge_line_ || placement_ == Placement::awaiting_area_end;
    const StopBytes& stop = at_line_end ? *reading_.line_stops : *reading_.text_stops;
    if (in_kludge_line_)
      p_ = translate_run(o_, p_, end_, stop, copy_, c_.kernel);
    else if (reading_.unicode)
      p_ = unicode_run(o_, p_, end_, stop, reading_.source, c_, faults_);
    else if (c_.to == charset_ascii_forms)
      p_ = expand_run(o_, p_, end_, stop, translation_map(reading_.source, charset_ascii_forms));
    else
      p_ = translate_run(o_, p_, end_, stop, reading_.translation, c_.kernel);
  }

  // A ^A: a set kludge, read and removed with its line, or the start of a kludge line that
  // passes.
  void at_ctrl_a() {
    in_kludge_line_ = true;
    const SetKludge k = set_kludge_at(p_, end_);
    // A CODEPAGE line of a text without an IBMPC name is a kludge line like any other.
    if (k.kind == SetKludge::Kind::none ||
        (k.kind == SetKludge::Kind::codepage && !scan_.codepage_applies)) {
      put(o_, ctrl_a);
      ++p_;
      return;
    }
    if (k.kind != SetKludge::Kind::i51) report_old_kludge(k, report_);
    p_ = k.after;
    if (k.kind == SetKludge::Kind::codepage) {
      in_kludge_line_ = false;
      return;
    }
    const CharsetId named = kludges_met_ < scan_.sets.size()
                                ? scan_.sets[kludges_met_]
                                : set_in_text(named_set(k), scan_.ibmpc_set);
    ++kludges_met_;
    if (named != charset_unknown && named != reading_.source) reading_ = reading_for(named, c_);
    // The rest of an I51 line, if any, stays and passes untranslated.
    if (k.line_ended) in_kludge_line_ = false;
  }

  // A CR or an LF that ends a line (a kludge line, or the area line after which the new lines
  // stand), or an LF or soft CR that is dropped.
  void at_line_end_or_dropped() {
    const unsigned char b = *p_;
    // An LF by itself ends its line as a CR does: -l writes it as one, where it drops an LF
    // that follows a CR.
    const bool lone_lf = b == lf && (p_ == begin_ || p_[-1] != cr);
    ++p_;
    const bool line_end =
        b == cr || (b == lf && (in_kludge_line_ || placement_ == Placement::awaiting_area_end));
    if (line_end) {
      in_kludge_line_ = false;
      if (placement_ == Placement::awaiting_area_end) placement_ = Placement::due;
    }
    if (b == lf && c_.nolf) {
      if (lone_lf) put(o_, cr);
    } else if (line_end) {
      put(o_, b);
    }
  }

  const unsigned char* const begin_;
  const unsigned char* p_;
  const unsigned char* const end_;
  OutputBuffer& o_;
  const Conversion& c_;
  const SetKludgeScan& scan_;
  Report& report_;
  const RunTranslation copy_;  // for kludge lines
  Reading reading_;
  Placement placement_;
  bool in_kludge_line_ = false;
  std::size_t kludges_met_ = 0;
  UnicodeFaults faults_;
};

}  // namespace

UnicodeFaults convert_message_text(const unsigned char* text, std::size_t length, OutputBuffer& o,
                                   const Conversion& c, CharsetId start, const SetKludgeScan& scan,
                                   Report& report) {
  return TextConversion(text, length, o, c, start, scan, report).convert();
}

}  // namespace morva
