#include "charset/unicode_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace morva {
namespace {

constexpr StopBytes no_stops{0, {0, 0, 0, 0}, {}};

std::string bytes_of(const unsigned char* p, int n) {
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

TEST(LetterRow, EachRowIsTheLetterThatCodePage437HasThere) {
  for (int r = 1; r <= row_count; ++r) {
    SCOPED_TRACE(testing::Message() << "row " << r);
    EXPECT_EQ(letter_row(letter_chars[r - 1]), r);
    const unsigned char in_437 = charset_columns[1][r - 1];
    if (in_437 != 0x20) {
      EXPECT_EQ(code_page_char(1, in_437), letter_chars[r - 1]);
    } else {
      // Code page 437 has its i grave at 0x8D, the soft carriage return: Latin-1 has it.
      EXPECT_EQ(code_page_char(2, charset_columns[2][r - 1]), letter_chars[r - 1]);
    }
  }
  EXPECT_EQ(letter_row(U'A'), 0);
}

// Latin-1 holds y acute and the division sign in the rows of y diaeresis and infinity: read
// through Unicode from any set, both signs of each of those rows are its letters, as they are
// through the table from Latin-1.
TEST(LetterRow, EachSignOfLatin1IsALetterOfItsRow) {
  for (int r = 1; r <= row_count; ++r) {
    const unsigned char in_latin1 = charset_columns[2][r - 1];
    if (in_latin1 == 0x20) continue;
    EXPECT_EQ(letter_row(code_page_char(2, in_latin1)), r) << "row " << r;
  }
  EXPECT_EQ(letter_row(U'\u00FD'), 27);
  EXPECT_EQ(letter_row(U'\u00FF'), 27);
  EXPECT_EQ(letter_row(U'\u00F7'), 38);
  EXPECT_EQ(letter_row(U'\u221E'), 38);
}

TEST(WriteChar, IntoEachKindOfTarget) {
  const struct {
    char32_t c;
    CharsetId to;
    int length;  // -1: the target lacks it
    const char* bytes;
  } cases[] = {
      {U'A', -1, 1, "A"},
      {U'\u00E4', -1, 2, "ae"},    // a diaeresis: its ASCII form
      {U'\u00FD', -1, 2, "ye"},    // y acute, in the row of y diaeresis
      {U'\u00F7', -1, 0, ""},      // the division sign, in the row of infinity: nothing
      {U'\u00B0', -1, 0, ""},      // the degree sign's form is empty
      {U'\u0414', -1, -1, ""},     // Cyrillic De has no ASCII form
      {U'\u20AC', 19, 1, "\x80"},  // the euro sign in Windows-1252
      {U'\u20AC', 1, -1, ""},      // code page 437 has none
      {U'\u00EC', 1, -1, ""},      // i grave would be 0x8D, the soft carriage return
      {U'\u00E7', 3, -1, ""},      // so would the Macintosh c cedilla
      {U'\u00EC', 13, 1, "\x8D"},  // code page 850 has no soft carriage return
      {U'\u0414', 16, 1, "\x84"},  // De in code page 866
      {U'\u00E4', 0, 1, "{"},      // a diaeresis in Swedish 7-bit
      {U'{', 0, -1, ""},           // which has no brace
      {U'\uFFFD', 11, 3, "\xEF\xBF\xBD"},
      {U'\uFFFD', 2, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "U+" << std::hex << unsigned(c.c) << " to " << std::dec << c.to);
    unsigned char out[char_max_length];
    const int n = write_char(c.c, c.to, out);
    ASSERT_EQ(n, c.length);
    if (n > 0) {
      EXPECT_EQ(bytes_of(out, n), c.bytes);
    }
  }
}

struct RunResult {
  std::string out;
  std::size_t taken;
  UnicodeFaults faults;
};

RunResult run(const std::string& in, CharsetId source, CharsetId to, bool replace = false,
              const StopBytes& stop = stop_bytes_for(false, false, false), std::size_t room = 1000,
              bool translit = false) {
  RunResult r{};
  std::string out(room, '\0');
  const UnicodeRun run =
      convert_unicode_run(reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                          reinterpret_cast<unsigned char*>(&out[0]), room, source, to, stop,
                          replace, translit, r.faults, RunKernel::plain);
  r.out = out.substr(0, run.written);
  r.taken = run.taken;
  return r;
}

TEST(ConvertUnicodeRun, ReadsAndWritesEachSet) {
  EXPECT_EQ(run("R\x84ksm\x94rg", 1, 11).out, "R\xC3\xA4ksm\xC3\xB6rg");
  EXPECT_EQ(run("R\xC3\xA4ksm\xC3\xB6rg", 11, 2).out, "R\xE4ksm\xF6rg");
  EXPECT_EQ(run("\x8F\xE0\xA8\xA2\xA5\xE2", 16, 20).out, "\xF0\xD2\xC9\xD7\xC5\xD4");  // Привет
  EXPECT_EQ(run("\xC3\xA4", 11, -1).out, "ae");
  EXPECT_EQ(run("R{ksm|rg", 0, 11).out, "R\xC3\xA4ksm\xC3\xB6rg");  // Swedish 7-bit
}

TEST(ConvertUnicodeRun, StopsAtAStopByteAndWhereRoomEnds) {
  const RunResult stopped =
      run("ab\x01"
          "cd",
          1, 11);
  EXPECT_EQ(stopped.out, "ab");
  EXPECT_EQ(stopped.taken, 2u);
  // Room for one more character at a time: it goes no further than it can write.
  const RunResult cramped =
      run("\x84\x84\x84", 1, 11, false, stop_bytes_for(false, false, false), char_max_length + 1);
  EXPECT_EQ(cramped.out, "\xC3\xA4");
  EXPECT_EQ(cramped.taken, 1u);
}

TEST(ConvertUnicodeRun, TheSoftCarriageReturnOfTheElevenSetsIsLeftOut) {
  EXPECT_EQ(run("a\x8D"
                "b",
                1, 11)
                .out,
            "ab");
  EXPECT_EQ(run("a\x8D"
                "b",
                16, 11)
                .out,
            "a\xD0\x9D"
            "b");  // in code page 866 it is a letter
}

TEST(ConvertUnicodeRun, WhatASetLacksIsNotedAndReplacedOnlyWhenAsked) {
  RunResult r =
      run("a\x81"
          "b",
          19, 2);  // Windows-1252 does not define 0x81
  EXPECT_TRUE(r.faults.undefined);
  EXPECT_EQ(r.faults.undefined_set, 19);
  EXPECT_FALSE(r.faults.lacking);
  EXPECT_EQ(run("a\x81"
                "b",
                19, 2, true)
                .out,
            "a?b");
  EXPECT_EQ(run("a\x81"
                "b",
                19, 11, true)
                .out,
            "a\xEF\xBF\xBD"
            "b");
  r = run("\xD0\x94", 11, 2);  // Cyrillic De into Latin-1
  EXPECT_FALSE(r.faults.undefined);
  EXPECT_TRUE(r.faults.lacking);
  EXPECT_EQ(run("\xD0\x94", 11, 2, true).out, "?");
  EXPECT_TRUE(run("\x80", 12, 11).faults.undefined);  // ASCII has no 0x80
  EXPECT_TRUE(run("\x80", 0, 11).faults.undefined);   // nor has a 7-bit set
}

// UTF-8 converted with transliteration: `to` writes `in` as `out`, or lacks some of it.
struct TranslitCase {
  const char* why;
  const char* in;
  CharsetId to;
  const char* out;
  bool lacking;
  bool own;  // the target has the characters: without transliteration nothing is lacking
};

// clang-format off
const TranslitCase translit_cases[] = {
    {"Cyrillic into code page 437", "\xD0\xB6\xD1\x89", 1, "zhshch", false, false},  // жщ
    {"Cyrillic into KOI8-R stays Cyrillic", "\xD0\xB6", 20, "\xD6", false, true},
    {"the numero sign into KOI8-R", "\xE2\x84\x96", 20, "No", false, false},
    {"but code page 866 has it", "\xE2\x84\x96", 16, "\xFC", false, true},
    {"guillemets and an ellipsis into ASCII", "\xC2\xAB\xE2\x80\xA6\xC2\xBB", 12, "<<...>>",
     false, false},
    {"Greek alpha into Latin-1", "\xCE\xB1", 2, "a", false, false},
    {"the euro sign into code page 437", "\xE2\x82\xAC", 1, "EUR", false, false},
    {"and into Windows-1252, which has it", "\xE2\x82\xAC", 19, "\x80", false, true},
    {"box drawing into Latin-1", "\xE2\x94\x80\xE2\x94\x82\xE2\x94\xBC", 2, "-|+", false, false},
    {"a full block into ASCII", "\xE2\x96\x88", 12, "#", false, false},
    {"into -1: Cyrillic", "\xD0\x96", -1, "ZH", false, false},
    {"into -1 a letter of the table keeps its form", "\xC3\xA4", -1, "ae", false, true},
    {"but into ASCII it is ICU's", "\xC3\xA4", 12, "a", false, false},
    {"Greek ano teleia is a middle dot, which Latin-1 has", "\xCE\x87", 2, "\xB7", false, false},
    {"and code page 437", "\xCE\x87", 1, "\xFA", false, false},
    {"but not ASCII, and a middle dot has no form of its own", "\xCE\x87", 12, "", true, false},
    {"Cyrillic schwa is a Latin schwa, which no set has", "\xD3\x99", 2, "", true, false},
    {"a bracket with quill into Swedish 7-bit, which has no bracket", "\xE2\x81\x85", 0, "",
     true, false},
    {"a virama's form is empty", "a\xE0\xA5\x8D" "b", 12, "ab", false, false},
    {"an ideograph of plane 2 has none", "\xF0\xA0\x80\x80", 1, "", true, false},
    {"nor has a sign that ICU leaves", "\xE2\x84\xA2", 12, "", true, false},  // the trade mark sign
    {"into UTF-8 nothing is lacking", "\xD0\xB6", 11, "\xD0\xB6", false, true},
};
// clang-format on

TEST(ConvertUnicodeRun, WithTransliterationWhatTheTargetLacks) {
  for (const TranslitCase& c : translit_cases) {
    SCOPED_TRACE(c.why);
    const RunResult r = run(c.in, charset_utf8, c.to, false, no_stops, 100, true);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.faults.lacking, c.lacking);
    EXPECT_EQ(r.taken, std::strlen(c.in));
    EXPECT_EQ(run(c.in, charset_utf8, c.to).faults.lacking, !c.own);
  }
}

// A character that has no transliteration, or one that the target cannot write, is "?" with -r.
TEST(ConvertUnicodeRun, WithTransliterationAndReplacement) {
  const RunResult r =
      run("\xD0\xB6\xF0\xA0\x80\x80\xD3\x99", charset_utf8, 1, true, no_stops, 100, true);
  EXPECT_EQ(r.out, "zh??");
  EXPECT_TRUE(r.faults.lacking);
}

// From a single-byte set too: code page 866 into Latin-1, and the eleven's soft carriage return.
TEST(ConvertUnicodeRun, WithTransliterationFromASingleByteSet) {
  EXPECT_EQ(run("\x8F\xE0\xA8\xA2\xA5\xE2 \xFC", 16, 2, false, no_stops, 100, true).out,
            "Privyet No");  // Привет №: each letter alone
  EXPECT_EQ(run("\xC4\x8D\xB3", 1, 12, false, no_stops, 100, true).out, "-|");
}

// A transliteration is written whole or not at all: where the room left cannot hold it, the run
// stops before it.
TEST(ConvertUnicodeRun, ATransliterationThatTheRoomCannotHold) {
  const std::string in = "ab\xD1\x89";  // ab щ: "shch"
  for (std::size_t room = 0; room < 10; ++room) {
    SCOPED_TRACE(room);
    const RunResult r = run(in, charset_utf8, 1, false, no_stops, room, true);
    const std::size_t ascii = room < char_max_length ? 0 : std::min<std::size_t>(2, room - 3);
    if (room >= 6) {
      EXPECT_EQ(r.out, "abshch");
      EXPECT_EQ(r.taken, in.size());
    } else {
      EXPECT_EQ(r.out, in.substr(0, ascii));
      EXPECT_EQ(r.taken, ascii);
    }
    EXPECT_FALSE(r.faults.lacking);
  }
}

TEST(ConvertUnicodeRun, ABrokenSequenceIsOneReplacementForEachMaximalPart) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\xF0\x9F\x98"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"\xE0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // whole: passes as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.in, 11, 11, true).out, c.out) << c.in;
    EXPECT_EQ(run(c.in, 11, 11).faults.undefined, std::string(c.in) != c.out) << c.in;
  }
}

TEST(ConvertUnicodeRun, EverySetThroughUtf8AndBackGivesBackEveryByteItDefines) {
  for (CharsetId set = 0; set < charset_count; ++set) {
    if (set == charset_utf8) continue;
    SCOPED_TRACE(testing::Message() << "set " << set);
    std::string defined;
    for (int b = 1; b < 256; ++b)
      if (code_page_char(set, static_cast<unsigned char>(b)) != no_char &&
          !(is_table_set(set) && b == 0x8D))
        defined += static_cast<char>(b);
    const RunResult there = run(defined, set, 11, false, no_stops, 2000);
    ASSERT_FALSE(there.faults.undefined || there.faults.lacking);
    const RunResult back = run(there.out, 11, set, false, no_stops, 2000);
    EXPECT_FALSE(back.faults.undefined || back.faults.lacking);
    EXPECT_EQ(back.out, defined);
  }
}

}  // namespace
}  // namespace morva
