#include "driver/rules.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "charset/sets.h"
#include "driver/settings.h"
#include "os/handles.h"

namespace morva {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// What the refusals call the rules of `kind`.
const char* rule_noun(RuleKind kind) {
  return kind == RuleKind::area ? "area" : "link";
}

bool refuse_rule(RuleKind kind, std::string_view rule, std::string_view why, Report& refusals) {
  // Appended piece by piece: g++ 12 takes `"..." + std::string` for an overlapping copy.
  std::string said = "Can't use ";
  said += rule_noun(kind);
  said += " rule \"";
  said += console_safe(rule);
  said += "\": ";
  said += why;
  refusals.line(said);
  return false;
}

bool refuse_file(RuleKind kind, const std::string& path, const std::string& why, Report& refusals) {
  refusals.line(std::string("Can't read ") + rule_noun(kind) + " rules " + console_safe(path) +
                ": " + why);
  return false;
}

// Adds the rule of `kind` of `pattern` and `set_text`, written as `rule`; gives false, after the
// refusal's line, where it is none. A destination's set is a target, and may be -1.
bool add_rule(RuleKind kind, std::string_view rule, std::string_view pattern,
              std::string_view set_text, Conversion& c, Report& refusals) {
  if (pattern.empty()) return refuse_rule(kind, rule, "it has no pattern", refusals);
  const long set = set_text.empty() ? charset_unknown : read_set_argument(std::string(set_text));
  if (!is_charset(set) && !(kind == RuleKind::to_link && set == charset_ascii_forms))
    return refuse_rule(kind, rule, "it names no set", refusals);
  const auto id = static_cast<CharsetId>(set);
  switch (kind) {
    case RuleKind::area:
      c.areas.push_back({std::string(pattern), id});
      break;
    case RuleKind::to_link:
      c.to_links.push_back({std::string(pattern), id});
      break;
    case RuleKind::from_link:
      c.from_links.push_back({std::string(pattern), id});
      break;
  }
  return true;
}

// The rule of an option, `PATTERN=SET`.
bool read_rule_option(RuleKind kind, const std::string& value, Conversion& c, Report& refusals) {
  const std::size_t equals = value.rfind('=');
  if (equals == std::string::npos) return add_rule(kind, value, value, "", c, refusals);
  return add_rule(kind, value, std::string_view(value).substr(0, equals),
                  std::string_view(value).substr(equals + 1), c, refusals);
}

// The most bytes a rules file may hold: far more than any list of areas or links, and a bound on
// what a wrong path (a device, a log) can make the run read.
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

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t begin = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > begin) words.push_back(line.substr(begin, i - begin));
  }
  return words;
}

bool is_word(std::string_view word, std::string_view keyword) {
  return std::equal(word.begin(), word.end(), keyword.begin(), keyword.end(),
                    [](char a, char b) { return (a | 0x20) == b; });
}

// The rule of one line of a rules file of `kind`, blanks around it taken off: `PATTERN SET`, and
// in a file of links also `to PATTERN SET` or `from PATTERN SET`.
bool read_rule_line(RuleKind kind, std::string_view line, Conversion& c, Report& refusals) {
  if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos)
    return refuse_rule(kind, line.substr(0, nul), "it holds a NUL byte", refusals);
  std::vector<std::string_view> words = words_of(line);
  RuleKind line_kind = kind;
  if (kind != RuleKind::area && words.size() == 3 &&
      (is_word(words[0], "to") || is_word(words[0], "from"))) {
    line_kind = is_word(words[0], "to") ? RuleKind::to_link : RuleKind::from_link;
    words.erase(words.begin());
  }
  if (words.size() > 2) return refuse_rule(kind, line, "a rule is a pattern and a set", refusals);
  return add_rule(line_kind, line, words[0], words.size() == 2 ? words[1] : "", c, refusals);
}

// The rules of a file: one a line; blank lines and lines that begin with "#" are passed over.
bool read_rule_file(RuleKind kind, const std::string& path, Conversion& c, Report& refusals) {
  std::string bytes;
  if (const std::string why = read_rules_file(path, bytes); !why.empty())
    return refuse_file(kind, path, why, refusals);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    if (!read_rule_line(kind, line, c, refusals)) return false;
  }
  return true;
}

}  // namespace

bool read_rules(const std::vector<GivenRule>& given, Conversion& c, Report& refusals) {
  for (const GivenRule& rule : given) {
    const bool read = rule.file ? read_rule_file(rule.kind, rule.value, c, refusals)
                                : read_rule_option(rule.kind, rule.value, c, refusals);
    if (!read) return false;
  }
  return true;
}

}  // namespace morva
