#include "charset/charset_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "charset/code_pages.h"
#include "charset/text_match.h"

namespace morva {
namespace {

struct NameEntry {
  const char* pattern;
  CharsetId set;
};

// The entries by which a name is an IBMPC name.
constexpr bool is_ibmpc_pattern(std::string_view pattern) {
  return pattern == "IBMPC" || pattern == "IBM";
}

// The last match decides, so "ISO-60" and "ISO-69" beat "ISO-6", "IBM850" beats "IBM" and
// "ISO-8859-15" beats "ISO-8859-1". A pattern matches only where no ASCII letter or digit follows
// it in the name: "UK 1" and "UK-1" are British, "UKR" is no set of the list.
// clang-format off
constexpr NameEntry charset_names[] = {
    // The eleven sets of the table.
    {"ISO-11", 0}, {"SWEDISH", 0},    {"FINNISH", 0},   {"CP437", 1},       {"IBM", 1},
    {"PC-8", 1},   {"ISO 8859-1", 2}, {"ISO8859-1", 2}, {"ISO LATIN-1", 2}, {"LATIN-1", 2},
    {"ISO-6", 2},  {"AMIGA", 2},      {"I51", 2},       {"MAC", 3},         {"FRENCH", 4},
    {"ISO-69", 4}, {"GERMAN", 5},     {"ISO-21", 5},    {"BRITISH", 6},     {"UK", 6},
    {"ISO-60", 7}, {"DANISH", 7},     {"NORWEG", 7},    {"ITALIAN", 8},     {"SPANISH", 9},
    {"JAPAN", 10},
    // The sets that FidoNet carries beside them.
    {"ISO-8859-1", 2}, {"LATIN1", 2},    {"UTF-8", 11},      {"UTF8", 11},       {"ASCII", 12},
    {"US-ASCII", 12},  {"CP850", 13},    {"IBM850", 13},     {"CP852", 14},      {"IBM852", 14},
    {"CP865", 15},     {"IBM865", 15},   {"CP866", 16},      {"IBM866", 16},     {"CP1250", 17},
    {"CP1251", 18},    {"CP1252", 19},   {"KOI8-R", 20},     {"KOI8-U", 21},     {"LATIN-2", 22},
    {"ISO-8859-2", 22}, {"LATIN-5", 23}, {"ISO-8859-9", 23}, {"LATIN-9", 24},    {"ISO-8859-15", 24},
    // Whole words of the common spellings, which the names above now only begin.
    {"IBMPC", 1},      {"IBM437", 1},    {"MACINTOSH", 3},   {"NORWEGIAN", 7},   {"JAPANESE", 10},
    {"ISO8859-2", 22}, {"ISO8859-9", 23}, {"ISO8859-15", 24},
    // Ukrainian, Mac Cyrillic, Baltic, Canadian and Portuguese.
    {"CP1125", 25},    {"IBM1125", 25},  {"UKR", 25},        {"CP848", 26},      {"IBM848", 26},
    {"CP10007", 27},   {"MACCYRILLIC", 27}, {"MAC-CYRILLIC", 27}, {"CP1257", 28}, {"WINDOWS-1257", 28},
    {"LATIN-7", 29},   {"ISO-8859-13", 29}, {"ISO8859-13", 29}, {"CANADIAN", 30},  {"PORTU", 31},
    // The names that today's mail gives the sets above.
    {"+7_FIDO", 16},   {"+7", 16},       {"FIDO7", 16},      {"RUFIDO", 16},     {"CP-866", 16},
    {"NORWEIG", 7},    {"CP10000", 3},   {"MAC-ROMAN", 3},   {"ISO-10", 0},      {"WINDOWS-1250", 17},
    {"WINDOWS-1251", 18}, {"WINDOWS-1252", 19}, {"KOI8R", 20}, {"KOI8U", 21},    {"LATIN2", 22},
    {"LATIN5", 23},    {"LATIN9", 24},
    // Cyrillic ISO 8859-5, code page 858 (850 with the euro sign), Greek and Turkish Windows,
    // DOS Baltic.
    {"ISO-8859-5", 32}, {"ISO8859-5", 32}, {"ISO_8859-5", 32}, {"ISO-5", 32},    {"CP28595", 32},
    {"CP858", 33},     {"IBM858", 33},   {"CP1253", 34},     {"WINDOWS-1253", 34}, {"CP1254", 35},
    {"WINDOWS-1254", 35}, {"CP775", 36}, {"IBM775", 36},
};
// clang-format on

// Every entry names a set that can be read.
constexpr bool every_entry_names_a_set() {
  for (const NameEntry& entry : charset_names)
    if (!is_charset(entry.set)) return false;
  return true;
}
static_assert(every_entry_names_a_set(), "a name of the list names no set");

// The longest pattern: no character of a name past it can decide the match.
constexpr std::size_t longest_pattern() {
  std::size_t longest = 0;
  for (const NameEntry& entry : charset_names)
    longest = std::max(longest, std::char_traits<char>::length(entry.pattern));
  return longest;
}
constexpr std::size_t pattern_limit = longest_pattern();
static_assert(pattern_limit + 1 < set_name_capacity, "a pattern is longer than a set name");

// The most entries whose patterns begin with one character.
constexpr std::size_t most_with_one_first_char() {
  std::size_t count[256] = {};
  std::size_t most = 0;
  for (const NameEntry& entry : charset_names)
    most = std::max(most, ++count[static_cast<unsigned char>(entry.pattern[0])]);
  return most;
}

// The entries of each first character, in the order of the list: the only ones that can match a
// name that begins with it.
struct FirstCharIndex {
  std::uint8_t count[256];
  std::uint8_t entries[256][most_with_one_first_char()];
  std::uint8_t lengths[std::size(charset_names)];  // of each entry's pattern
  bool ibmpc[std::size(charset_names)];            // whether the entry makes an IBMPC name
};

constexpr FirstCharIndex make_first_char_index() {
  FirstCharIndex index{};
  for (std::size_t i = 0; i < std::size(charset_names); ++i) {
    const auto first = static_cast<unsigned char>(charset_names[i].pattern[0]);
    index.entries[first][index.count[first]++] = static_cast<std::uint8_t>(i);
    index.lengths[i] =
        static_cast<std::uint8_t>(std::char_traits<char>::length(charset_names[i].pattern));
    index.ibmpc[i] = is_ibmpc_pattern(charset_names[i].pattern);
  }
  return index;
}
constexpr FirstCharIndex first_char_index = make_first_char_index();
static_assert(std::size(charset_names) <= 256, "an entry's number is held in a byte");

bool is_ascii_letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The set that `held`, a name cut to the longest pattern and a byte, names.
NameMatch search_charset_name(const char* held) {
  char upper[pattern_limit + 2];
  upcase_national(upper, held);
  // The last match decides, so the search may as well go backwards and stop at the first.
  const auto first = static_cast<unsigned char>(upper[0]);
  for (std::size_t k = first_char_index.count[first]; k-- > 0;) {
    const std::uint8_t i = first_char_index.entries[first][k];
    const NameEntry& entry = charset_names[i];
    // Every pattern has two characters or more; most names part from it at the second.
    if (upper[1] == entry.pattern[1] && prefix_match(entry.pattern, upper) == 0 &&
        !is_ascii_letter_or_digit(upper[first_char_index.lengths[i]]))
      return {entry.set, first_char_index.ibmpc[i]};
  }
  return {charset_unknown, false};
}

// The name that a thread matched last and what it named: most messages of a packet carry the
// same set kludge, whose name is then known without the search. At first the empty name, which
// names no set.
struct LastMatch {
  char held[pattern_limit + 2] = {};
  std::size_t length = 0;
  NameMatch match{charset_unknown, false};
};
thread_local LastMatch last_match;

}  // namespace

NameMatch match_charset_name(const char* name) {
  // Only as much of the name is looked at as the longest pattern and the byte after it can; the
  // name is held to 79 characters, which is more.
  const std::size_t length = strnlen(name, pattern_limit + 1);
  LastMatch& last = last_match;
  if (last.length == length && std::memcmp(last.held, name, length) == 0) return last.match;
  std::memcpy(last.held, name, length);
  last.held[length] = '\0';
  last.length = length;
  last.match = search_charset_name(last.held);
  return last.match;
}

CharsetId charset_from_name(const char* name) {
  return match_charset_name(name).set;
}

std::vector<std::string_view> charset_names_of(CharsetId set) {
  std::vector<std::string_view> names;
  for (const NameEntry& entry : charset_names)
    if (entry.set == set) names.emplace_back(entry.pattern);
  return names;
}

// No two sets share a CODEPAGE number.
constexpr bool code_page_numbers_are_apart() {
  for (int a = 0; a < charset_count; ++a)
    for (int b = a + 1; b < charset_count; ++b)
      if (charsets[a].codepage_number != 0 &&
          charsets[a].codepage_number == charsets[b].codepage_number)
        return false;
  return true;
}
static_assert(code_page_numbers_are_apart(), "two sets have one CODEPAGE number");

CharsetId charset_from_code_page(long number) {
  if (number <= 0) return charset_unknown;
  for (const CharsetInfo& set : charsets)
    if (set.codepage_number == number) return set.number;
  return charset_unknown;
}

const char* charset_kludge_text(CharsetId to) {
  return to == charset_ascii_forms || is_charset(to) ? charset_info(to).kludge : nullptr;
}

constexpr bool every_kludge_line_fits() {
  for (CharsetId to = charset_ascii_forms; to < charset_count; ++to)
    if (std::char_traits<char>::length(charset_info(to).kludge) + 2 > charset_kludge_line_max)
      return false;
  return true;
}
static_assert(every_kludge_line_fits(), "a kludge line is longer than charset_kludge_line_max");

std::size_t write_charset_kludge(unsigned char* dst, CharsetId to) {
  std::size_t n = 0;
  dst[n++] = 0x01;
  if (const char* text = charset_kludge_text(to)) {
    const std::size_t length = std::strlen(text);
    std::memcpy(dst + n, text, length);
    n += length;
  }
  dst[n++] = 0x0D;
  return n;
}

}  // namespace morva
