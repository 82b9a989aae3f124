#include "charset/charset_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace morva {
namespace {

// `want` is -10 for a name that must not be recognised. UMLAUT has -10 in name_cases and is
// compared with charset_unknown in the last test, so the two values must stay equal.
struct NameCase {
  const char* name;
  CharsetId want;
};

// clang-format off
constexpr NameCase name_cases[] = {
    {"SWEDISH 1", 0}, {"FINNISH", 0},    {"ISO-11", 0},    {"CP437", 1},        {"PC-8", 1},
    {"IBMPC 2", 1},   {"ISO 8859-1", 2}, {"ISO8859-1", 2}, {"ISO-8859-1", 2},   {"ISO LATIN-1", 2},
    {"LATIN-1 2", 2}, {"latin-1", 2},    {"AMIGA", 2},     {"I51", 2},          {"ISO-6", 2},
    {"ISO-646", -10}, {"ISO-60", 7},     {"ISO-69", 4},    {"ISO-21", 5},       {"MAC", 3},
    {"MACINTOSH", 3}, {"FRENCH", 4},     {"GERMAN 1", 5},  {"UK 1", 6},         {"BRITISH", 6},
    {"NORWEG 1", 7},  {"DANISH", 7},     {"ITALIAN", 8},   {"SPANISH", 9},      {"JAPANESE", 10},
    {"UMLAUT", -10},  {"", -10},         {" SWEDISH", -10}, {"swedish", 0},     {"Iso-69", 4},
    {"EBCDIC", -10},  {"IB", -10},
    // The sets beyond the table, by the names and levels that FidoNet's kludges give them.
    {"UTF-8 4", 11},     {"utf8", 11},         {"ASCII 1", 12},   {"US-ASCII", 12},
    {"CP850 2", 13},     {"IBM850", 13},       {"IBM852", 14},    {"CP852", 14},
    {"CP865", 15},       {"IBM865 2", 15},     {"CP866 2", 16},   {"IBM866", 16},
    {"CP1250", 17},      {"CP1251 2", 18},     {"CP1252", 19},    {"KOI8-R 2", 20},
    {"koi8-u", 21},      {"LATIN-2 2", 22},    {"ISO-8859-2", 22}, {"LATIN-5", 23},
    {"ISO-8859-9", 23},  {"LATIN-9 2", 24},    {"ISO-8859-15", 24}, {"LATIN1", 2},
    {"IBMPC 2", 1},      {"CP1253", 34},       {"latin", -10},    {"ABC", -10},
    {" utf-8", -10},     {"CP8", -10},
};
// clang-format on

// A pattern matches only where no ASCII letter or digit follows it in the name.
// clang-format off
constexpr NameCase boundary_cases[] = {
    {"IBMPC 2", 1},      {"IBM PC", 1},        {"IBM-PC", 1},        {"IBMPC", 1},
    {"IBM437", 1},       {"CP437", 1},         {"JAPANESE", 10},     {"JAPAN", 10},
    {"ISO-60", 7},       {"ISO-69", 4},        {"ISO-6", 2},         {"MACINTOSH", 3},
    {"MAC 2", 3},        {"NORWEGIAN", 7},     {"UK-1", 6},          {"LATIN-1:", 2},
    {"iso8859-15", 24},  {"ISO8859-2", 22},    {"ISO8859-9", 23},    {"ISO-8859-15 2", 24},
    {"LATIN-1\x84", 2},  // a national letter is no ASCII letter
    {"ISO-8859-16", -10}, {"UKRAINE", -10},    {"MACCYR", -10},      {"IBMPCX", -10},
    {"CP8660", -10},     {"LATIN-10", -10},    {"UTF-88", -10},      {"ISO-646", -10},
};
// clang-format on

// The names that today's mail gives its sets, the Ukrainian, Baltic, Canadian and Portuguese
// sets among them.
// clang-format off
constexpr NameCase todays_names[] = {
    {"CP1125", 25},       {"IBM1125", 25},      {"UKR", 25},           {"CP848 2", 26},
    {"IBM848", 26},       {"CP10007 2", 27},    {"MACCYRILLIC", 27},   {"MAC-CYRILLIC", 27},
    {"CP1257", 28},       {"WINDOWS-1257", 28}, {"LATIN-7 2", 29},     {"ISO-8859-13", 29},
    {"ISO8859-13", 29},   {"CANADIAN 1", 30},   {"PORTU 1", 31},       {"+7_FIDO 2", 16},
    {"+7 2", 16},         {"+7", 16},           {"FIDO7", 16},         {"RUFIDO", 16},
    {"CP-866", 16},       {"cp-866 2", 16},     {"NORWEIG", 7},        {"CP10000", 3},
    {"MAC-ROMAN", 3},     {"ISO-10", 0},        {"WINDOWS-1250", 17},  {"windows-1251", 18},
    {"WINDOWS-1252", 19}, {"KOI8R", 20},        {"KOI8U", 21},         {"LATIN2", 22},
    {"LATIN5", 23},       {"LATIN9", 24},       {"+7FIDO", -10},       {"MAC-CYR", 3},
};
// clang-format on

// Cyrillic ISO 8859-5, code page 858, Greek and Turkish Windows and DOS Baltic, and the names
// beside theirs, which give what they gave: "ISO-50", "ISO-8859-50" and "CP85" name no set,
// "CP850" and "IBM 858" the sets they named.
// clang-format off
constexpr NameCase later_sets[] = {
    {"ISO-8859-5 2", 32}, {"iso8859-5", 32},    {"ISO_8859-5", 32},    {"ISO-5", 32},
    {"CP28595", 32},      {"CP858 2", 33},      {"IBM858", 33},        {"CP1253 2", 34},
    {"windows-1253", 34}, {"CP1254 2", 35},     {"WINDOWS-1254", 35},  {"CP775 2", 36},
    {"IBM775", 36},       {"ISO-50", -10},      {"ISO-8859-50", -10},  {"ISO-8859-1", 2},
    {"ISO-8859-15", 24},  {"ISO-6", 2},         {"ISO-60", 7},         {"ISO_8859-1", -10},
    {"ISO-5X", -10},      {"CP85", -10},        {"CP850", 13},         {"CP8580", -10},
    {"IBM 858", 1},       {"IBM85", -10},       {"CP125", -10},        {"CP12530", -10},
    {"CP1252", 19},       {"CP77", -10},        {"CP7750", -10},       {"IBM-775", 1},
    {"CP2859", -10},      {"WINDOWS-125", -10},
};
// clang-format on

TEST(CharsetFromName, TheSetsAfterThePortuguese) {
  for (const NameCase& c : later_sets) EXPECT_EQ(charset_from_name(c.name), c.want) << c.name;
}

// No later entry takes over an earlier one's own name: each pattern alone, and with a level
// after it, gives its set.
TEST(CharsetFromName, EveryPatternGivesItsSet) {
  for (CharsetId set = 0; set < charset_count; ++set) {
    ASSERT_FALSE(charset_names_of(set).empty()) << "set " << set << " has no name";
    for (std::string_view pattern : charset_names_of(set)) {
      const std::string name(pattern);
      EXPECT_EQ(charset_from_name(name.c_str()), set) << name;
      EXPECT_EQ(charset_from_name((name + " 2").c_str()), set) << name;
    }
  }
}

TEST(CharsetFromName, TheNamesOfTodaysMail) {
  // "+7_FIDO 2" gives 16 but "+7FIDO" gives -10, as a letter right after +7 breaks the match.
  // MAC-CYR gives 3 because its hyphen ends MAC, while MACCYR in boundary_cases is unknown.
  for (const NameCase& c : todays_names) EXPECT_EQ(charset_from_name(c.name), c.want) << c.name;
}

// A longer number must not fall back on a shorter pattern: ISO-6 is 2, ISO-60 is 7 and ISO-646 is
// unknown. Likewise ISO-8859-16 does not pass for ISO-8859-1.
TEST(CharsetFromName, APatternEndsWhereNoLetterOrDigitFollows) {
  for (const NameCase& c : boundary_cases) EXPECT_EQ(charset_from_name(c.name), c.want) << c.name;
}

// Case does not matter, so "swedish" gives 0 as "SWEDISH 1" does, but a leading blank does: "
// SWEDISH" is unknown.
TEST(CharsetFromName, KnownNames) {
  for (const NameCase& c : name_cases) EXPECT_EQ(charset_from_name(c.name), c.want) << c.name;
}

TEST(CharsetFromName, ALongNameIsMatchedByItsBeginning) {
  EXPECT_EQ(charset_from_name(("LATIN-1" + std::string(200, ' ')).c_str()), 2);
  // The blank ends the pattern, so the X's after it do not count; in the next check they follow
  // the 8 directly and the name is unknown.
  EXPECT_EQ(charset_from_name(("UTF-8 " + std::string(200, 'X')).c_str()), 11);
  EXPECT_EQ(charset_from_name(("UTF-8" + std::string(200, 'X')).c_str()), charset_unknown);
}

// Each thread remembers the last name it matched: the empty name names no set on a thread that
// has matched nothing yet as after another name, and a name after it is matched anew.
TEST(CharsetFromName, ANameMatchedAgainNamesWhatItNamedBefore) {
  std::thread([] { EXPECT_EQ(charset_from_name(""), charset_unknown); }).join();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(charset_from_name("LATIN-1"), 2);
    EXPECT_EQ(charset_from_name(""), charset_unknown);
    EXPECT_EQ(charset_from_name("UTF-8"), 11);
    EXPECT_EQ(charset_from_name("UTF-8"), 11);
  }
}

