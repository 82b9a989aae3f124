#pragma once
// The character sets that morva reads and writes, one row a set: everything else that knows the
// sets (the code page tables and their generator, the kludge lines, --help, the banner) reads it.
#include <cstdint>
#include <iterator>
#include <string_view>

namespace morva {

// A set number: a row of `charsets`, or -1, the ASCII target.
using CharsetId = std::int16_t;

struct CharsetInfo {
  CharsetId number;
  const char* code_page;    // the iconv name that its byte table is generated from
  const char* kludge;       // the kludge text that -k writes for it as a target, without ^A, CR
  const char* description;  // what it is, for people
  const char* banner_name;  // its name in the banner's line of sets; nullptr: not listed there
  bool table_set;           // one of the eleven sets of the letter table
  int codepage_number;      // the number by which a CODEPAGE kludge names it; 0 for none
};

// One row a set, in the order of their numbers. The eleven sets of the letter table come first;
// set 11, UTF-8, is the one set of more than a byte a character and has no byte table.
// clang-format off
inline constexpr CharsetInfo charsets[] = {
  // number, iconv code page, kludge text, description, banner name, of the eleven, code page
  {0, "SEN_850200_C", "CHRS: SWEDISH 1", "Swedish and Finnish 7-bit (ISO 646)", "Swedish", true, 0},
  {1, "IBM437", "CHRS: IBMPC 2", "IBM PC code page 437", "CP437", true, 437},
  {2, "ISO-8859-1", "CHRS: LATIN-1 2", "ISO 8859-1 (Latin-1)", "Latin-1", true, 0},
  {3, "MACINTOSH", "CHRS: MAC 2", "Macintosh", "Mac", true, 10000},
  {4, "NF_Z_62-010", "CHRS: FRENCH 1", "French 7-bit", "French", true, 0},
  {5, "DIN_66003", "CHRS: GERMAN 1", "German 7-bit", "German", true, 0},
  {6, "BS_4730", "CHRS: UK 1", "British 7-bit", "British", true, 0},
  {7, "NS_4551-1", "CHARSET: NORWEG 1", "Norwegian and Danish 7-bit", "Norwegian/Danish", true, 0},
  {8, "IT", "CHRS: ITALIAN 1", "Italian 7-bit", "Italian", true, 0},
  {9, "ES", "CHRS: SPANISH 1", "Spanish 7-bit", "Spanish", true, 0},
  {10, "JIS_C6220-1969-RO", "CHARSET: JAPANESE", "Japanese 7-bit", "Japanese", true, 0},
  {11, "UTF-8", "CHRS: UTF-8 4", "UTF-8", "UTF-8", false, 0},
  {12, "ANSI_X3.4-1968", "CHRS: ASCII 1", "ASCII", nullptr, false, 0},
  {13, "IBM850", "CHRS: CP850 2", "IBM PC code page 850 (western Europe)", nullptr, false, 850},
  {14, "IBM852", "CHRS: CP852 2", "IBM PC code page 852 (central Europe)", nullptr, false, 852},
  {15, "IBM865", "CHRS: CP865 2", "IBM PC code page 865 (Nordic)", nullptr, false, 865},
  {16, "IBM866", "CHRS: CP866 2", "IBM PC code page 866 (Cyrillic)", nullptr, false, 866},
  {17, "CP1250", "CHRS: CP1250 2", "Windows-1250 (central Europe)", nullptr, false, 1250},
  {18, "CP1251", "CHRS: CP1251 2", "Windows-1251 (Cyrillic)", nullptr, false, 1251},
  {19, "CP1252", "CHRS: CP1252 2", "Windows-1252 (western Europe)", nullptr, false, 1252},
  {20, "KOI8-R", "CHRS: KOI8-R 2", "KOI8-R (Russian)", nullptr, false, 0},
  {21, "KOI8-U", "CHRS: KOI8-U 2", "KOI8-U (Ukrainian)", nullptr, false, 0},
  {22, "ISO-8859-2", "CHRS: LATIN-2 2", "ISO 8859-2 (Latin-2)", nullptr, false, 0},
  {23, "ISO-8859-9", "CHRS: LATIN-5 2", "ISO 8859-9 (Latin-5, Turkish)", nullptr, false, 0},
  {24, "ISO-8859-15", "CHRS: LATIN-9 2", "ISO 8859-15 (Latin-9)", nullptr, false, 0},
  {25, "CP1125", "CHRS: CP1125 2", "IBM PC code page 1125 (Ukrainian)", nullptr, false, 1125},
  {26, "IBM848", "CHRS: CP848 2", "IBM PC code page 848 (Ukrainian)", nullptr, false, 848},
  {27, "CP10007", "CHRS: CP10007 2", "Mac Cyrillic", nullptr, false, 10007},
  {28, "CP1257", "CHRS: CP1257 2", "Windows-1257 (Baltic)", nullptr, false, 1257},
  {29, "ISO-8859-13", "CHRS: LATIN-7 2", "ISO 8859-13 (Latin-7, Baltic)", nullptr, false, 0},
  {30, "CSA_Z243.4-1985-1", "CHRS: CANADIAN 1", "Canadian 7-bit (CSA Z243.4)", nullptr, false, 0},
  {31, "ISO646-PT", "CHRS: PORTU 1", "Portuguese 7-bit (ISO 646)", nullptr, false, 0},
  {32, "ISO-8859-5", "CHRS: ISO-8859-5 2", "ISO 8859-5 (Cyrillic)", nullptr, false, 0},
  {33, "IBM858", "CHRS: CP858 2", "IBM PC code page 858 (850 with euro)", nullptr, false, 858},
  {34, "CP1253", "CHRS: CP1253 2", "Windows-1253 (Greek)", nullptr, false, 1253},
  {35, "CP1254", "CHRS: CP1254 2", "Windows-1254 (Turkish)", nullptr, false, 1254},
  {36, "IBM775", "CHRS: CP775 2", "IBM PC code page 775 (Baltic)", nullptr, false, 775},
};
// clang-format on

// The target -1: ASCII, with the national letters of the table written out ("ae" for a
// diaeresis). It is no set to read, and has no code page.
// clang-format off
inline constexpr CharsetInfo ascii_forms_target = {
    -1, nullptr, "CHARSET: UMLAUT",
    "target only: ASCII, national letters written out (ae for a diaeresis)", "ASCII", false, 0};
// clang-format on

constexpr int charset_count = static_cast<int>(std::size(charsets));

// Sets named in the code for what they are.
constexpr CharsetId charset_ascii_forms = -1;
constexpr CharsetId charset_cp437 = 1;
constexpr CharsetId charset_latin1 = 2;  // the set that an I51 kludge names
constexpr CharsetId charset_utf8 = 11;
constexpr CharsetId charset_us_ascii = 12;
constexpr CharsetId charset_unknown = -10;  // a set name that names no set

// The number of sets of the letter table: the rows that are one of the eleven.
constexpr int count_table_sets() {
  int n = 0;
  for (const CharsetInfo& set : charsets) n += set.table_set ? 1 : 0;
  return n;
}
constexpr int table_set_count = count_table_sets();

// The row of set `set` (0 to charset_count - 1), or the ASCII target's for -1.
constexpr const CharsetInfo& charset_info(CharsetId set) {
  return set == charset_ascii_forms ? ascii_forms_target : charsets[set];
}

// Whether `set` is a set that morva can read: a row of the table.
constexpr bool is_charset(long set) {
  return set >= 0 && set < charset_count;
}

namespace charset_checks {

constexpr bool rows_are_in_number_order() {
  for (int i = 0; i < charset_count; ++i)
    if (charsets[i].number != i) return false;
  return true;
}

// The eleven come first, so that a set number below table_set_count is one of them.
constexpr bool table_sets_come_first() {
  for (int i = 0; i < charset_count; ++i)
    if (charsets[i].table_set != (i < table_set_count)) return false;
  return true;
}

constexpr bool every_row_is_whole() {
  for (const CharsetInfo& set : charsets)
    if (set.code_page == nullptr || set.kludge == nullptr || set.description == nullptr)
      return false;
  return true;
}

// The sets with a name in the banner come first; the banner counts the others by their numbers.
constexpr bool banner_names_come_first() {
  bool unnamed_seen = false;
  for (const CharsetInfo& set : charsets) {
    if (set.banner_name != nullptr && unnamed_seen) return false;
    unnamed_seen = unnamed_seen || set.banner_name == nullptr;
  }
  return true;
}

// A kludge text names its set after CHRS or CHARSET, the two keywords a reader takes.
constexpr bool every_kludge_has_its_keyword() {
  for (const CharsetInfo& set : charsets) {
    const std::string_view text = set.kludge;
    if (text.substr(0, 6) != "CHRS: " && text.substr(0, 9) != "CHARSET: ") return false;
  }
  return true;
}

}  // namespace charset_checks

static_assert(charset_checks::rows_are_in_number_order(), "a set stands out of its number's place");
static_assert(table_set_count == 11, "the letter table has eleven columns");
static_assert(charset_checks::table_sets_come_first(), "the eleven sets are not sets 0 to 10");
static_assert(charset_checks::every_row_is_whole(), "a set lacks its code page, kludge or text");
static_assert(charset_checks::banner_names_come_first(), "a set named in the banner comes late");
static_assert(charset_checks::every_kludge_has_its_keyword(),
              "a kludge text lacks CHRS or CHARSET");
static_assert(charsets[charset_cp437].table_set && charsets[charset_latin1].table_set,
              "code page 437 and Latin-1 are sets of the letter table");
static_assert(std::string_view(charsets[charset_utf8].code_page) == "UTF-8" &&
                  std::string_view(charsets[charset_us_ascii].code_page) == "ANSI_X3.4-1968",
              "sets 11 and 12 are UTF-8 and ASCII");

}  // namespace morva
