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
#include "os/handles.h"

namespace morva {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The refusals of the settings, each worded once.
bool refuse_from_set(Report& refusals) {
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

bool refuse_area_rule(std::string_view rule, std::string_view why, Report& refusals) {
  // Appended piece by piece: g++ 12 takes `"..." + std::string` for an overlapping copy.
  std::string said = "Can't use area rule \"";
  said += console_safe(rule);
  said += "\": ";
  said += why;
  refusals.line(said);
  return false;
}

bool refuse_area_file(const std::string& path, const std::string& why, Report& refusals) {
  refusals.line("Can't read area rules " + console_safe(path) + ": " + why);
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

// Adds the rule of `pattern` and `set_text`, written as `rule`; gives false, after the
// refusal's line, where it is none.
bool add_area_rule(std::string_view rule, std::string_view pattern, std::string_view set_text,
                   Conversion& c, Report& refusals) {
  if (pattern.empty()) return refuse_area_rule(rule, "it has no pattern", refusals);
  const long set = set_text.empty() ? charset_unknown : read_set_argument(std::string(set_text));
  if (!is_charset(set)) return refuse_area_rule(rule, "it names no set", refusals);
  c.areas.push_back({std::string(pattern), static_cast<CharsetId>(set)});
  return true;
}

// The rule of `--area=PATTERN=SET`.
bool read_area_option(const std::string& value, Conversion& c, Report& refusals) {
  const std::size_t equals = value.rfind('=');
  if (equals == std::string::npos) return add_area_rule(value, value, "", c, refusals);
  return add_area_rule(value, std::string_view(value).substr(0, equals),
                       std::string_view(value).substr(equals + 1), c, refusals);
}

// The most bytes a rules file may hold: far more than any list of areas, and a bound on what a
// wrong path (a device, a log) can make the run read.
constexpr std::size_t most_rules_bytes = 1 << 20;

// Reads the rules file at `path` into `bytes`; gives "" or why it cannot be used. Only a regular
// file is read, without waiting on a FIFO's writer, and only up to its bound.
std::string read_rules_file(const std::string& path, std::string& bytes) {
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_size > static_cast<off_t>(most_rules_bytes)) return std::strerror(EFBIG);
  if (const int err = read_all(fd.get(), bytes, most_rules_bytes + 1)) return std::strerror(err);
  // It grew while it was read.
  if (bytes.size() > most_rules_bytes) return std::strerror(EFBIG);
  return "";
}

// The rule of one line of a rules file, blanks around it taken off: `PATTERN SET`.
bool read_area_line(std::string_view line, Conversion& c, Report& refusals) {
  if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos)
    return refuse_area_rule(line.substr(0, nul), "it holds a NUL byte", refusals);
  std::size_t blank = 0;
  while (blank < line.size() && !is_blank(line[blank])) ++blank;
  const std::string_view pattern = line.substr(0, blank);
  const std::string_view set_text = trimmed(line.substr(blank));
  if (std::any_of(set_text.begin(), set_text.end(), is_blank))
    return refuse_area_rule(line, "a rule is a pattern and a set", refusals);
  return add_area_rule(line, pattern, set_text, c, refusals);
}

// The rules of a file: one a line; blank lines and lines that begin with "#" are passed over.
bool read_area_file(const std::string& path, Conversion& c, Report& refusals) {
  std::string bytes;
  if (const std::string why = read_rules_file(path, bytes); !why.empty())
    return refuse_area_file(path, why, refusals);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    if (!read_area_line(line, c, refusals)) return false;
  }
  return true;
}

// The two sets: from the positional arguments, or for --info from --from and --to.
bool check_sets(Settings& s, Report& refusals) {
  Conversion& c = s.conversion;
  if (s.mode == RunMode::info) {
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
  if (!check_sets(s, refusals)) return false;
  if (s.ibmpc && !read_option_set(*s.ibmpc, false, c.ibmpc, refusals)) return false;
  if (s.netmail && !read_option_set(*s.netmail, false, c.netmail, refusals)) return false;
  for (const GivenAreaRule& area : s.areas) {
    const bool read = area.file ? read_area_file(area.option.value, c, refusals)
                                : read_area_option(area.option.value, c, refusals);
    if (!read) return false;
  }
  return true;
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
  for (; i < text.size() && is_digit(text[i]); ++i)
    value = std::min(value * 10 + (text[i] - '0'), beyond_every_set);
  return negative ? -value : value;
}

long read_set_argument(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // "0x2", "2x" and "1.0" are no numbers; as no names either, they are refused.
  if (i < text.size() &&
      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), is_digit))
    return read_set_number(text);
  return charset_from_name(text.c_str());
}

}  // namespace morva
