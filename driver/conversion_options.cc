/*
 * Turns the parsed command line into the settings of a conversion. Plain switches are copied, set
 * options go through one check, and area rules, whether given in an option or in a file, meet in
 * one function that validates and appends them. The first refusal prints its line and ends the
 * reading with false, but what was stored before it stays in the settings, so a caller must not go
 * on with them.
 */
#include "driver/conversion_options.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "charset/sets.h"
#include "os/handles.h"

namespace morva {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Strips blanks and tabs alone, and copies nothing: the result points into the caller's text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Adds the rule of `pattern` and `set_text`, written as `rule`; gives false, after the
// refusal's line, where it is none.
bool add_area_rule(std::string_view rule, std::string_view pattern, std::string_view set_text,
                   Conversion& c, Console& console) {
  const auto refuse = [&](const char* why) {
    console.line("Can't use area rule \"" + console_safe(rule) + "\": " + why);
    return false;
  };
  if (pattern.empty()) return refuse("it has no pattern");
  // An empty set text never reaches the parser.
  const long set = set_text.empty() ? charset_unknown : read_set_argument(std::string(set_text));
  if (!is_charset(set)) return refuse("it names no set");
  // The pattern is copied, since the caller's view may point into a buffer that ends with the
  // reading of its file.
  c.areas.push_back({std::string(pattern), static_cast<CharsetId>(set)});
  return true;
}

// The rule of `--area=PATTERN=SET`.
bool read_area_option(const std::string& value, Conversion& c, Console& console) {
  // The last "=" divides, so a pattern may hold one itself: "A=B=2" gives the pattern "A=B" and
  // the set "2".
  const std::size_t equals = value.rfind('=');
  if (equals == std::string::npos) return add_area_rule(value, value, "", c, console);
  return add_area_rule(value, std::string_view(value).substr(0, equals),
                       std::string_view(value).substr(equals + 1), c, console);
}

// The bytes of the file at `path`; false, with `err`, where it cannot be read.
bool read_whole_file(const std::string& path, std::string& bytes, int& err) {
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  err = fd.valid() ? read_all(fd.get(), bytes) : errno;
  return err == 0;
}

// The rules of a file: one a line, `PATTERN SET`; blank lines and lines that begin with "#" are
// passed over.
bool read_area_file(const std::string& path, Conversion& c, Console& console) {
  std::string bytes;
  int err = 0;
  if (!read_whole_file(path, bytes, err)) {
    console.line("Can't read area rules " + console_safe(path) + ": " + std::strerror(err));
    return false;
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // Without a final newline `end` is npos: the line is then all that remains, and the empty rest
    // ends the loop.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Must come before the trimming, which does not take a carriage return: an empty line of a
    // CRLF file would otherwise pass for a pattern.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    std::size_t blank = 0;
    while (blank < line.size() && !is_blank(line[blank])) ++blank;
    const std::string_view pattern = line.substr(0, blank);
    const std::string_view set_text = trimmed(line.substr(blank));
    // The set text runs to the line's end, so "A 2 x" leaves "2 x" and is refused; a "#" after a
    // rule starts no comment.
    for (char b : set_text)
      if (is_blank(b)) {
        console.line("Can't use area rule \"" + console_safe(line) +
                     "\": a rule is a pattern and a set");
        return false;
      }
    if (!add_area_rule(line, pattern, set_text, c, console)) return false;
  }
  return true;
}

}  // namespace

bool read_option_set(const ValuedOption& o, bool target, CharsetId& set, Console& console) {
  const long value = read_set_argument(o.value);
  // The second value is accepted for a target alone; both callers below pass false.
  if (is_charset(value) || (target && value == charset_ascii_forms)) {
    set = static_cast<CharsetId>(value);
    return true;
  }
  console.line("Illegal character set in option " + console_safe(o.given) + ".");
  return false;
}

bool read_conversion_options(const CommandLine& line, Conversion& c, Console& console) {
  const Options& o = line.options;
  c.exact = o.exact;
  c.names = o.names;
  c.detect = o.detect;
  if (line.has_ibmpc && !read_option_set(line.ibmpc, false, c.ibmpc, console)) return false;
  if (line.has_netmail && !read_option_set(line.netmail, false, c.netmail, console)) return false;
  // Rules are appended in command-line order, a file's rules at the place of its option.
  for (const AreaOption& area : line.areas) {
    const bool read = area.file ? read_area_file(area.option.value, c, console)
                                : read_area_option(area.option.value, c, console);
    if (!read) return false;
  }
  return true;
}

}  // namespace morva