TEST(CharsetFromCodePage, KnownNumbers) {
  const struct {
    long number;
    CharsetId want;
  } cases[] = {
      {437, 1},    {850, 13},  {852, 14},   {865, 15},  {866, 16},   {1250, 17},
      {1251, 18},  {1252, 19}, {1125, 25},  {848, 26},  {10007, 27}, {1257, 28},
      {10000, 3},  {858, 33},  {1253, 34},  {1254, 35}, {775, 36},   {28595, -10},
      {8859, -10}, {0, -10},   {-866, -10}, {85, -10},  {7750, -10},
  };
  for (const auto& c : cases) EXPECT_EQ(charset_from_code_page(c.number), c.want) << c.number;
}

// The string is built from the returned length, so the line needs no closing NUL. The buffer holds
// charset_kludge_line_max bytes, which a written line must not exceed.
std::string kludge_line(CharsetId to) {
  unsigned char line[charset_kludge_line_max];
  const std::size_t n = write_charset_kludge(line, to);
  return std::string(reinterpret_cast<const char*>(line), n);
}

TEST(WriteCharsetKludge, WritesTheLineOfEachTarget) {
  const struct {
    CharsetId to;
    const char* line;
  } cases[] = {
      {-1,
       "\x01"
       "CHARSET: UMLAUT\r"},
      {0,
       "\x01"
       "CHRS: SWEDISH 1\r"},
      {1,
       "\x01"
       "CHRS: IBMPC 2\r"},
      {2,
       "\x01"
       "CHRS: LATIN-1 2\r"},
      {3,
       "\x01"
       "CHRS: MAC 2\r"},
      {4,
       "\x01"
       "CHRS: FRENCH 1\r"},
      {5,
       "\x01"
       "CHRS: GERMAN 1\r"},
      {6,
       "\x01"
       "CHRS: UK 1\r"},
      {7,
       "\x01"
       "CHARSET: NORWEG 1\r"},
      {8,
       "\x01"
       "CHRS: ITALIAN 1\r"},
      {9,
       "\x01"
       "CHRS: SPANISH 1\r"},
      {10,
       "\x01"
       "CHARSET: JAPANESE\r"},
      {11,
       "\x01"
       "CHRS: UTF-8 4\r"},
      {24,
       "\x01"
       "CHRS: LATIN-9 2\r"},
      {31,
       "\x01"
       "CHRS: PORTU 1\r"},
      {32,
       "\x01"
       "CHRS: ISO-8859-5 2\r"},
      {36,
       "\x01"
       "CHRS: CP775 2\r"},
      {charset_count, "\x01\r"},
      {-2, "\x01\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(kludge_line(c.to), c.line) << "target " << c.to;
  EXPECT_EQ(kludge_line(1),
            std::string("\x01\x43\x48\x52\x53\x3A\x20\x49\x42\x4D\x50\x43\x20\x32\x0D"));
}

TEST(WriteCharsetKludge, EveryLineOfASetNamesThatSet) {
  for (CharsetId to = 0; to < charset_count; ++to) {
    const std::string text = charset_kludge_text(to);
    const std::size_t colon = text.find(':');
    ASSERT_NE(colon, std::string::npos);
    // Adding 2 skips the colon and the blank: "CHRS: IBMPC 2" leaves "IBMPC 2", which must read
    // back as 1. The assertion above has to come first, since npos + 2 would wrap round to 1.
    EXPECT_EQ(charset_from_name(text.c_str() + colon + 2), to) << text;
  }
  // UMLAUT is the name written for target -1, which the loop leaves out because it does not read
  // back as a set.
  EXPECT_EQ(charset_from_name("UMLAUT"), charset_unknown);
}

}  // namespace
}  // namespace morva
