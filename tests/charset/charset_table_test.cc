#include "charset/charset_table.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <utility>

#include "support/reference_text.h"

namespace morva {
namespace {

using test_support::reference_translate;

struct TranslateCase {
  unsigned char ch;
  CharsetId from;
  CharsetId to;
  unsigned want;
};

constexpr TranslateCase translate_cases[] = {
    {0x84, 1, 0, 0x7B},  // a diaeresis: code page 437 to Swedish 7-bit
    {0x7B, 0, 2, 0xE4},  // and Swedish 7-bit to Latin-1
    {0x86, 1, 5, 0x20},  // German 7-bit has no a ring: a blank
    {0x9C, 1, 6, 0x23},  // pound sign to British
    {0x23, 1, 6, 0x20},  // British has no number sign
    {0x23, 6, 2, 0xA3},  // British pound sign to Latin-1
    {0x23, 9, 1, 0x9E},  // peseta sign to code page 437
    {0x23, 9, -1, 42},   // and its row, written "Pt"
    {0x84, 1, -1, 2},    // a diaeresis: row 2, "ae"
    {0xF8, 1, -1, 39},   // degree sign: row 39, written as nothing
    {0x41, 1, -1, 0},    // A is in no row
    {0xFF, 2, 1, 0xFF},  // Latin-1 0xFF is in no row
    {0xFD, 2, 1, 0x98},  // Latin-1 y acute stands in the y diaeresis row
    {0x84, 3, 1, 0x84},  // Mac N tilde is in no row
    {0xA5, 1, 3, 0x20},  // Mac has no N tilde
    {0x7B, 1, 0, 0x7B},  // a byte in no row of its set passes, even where the target uses it
    {0x5C, 7, 1, 0x99},  // Norwegian o slash stands in the O diaeresis row
    {0x7C, 7, 2, 0xF6},
    {0x8D, 1, 3, 0x8D},   // soft CR, also the i grave of code page 437, is in no row
    {0x7E, 8, 2, 0xEC},   // Italian i grave to Latin-1
    {0xEC, 2, 1, 0x20},   // code page 437 lacks i grave
    {0xE7, 2, 3, 0x20},   // Mac lacks c cedilla
    {0x5C, 10, 2, 0xA5},  // Japanese yen sign
};

TEST(TranslateChar, KnownCells) {
  for (const TranslateCase& c : translate_cases) {
    SCOPED_TRACE(::testing::Message() << "byte " << int(c.ch) << ", " << c.from << " to " << c.to);
    EXPECT_EQ(translate_char(c.ch, c.from, c.to), c.want);
  }
  // Only the low 8 bits count.
  EXPECT_EQ(translate_char(0x300, 1, 0), 0);
  EXPECT_EQ(translate_char(0x184, 1, 0), 0x7B);
}

TEST(TranslateChar, SameSetLeavesEveryByte) {
  for (CharsetId set = 0; set <= 10; ++set)
    for (int b = 0; b < 256; ++b) ASSERT_EQ(translate_char(b, set, set), b) << "set " << set;
}

TEST(TranslateChar, EqualsTheSearchOfTheColumnsForEveryByteAndPair) {
  for (CharsetId from = 0; from <= 10; ++from)
    for (CharsetId to = -1; to <= 10; ++to)
      for (int b = 0; b < 256; ++b)
        ASSERT_EQ(translate_char(b, from, to), reference_translate(b, from, to))
            << "byte " << b << ", " << from << " to " << to;
}

TEST(TranslateChar, LineBytesAndBlanksSurviveEveryPair) {
  for (CharsetId from = 0; from <= 10; ++from) {
    for (CharsetId to = 0; to <= 10; ++to) {
      for (int b : {0x00, 0x01, 0x0A, 0x0D, 0x20, 0x8D}) ASSERT_EQ(translate_char(b, from, to), b);
      for (int b = 0; b < 256; ++b) {
        const int got = translate_char(b, from, to);
        // Nothing turns into a control byte or a soft CR that was not one already.
        if (got < 0x20 || got == 0x8D) {
          ASSERT_EQ(got, b) << "byte " << b << ", " << from << " to " << to;
        }
      }
    }
    for (int b : {0x00, 0x01, 0x0A, 0x0D, 0x20, 0x8D}) ASSERT_EQ(translate_char(b, from, -1), 0);
  }
}

TEST(TranslateChar, LettersInBothSetsGoThereAndBack) {
  for (CharsetId from = 0; from <= 10; ++from)
    for (CharsetId to = 0; to <= 10; ++to)
      for (int r = 0; r < row_count; ++r) {
        const unsigned char a = charset_columns[from][r];
        const unsigned char b = charset_columns[to][r];
        if (a == 0x20) continue;
        ASSERT_EQ(translate_char(a, from, to), b)
            << "row " << r + 1 << ", " << from << " to " << to;
        if (b != 0x20) {
          ASSERT_EQ(translate_char(b, to, from), a);
        }
        ASSERT_EQ(translate_char(a, from, -1), r + 1);
      }
}

TEST(CharsetColumns, KeepTheirInvariants) {
  for (CharsetId set = 0; set <= 10; ++set) {
    EXPECT_EQ(charset_columns[set][row_count], 0);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(charset_columns[set].data())),
              std::size_t{row_count});
    for (int r = 0; r < row_count; ++r) {
      const unsigned char b = charset_columns[set][r];
      EXPECT_TRUE(b >= 0x20 && b <= 0xFD && b != 0x8D) << "set " << set << " row " << r + 1;
      for (int s = r + 1; s < row_count; ++s)
        if (b != 0x20) {
          EXPECT_NE(b, charset_columns[set][s]) << "set " << set;
        }
    }
  }
  for (int r = 1; r <= row_count; ++r) EXPECT_LE(std::strlen(umlaut_expansions[r]), 2u);
  EXPECT_STREQ(umlaut_expansions[2], "ae");
  EXPECT_STREQ(umlaut_expansions[38], "");
  EXPECT_STREQ(umlaut_expansions[39], "");
  EXPECT_STREQ(umlaut_expansions[42], "Pt");
}

