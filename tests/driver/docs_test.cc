// The README's and the manual's tables of sets and options, checked against the code's tables:
// where a test fails, it prints the rows as the code gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset_names.h"
#include "charset/sets.h"
#include "driver/help.h"
#include "driver/options.h"
#include "driver/rules.h"

namespace morva {
namespace {

std::string read_source(const char* relative) {
  std::ifstream in(std::string(MORVA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string names_joined(CharsetId set) {
  std::string joined;
  for (std::string_view name : charset_names_of(set)) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

std::vector<const CharsetInfo*> every_set() {
  std::vector<const CharsetInfo*> sets;
  for (const CharsetInfo& set : charsets) sets.push_back(&set);
  sets.push_back(&ascii_forms_target);
  return sets;
}

// The rows of the README's table of sets, as the code's table gives them.
std::string readme_set_rows() {
  std::string rows;
  for (const CharsetInfo* set : every_set()) {
    const std::string names = names_joined(set->number);
    rows += "| " + std::to_string(set->number) + " | " + set->description + " | `" + set->kludge +
            "` |" + (names.empty() ? "" : " " + names) + " |\n";
  }
  return rows;
}

// `text` as roff writes it: every hyphen escaped.
std::string roff(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '-') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The entries of the manual's list of sets, as the code's table gives them.
std::string manual_set_entries() {
  std::string entries;
  for (const CharsetInfo* set : every_set()) {
    entries += ".TP\n.B " + roff(std::to_string(set->number)) + "\n" + roff(set->description) +
               "; writes " + roff(set->kludge);
    const std::string names = names_joined(set->number);
    if (!names.empty()) entries += "; names " + roff(names);
    entries += ".\n";
  }
  return entries;
}

// The lines of `lines` from the first that begins with `first` to the last in a row that
// begins with `each`, joined.
std::string block(const std::vector<std::string>& lines, const std::string& first,
                  const std::function<bool(const std::string&)>& belongs) {
  std::string text;
  auto it = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(first, 0) == 0; });
  for (; it != lines.end() && belongs(*it); ++it) text += *it + "\n";
  return text;
}

TEST(Docs, TheReadmeListsEverySetAsTheCodeDoes) {
  const std::vector<std::string> lines = lines_of(read_source("README.md"));
  const std::string table = block(lines, "| 0 |", [](const std::string& l) {
    return l.rfind("| ", 0) == 0 && l.size() > 2 &&
           (std::isdigit(static_cast<unsigned char>(l[2])) || l[2] == '-');
  });
  EXPECT_EQ(table, readme_set_rows());
}

TEST(Docs, TheManualListsEverySetAsTheCodeDoes) {
  const std::string manual = read_source("morva.1");
  const std::size_t start = manual.find(".TP\n.B 0\n");
  ASSERT_NE(start, std::string::npos);
  const std::string want = manual_set_entries();
  EXPECT_EQ(manual.substr(start, want.size()), want);
}

// An option's label without blanks, quotes, roff's font changes and escapes, in small letters:
// "-k,--kludge", "-jn,--jobs=n".
std::string bare_label(std::string text) {
  for (const char* font : {"\\fR", "\\fP", "\\fB", "\\fI"})
    for (std::size_t at; (at = text.find(font)) != std::string::npos;) text.erase(at, 3);
  std::string bare;
  for (char c : text)
    if (c != ' ' && c != '"' && c != '`' && c != '\\')
      bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return bare;
}

// The options that --help lists, as bare labels.
std::set<std::string> options_of_the_help() {
  std::set<std::string> labels;
  for (const OptionRow& row : option_rows())
    if (row.help != nullptr) labels.insert(bare_label(option_label(row)));
  return labels;
}

TEST(Docs, TheReadmeListsEveryOption) {
  const std::vector<std::string> lines = lines_of(read_source("README.md"));
  const auto header = std::find(lines.begin(), lines.end(), "| Option | Effect |");
  ASSERT_NE(header, lines.end());
  std::set<std::string> listed;
  for (auto it = header + 2; it != lines.end() && it->rfind("| ", 0) == 0; ++it)
    listed.insert(bare_label(it->substr(2, it->find(" | ", 2) - 2)));
  EXPECT_EQ(listed, options_of_the_help());
}

TEST(Docs, TheManualListsEveryOption) {
  const std::vector<std::string> lines = lines_of(read_source("morva.1"));
  auto it = std::find(lines.begin(), lines.end(), ".SH OPTIONS");
  ASSERT_NE(it, lines.end());
  std::set<std::string> listed;
  for (; it != lines.end() && (*it == ".SH OPTIONS" || it->rfind(".SH", 0) != 0); ++it)
    if (*it == ".TP" && it + 1 != lines.end()) {
      const std::string& entry = *(it + 1);
      listed.insert(bare_label(entry.substr(entry.find(' ') + 1)));
    }
  EXPECT_EQ(listed, options_of_the_help());
}

// The spellings of MORVA: --help, the README and the manual name each of the table's, and the
// help no other.
TEST(Docs, EverySpellingOfTheEnvironment) {
  const std::string readme = read_source("README.md");
  const std::string manual = read_source("morva.1");
  const std::string help = environment_help;
  std::size_t spellings = 0;
  for (const OptionRow& row : option_rows()) {
    if (row.environment == nullptr) continue;
    ++spellings;
    SCOPED_TRACE(row.environment);
    EXPECT_NE(help.find(row.environment), std::string::npos);
    EXPECT_NE(readme.find(std::string("`") + row.environment + "`"), std::string::npos);
    EXPECT_NE(manual.find(roff(row.environment)), std::string::npos);
  }
  const std::regex spelling("-[A-Z]+");
  EXPECT_EQ(std::distance(std::sregex_iterator(help.begin(), help.end(), spelling),
                          std::sregex_iterator()),
            static_cast<long>(spellings))
      << help;
}

// The banner's line of sets names the sets that have a name there and counts the others.
TEST(Docs, TheBannerNamesTheSets) {
  const std::string banner = banner_text();
  for (const CharsetInfo& set : charsets) {
    if (set.banner_name == nullptr) continue;
    EXPECT_NE(banner.find(" " + std::to_string(set.number) + " " + set.banner_name + ","),
              std::string::npos)
        << set.banner_name;
  }
  int named = 0;
  for (const CharsetInfo& set : charsets) named += set.banner_name != nullptr;
  EXPECT_NE(banner.find(" " + std::to_string(named) + "-" + std::to_string(charset_count - 1) +
                        " more (see --help), -1 ASCII\n\n"),
            std::string::npos)
      << banner;
}

// The sample files of rules that the README's examples install and start from: each reads as
// the README says, and each of its rules stands in the README as it stands in the file.
TEST(Docs, TheSampleRulesFilesReadAsTheReadmeSays) {
  const std::string source = MORVA_SOURCE_DIR;
  GatheredReport said;
  Conversion c;
  ASSERT_TRUE(read_rules({{RuleKind::area, true, "--areas", source + "/examples/areas"},
                          {RuleKind::to_link, true, "--links", source + "/examples/links"}},
                         c, said));
  std::vector<std::string> areas;
  for (const AreaRule& rule : c.areas)
    areas.push_back(rule.pattern + " " + std::to_string(rule.set));
  EXPECT_EQ(areas, (std::vector<std::string>{"RU.* 16", "SU.* 16"}));
  std::vector<std::string> links;
  for (const LinkRule& rule : c.to_links)
    links.push_back("to " + rule.pattern + " " + std::to_string(rule.set));
  for (const LinkRule& rule : c.from_links)
    links.push_back("from " + rule.pattern + " " + std::to_string(rule.set));
  EXPECT_EQ(links, (std::vector<std::string>{"to 2:5020/100 16", "to 2:5020/200 16",
                                             "from 2:5020/100 16", "from 2:5020/200 16"}));
  const std::string readme = read_source("README.md");
  for (const char* file : {"examples/areas", "examples/links"}) {
    for (const std::string& line : lines_of(read_source(file))) {
      if (line.empty() || line[0] == '#') continue;
      EXPECT_NE(readme.find("\n" + line + "\n"), std::string::npos) << file << ": " << line;
    }
  }
}

}  // namespace
}  // namespace morva
