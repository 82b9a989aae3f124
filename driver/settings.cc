/*
 * Turns the character-set arguments of a run into checked numbers, and words the lines that refuse
 * or tell its settings. Each set argument passes through read_set_argument, whose long may lie
 * outside every set, and is stored as a CharsetId only once it has been checked. Checks stop at
 * their first refusal, so their order decides which line is printed. Nothing is kept here between
 * calls: results go into the Settings or Conversion passed in, and lines to the Report.
 */
#include "driver/settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "charset/charset_names.h"
#include "charset/sets.h"
#include "driver/options.h"
#include "driver/rules.h"
#include "os/handles.h"

namespace morva {
namespace {

// Takes any char, negative ones included, and ignores the locale, unlike isdigit.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The refusals of the settings, each worded once.
bool refuse_from_set(Report& refusals) {
  // The false is the checking caller's own answer, so a check can return this call directly;
  // refuse_unknown_option, by contrast, gives true when it refuses.
  refusals.line("Illegal from character set.");
  return false;
}

bool refuse_to_set(Report& refusals) {
  refusals.line("Illegal to character set.");
  return false;
}

bool refuse_option_set(const GivenValue& o, Report& refusals) {
  refusals.line("Illegal character set in option " + console_safe(o.given) + ".");
  return false;
}

// The set that option `o` names: one to read, or also -1 where `target`. Gives false, after the
// refusal's line, where it names none.
bool read_option_set(const GivenValue& o, bool target, CharsetId& set, Report& refusals) {
  const long value = read_set_argument(o.value);
  if (!is_charset(value) && !(target && value == charset_ascii_forms))
    return refuse_option_set(o, refusals);
  set = static_cast<CharsetId>(value);
  return true;
}

// The two sets: from the positional arguments, or for --info from --from and --to.
bool check_sets(Settings& s, Report& refusals) {
  Conversion& c = s.conversion;
  if (s.mode == RunMode::info) {
    // An empty --from counts as none given, and both mean set 1.
    const long from = s.from && !s.from->value.empty() ? read_set_argument(s.from->value) : 1;
    if (!is_charset(from)) return refuse_from_set(refusals);
    c.from = static_cast<CharsetId>(from);
    s.judges_target = s.to.has_value();
    return !s.to || read_option_set(*s.to, true, c.to, refusals);
  }
  const long from = read_set_argument(s.fromcharset);
  const long to = read_set_argument(s.tocharset);
  if (!is_charset(from)) return refuse_from_set(refusals);
  if (!is_charset(to) && to != charset_ascii_forms) return refuse_to_set(refusals);
  // Stored only after both have passed, so a refused pair leaves the conversion's sets as they
  // were.
  c.from = static_cast<CharsetId>(from);
  c.to = static_cast<CharsetId>(to);
  return true;
}

}  // namespace

bool refuse_unknown_option(const Settings& s, Report& refusals) {
  if (s.unknown_long) {
    refusals.line("Unknown option " + *s.unknown_long);
    return true;
  }
  if (s.missing_value) {
    refusals.line("Option " + console_safe(*s.missing_value) + " takes a value.");
    return true;
  }
  return false;
}

bool refuse_misplaced_option(const Settings& s, Report& refusals) {
  // Every mode but info and filter is judged by the conversion's bit.
  const auto [mode_bit, mode_name] = s.mode == RunMode::info ? std::pair{in_info, "--info"}
                                     : s.mode == RunMode::filter
                                         ? std::pair{in_filter, "the filter"}
                                         : std::pair{in_conversion, "a conversion"};
  for (const Settings::GivenOption& o : s.options) {
    if ((o.modes & mode_bit) != 0) continue;
    std::string said = "Option ";
    said += console_safe(o.given);
    said += " does not apply to ";
    said += mode_name;
    said += '.';
    refusals.line(said);
    return true;
  }
  return false;
}

bool check_settings(Settings& s, Report& refusals) {
  Conversion& c = s.conversion;
  // A later refusal does not undo the sets stored here, so after false the conversion may be
  // partly filled.
  if (!check_sets(s, refusals)) return false;
  if (s.ibmpc && !read_option_set(*s.ibmpc, false, c.ibmpc, refusals)) return false;
  if (s.netmail && !read_option_set(*s.netmail, false, c.netmail, refusals)) return false;
  return read_rules(s.rules, c, refusals);
}

void report_switches(const Conversion& c, Report& report) {
  report.line(c.kludge ? "Replacing character set kludge" : "Removing character set kludge");
  report.line(c.nolf ? "Removing LF" : "Leaving LF:s unchanged");
  report.line(c.nosoft ? "Removing SoftCR" : "Leaving SoftCR:s unchanged");
}

void report_translation(const Conversion& c, Report& report) {
  report.line("Translation from character set " + std::to_string(c.from) + " to character set " +
              std::to_string(c.to));
}

void report_run_time(std::time_t start, Report& report) {
  // Whole seconds of the wall clock: a run from 10.9 to 11.1 counts as 1, and a clock set back
  // meanwhile gives a negative number.
  const std::time_t end = std::time(nullptr);
  report.line("Execution time " + std::to_string(static_cast<long>(end - start)) + " seconds");
}

long read_set_number(const std::string& text) {
  constexpr long beyond_every_set = 1000;
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  // Capping at each digit keeps the next product small, so no length of input overflows: "99999"
  // goes 9, 99, 999, then 9999 is cut to 1000, and 10009 to 1000 again.
  for (; i < text.size() && is_digit(text[i]); ++i)
    value = std::min(value * 10 + (text[i] - '0'), beyond_every_set);
  return negative ? -value : value;
}

long read_set_argument(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  // Skipped only to find where the digits start: read_set_number gets the whole text and applies
  // the sign itself, so " -1" gives -1. The size test after it matters because all_of holds for an
  // empty range: without it a lone "-" would read as set 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // "0x2", "2x" and "1.0" are no numbers; as no names either, they are refused.
  if (i < text.size() &&
      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), is_digit))
    return read_set_number(text);
  return charset_from_name(text.c_str());
}

}  // namespace morva