// The letter of each row, as a Unicode code point.
constexpr char32_t row_letters[row_count] = {
    0xE5, 0xE4, 0xF6,  0xC5, 0xC4, 0xD6, 0xFC, 0xDC, 0xC9, 0xE9,   0xC7, 0xE7, 0xE2, 0xE0,
    0xEA, 0xEB, 0xE8,  0xEF, 0xEE, 0xEC, 0xE6, 0xC6, 0xF4, 0xF2,   0xFB, 0xF9, 0xFF, 0xA2,
    0xA3, 0xA5, 0x192, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0x221E, 0xB0, 0xDF, 0x23, 0x20A7,
};

// The system's own name of each set, for its converter.
constexpr const char* iconv_names[table_set_count] = {
    "SEN_850200_C", "CP437",     "ISO-8859-1", "MACINTOSH", "ISO646-FR", "ISO646-DE",
    "ISO646-GB",    "ISO646-NO", "ISO646-IT",  "ISO646-ES", "ISO646-JP",
};

// Cells where the table departs, on purpose, from the plain code page: set, row, byte.
struct Departure {
  CharsetId set;
  int row;
  unsigned char byte;
};
constexpr Departure departures[] = {
    {1, 20, 0x20},  // i grave is 0x8D in code page 437, the soft CR of message texts
    {3, 12, 0x20},  // c cedilla likewise in the Mac set
    {3, 37, 0x20},  // Mac N tilde 0x84 is left out
    {2, 27, 0xFD},  // Latin-1 y acute in the y diaeresis row
    {2, 38, 0xF7},  // Latin-1 division sign in the infinity row
    {7, 3, 0x7C},   // Norwegian o slash in the o diaeresis row
    {7, 6, 0x5C},   // and O slash in the O diaeresis row
    {4, 41, 0x23},  // the 7-bit sets with a pound sign at 0x23 keep it as a number sign
    {8, 41, 0x23}, {4, 29, 0x20},
    {8, 29, 0x20}, {9, 29, 0x20},   // Spanish 0x23 is taken for the peseta sign, not the pound sign
    {9, 42, 0x23}, {10, 41, 0x20},  // Japanese has no number sign in the table
    {8, 12, 0x20},  // Italian c cedilla 0x5C, Spanish c cedilla 0x7D and degree sign 0x7B
    {9, 12, 0x20},  // are left out
    {9, 39, 0x20},
};

// What each byte of a set means, by the system's converter.
std::map<unsigned char, char32_t> decode_set(const char* name) {
  std::map<unsigned char, char32_t> meaning;
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return meaning;
  for (int b = 0x20; b < 0x100; ++b) {
    char in[1] = {static_cast<char>(b)};
    unsigned char out[8] = {};
    char* in_p = in;
    char* out_p = reinterpret_cast<char*>(out);
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<std::size_t>(-1) &&
        out_left == 4)
      meaning[static_cast<unsigned char>(b)] = out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
  }
  iconv_close(cd);
  return meaning;
}

TEST(CharsetColumns, HoldEachLetterWhereItsCodePageHasIt) {
  for (CharsetId set = 0; set < table_set_count; ++set) {
    const std::map<unsigned char, char32_t> meaning = decode_set(iconv_names[set]);
    if (meaning.empty()) GTEST_SKIP() << "no converter for " << iconv_names[set] << " here";
    for (int r = 1; r <= row_count; ++r) {
      unsigned want = 0x20;
      for (const auto& [byte, letter] : meaning)
        if (letter == row_letters[r - 1]) {
          want = byte;
          break;
        }
      for (const Departure& d : departures) {
        if (d.set != set || d.row != r) continue;
        EXPECT_NE(want, d.byte) << "set " << set << ", row " << r << " departs from nothing";
        want = d.byte;
      }
      EXPECT_EQ(charset_columns[set][r - 1], want)
          << "set " << set << " (" << iconv_names[set] << "), row " << r;
    }
  }
}

}  // namespace
}  // namespace morva
