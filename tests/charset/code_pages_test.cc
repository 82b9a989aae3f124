#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ios>
#include <string>
#include <string_view>
#include <vector>

#include "charset/code_page_data.h"
#include "charset/code_page_tables.h"
#include "support/runner.h"
#include "support/scratch.h"

namespace morva {
namespace {

using namespace std::string_view_literals;

// An iconv descriptor, closed with its owner.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (is_open()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool is_open() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `in` alone, from the initial state, into `out`. Gives false where iconv rejects it.
  bool convert(std::string_view in, std::string& out) {
    char in_bytes[8];
    char out_bytes[16];
    in.copy(in_bytes, sizeof in_bytes);
    char* in_p = in_bytes;
    char* out_p = out_bytes;
    std::size_t in_left = in.size();
    std::size_t out_left = sizeof out_bytes;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1))
      return false;
    out.assign(out_bytes, sizeof out_bytes - out_left);
    return in_left == 0;
  }

 private:
  iconv_t cd_;
};

std::string utf32le(char32_t c) {
  const char bytes[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF),
                         static_cast<char>(c >> 16 & 0xFF), static_cast<char>(c >> 24 & 0xFF)};
  return std::string(bytes, 4);
}

// What iconv reads byte `b` as, with `decoder` from the byte's set to UTF-32LE: one character,
// or no_char where it rejects the byte. A byte read as more or less than one character fails.
char32_t iconv_char(Converter& decoder, unsigned char b) {
  std::string out;
  if (!decoder.convert(std::string(1, static_cast<char>(b)), out)) return no_char;
  EXPECT_EQ(out.size(), 4u) << "byte " << int(b) << " is not one character";
  if (out.size() != 4) return no_char;
  char32_t c = 0;
  for (int i = 3; i >= 0; --i) c = c << 8 | static_cast<unsigned char>(out[i]);
  return c;
}

// The byte iconv writes `c` as, with `encoder` from UTF-32LE to a set, or -1 where it rejects `c`.
int iconv_byte(Converter& encoder, char32_t c) {
  std::string out;
  if (!encoder.convert(utf32le(c), out)) return -1;
  EXPECT_EQ(out.size(), 1u) << "U+" << std::hex << unsigned(c) << " is not one byte";
  return out.size() == 1 ? static_cast<unsigned char>(out[0]) : -1;
}

bool single_byte(CharsetId set) {
  return set != charset_utf8;
}

// Sets 0 to 10 keep 0x8D for the soft carriage return.
bool keeps_soft_cr(CharsetId set) {
  return set <= 10;
}

// The committed tables are what the generator writes from this machine's iconv today.
TEST(CodePageData, IsWhatTheGeneratorWritesFromIconv) {
  test_support::Scratch scratch;
  const std::string generated = scratch.path("code_page_data.h");
  const test_support::RunResult r = test_support::run_program(MAKE_CODE_PAGES, {generated});
  if (r.status != 0) GTEST_SKIP() << "the generator cannot read every code page here: " << r.err;
  const std::string committed =
      test_support::read_file(MORVA_SOURCE_DIR "/charset/code_page_data.h");
  ASSERT_FALSE(committed.empty());
  EXPECT_EQ(test_support::first_difference(committed, test_support::read_file(generated)), "")
      << "charset/code_page_data.h is not what make_code_pages writes: regenerate it with "
         "`cmake --build BUILD --target code_page_data`";
}

TEST(CodePageNames, IconvHasEveryCodePage) {
  for (CharsetId set = 0; set < charset_count; ++set) {
    Converter decoder("UTF-32LE", charsets[set].code_page);
    Converter encoder(charsets[set].code_page, "UTF-32LE");
    EXPECT_TRUE(decoder.is_open() && encoder.is_open())
        << "set " << set << ": iconv lacks " << charsets[set].code_page;
  }
  EXPECT_STREQ(charsets[charset_utf8].code_page, "UTF-8");
  EXPECT_STREQ(charsets[charset_us_ascii].code_page, "ANSI_X3.4-1968");
}

TEST(CodePageChar, EveryByteOfEverySetIsWhatIconvReads) {
  for (CharsetId set = 0; set < charset_count; ++set) {
    if (!single_byte(set)) continue;
    Converter decoder("UTF-32LE", charsets[set].code_page);
    ASSERT_TRUE(decoder.is_open()) << charsets[set].code_page;
    for (int b = 0; b < 256; ++b)
      EXPECT_EQ(code_page_char(set, b), iconv_char(decoder, b))
          << "set " << set << " (" << charsets[set].code_page << "), byte " << b;
  }
}

TEST(CodePageChar, Utf8HasNoByteTable) {
  for (int b = 0; b < 256; ++b) EXPECT_EQ(code_page_char(charset_utf8, b), no_char) << b;
}

struct CharCase {
  CharsetId set;
  unsigned char b;
  char32_t want;
};

constexpr CharCase char_cases[] = {
    {0, 0x7B, 0xE4},      // Swedish 7-bit a diaeresis
    {0, 0x80, no_char},   // the 7-bit sets end at 0x7F
    {1, 0x84, 0xE4},      // code page 437 a diaeresis
    {1, 0x8D, 0xEC},      // and i grave at the soft CR
    {2, 0xE4, 0xE4},      // Latin-1
    {2, 0x8D, 0x8D},      // a C1 control
    {3, 0x8A, 0xE4},      // Mac a diaeresis
    {3, 0x8D, 0xE7},      // and c cedilla at the soft CR
    {5, 0x7E, 0xDF},      // German 7-bit sharp s
    {6, 0x23, 0xA3},      // British pound sign
    {9, 0x5C, 0xD1},      // Spanish N tilde
    {10, 0x5C, 0xA5},     // Japanese yen sign
    {12, 0x41, 0x41},     // ASCII
    {12, 0x80, no_char},  // ends at 0x7F
    {16, 0x80, 0x410},    // code page 866 Cyrillic A
    {19, 0x80, 0x20AC},   // Windows-1252 euro sign
    {19, 0x81, no_char},  // a gap in Windows-1252
    {20, 0xC1, 0x430},    // KOI8-R small a
    {21, 0xA4, 0x454},    // KOI8-U small Ukrainian ie
    {24, 0xA4, 0x20AC},   // Latin-9 euro sign
    {32, 0xB0, 0x410},    // ISO 8859-5 Cyrillic A
    {32, 0xF0, 0x2116},   // and the numero sign
    {13, 0xD5, 0x131},    // code page 850 dotless i,
    {33, 0xD5, 0x20AC},   // where code page 858 has the euro sign
    {34, 0xC1, 0x391},    // Windows-1253 Greek Alpha
    {34, 0xAA, no_char},  // a gap in Windows-1253
    {35, 0xF0, 0x11F},    // Windows-1254 g breve
    {36, 0x80, 0x106},    // code page 775 C acute
};

TEST(CodePageChar, KnownBytes) {
  for (const CharCase& c : char_cases)
    EXPECT_EQ(code_page_char(c.set, c.b), c.want) << "set " << c.set << ", byte " << int(c.b);
}

// The characters that code_page_byte is checked on: the whole Basic Multilingual Plane, which
// holds every character of every set, and values beyond it.
std::vector<char32_t> checked_characters() {
  std::vector<char32_t> chars;
  for (char32_t c = 0; c <= 0xFFFF; ++c) chars.push_back(c);
  for (char32_t c : {0x10000u, 0x1F600u, 0x10FFFFu, 0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    chars.push_back(c);
  return chars;
}

TEST(CodePageByte, EveryCharacterIsWrittenAsIconvWritesIt) {
  const std::vector<char32_t> chars = checked_characters();
  for (CharsetId set = 0; set < charset_count; ++set) {
    if (!single_byte(set)) continue;
    Converter encoder(charsets[set].code_page, "UTF-32LE");
    ASSERT_TRUE(encoder.is_open()) << charsets[set].code_page;
    for (char32_t c : chars) {
      int want = iconv_byte(encoder, c);
      if (keeps_soft_cr(set) && want == 0x8D) want = -1;
      ASSERT_EQ(code_page_byte(set, c), want)
          << "set " << set << " (" << charsets[set].code_page << "), U+" << std::hex << unsigned(c);
    }
  }
}

// The byte that set `set`'s pairs give for `c`, found by a plain search of them, or -1.
int searched_byte(CharsetId set, char32_t c) {
  const CodePagePair* first = code_page_data_pairs + code_page_data_pair_starts[set];
  const CodePagePair* last = code_page_data_pairs + code_page_data_pair_starts[set + 1];
  const CodePagePair* p =
      std::lower_bound(first, last, c, [](const CodePagePair& a, char32_t b) { return a.c < b; });
  return p != last && p->c == c ? p->byte : -1;
}

// The pairs are what the tables are derived from: each character is written as they give it.
TEST(CodePageByte, EveryCharacterIsWrittenAsASearchOfThePairsGivesIt) {
  const std::vector<char32_t> chars = checked_characters();
  for (CharsetId set = 0; set < charset_count; ++set)
    for (char32_t c : chars)
      ASSERT_EQ(code_page_byte(set, c), searched_byte(set, c))
          << "set " << set << ", U+" << std::hex << unsigned(c);
}

TEST(CodePageByte, SetsUpTo10NeverWrite0x8D) {
  const std::vector<char32_t> chars = checked_characters();
  for (CharsetId set = 0; set <= 10; ++set)
    for (char32_t c : chars) ASSERT_NE(code_page_byte(set, c), 0x8D) << set << " " << unsigned(c);
}

struct ByteCase {
  CharsetId set;
  char32_t c;
  int want;
};

constexpr ByteCase byte_cases[] = {
    {1, 0xEC, -1},               // code page 437 i grave is the soft CR
    {2, 0x8D, -1},               // Latin-1 C1 control 0x8D likewise
    {3, 0xE7, -1},               // Mac c cedilla likewise
    {13, 0xEC, 0x8D},            // code page 850 i grave: above 10, 0x8D is a byte like any other
    {22, 0x8D, 0x8D},            // and Latin-2 writes its C1 control
    {1, 0xE4, 0x84},             // a diaeresis in code page 437,
    {0, 0xE4, 0x7B},             // Swedish 7-bit
    {5, 0xE4, 0x7B},             // and German 7-bit;
    {6, 0xE4, -1},               // British 7-bit has none,
    {12, 0xE4, -1},              // nor ASCII
    {0, 0x7B, -1},               // the Swedish 7-bit set has no left brace
    {6, 0x23, -1},               // nor the British one a number sign
    {10, 0x5C, -1},              // nor the Japanese one a backslash
    {16, 0x410, 0x80},           // code page 866 Cyrillic A
    {20, 0x430, 0xC1},           // KOI8-R small a
    {19, 0x20AC, 0x80},          // Windows-1252 euro sign
    {24, 0x20AC, 0xA4},          // Latin-9 euro sign
    {33, 0x20AC, 0xD5},          // code page 858 euro sign
    {13, 0x20AC, -1},            // which code page 850 lacks
    {32, 0x44F, 0xEF},           // ISO 8859-5 small ya
    {34, 0x3C9, 0xF9},           // Windows-1253 small omega
    {35, 0x130, 0xDD},           // Windows-1254 capital I with dot
    {36, 0x17E, 0xD8},           // code page 775 small z caron
    {2, 0x20AC, -1},             // Latin-1 has no euro sign
    {19, replacement_char, -1},  // nor any set U+FFFD
    {2, no_char, -1},            // nor a value that is no character
};

TEST(CodePageByte, KnownCharacters) {
  for (const ByteCase& c : byte_cases)
    EXPECT_EQ(code_page_byte(c.set, c.c), c.want)
        << "set " << c.set << ", U+" << std::hex << unsigned(c.c);
}

TEST(CodePageByte, NulIsWrittenAs0) {
  for (CharsetId set = 0; set < charset_count; ++set) {
    if (!single_byte(set)) continue;
    EXPECT_EQ(code_page_byte(set, 0), 0) << set;
  }
}

TEST(CodePageByte, Utf8HasNoByteTable) {
  for (char32_t c : {0x0u, 0x41u, 0xE4u, 0x20ACu}) EXPECT_EQ(code_page_byte(charset_utf8, c), -1);
}

TEST(CodePages, EveryByteComesBackThroughUtf8) {
  for (CharsetId set = 0; set < charset_count; ++set) {
    if (!single_byte(set)) continue;
    for (int b = 0; b < 256; ++b) {
      const char32_t c = code_page_char(set, b);
      if (c == no_char || (keeps_soft_cr(set) && b == 0x8D)) continue;
      SCOPED_TRACE(testing::Message() << "set " << set << ", byte " << b);
      unsigned char utf8[utf8_max_length];
      const int length = encode_utf8(c, utf8);
      const Decoded d = decode_utf8(utf8, utf8 + length);
      ASSERT_EQ(d.c, c);
      ASSERT_EQ(d.length, length);
      ASSERT_EQ(code_page_byte(set, d.c), b);
    }
  }
}

// The columns of the wide kernels hold each byte's form as code_page_utf8 does, for the half of
// the set that is not ASCII; the other half is ASCII, or undefined in a set of seven bits.
TEST(Utf8FormColumns, HoldEveryFormOfEverySet) {
  for (CharsetId set = 0; set < charset_count; ++set) {
    if (!single_byte(set)) continue;
    const Utf8FormColumns& columns = utf8_form_columns[set];
    EXPECT_EQ(columns.high, ascii_compatible(set)) << set;
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(testing::Message() << "set " << set << ", byte " << b);
      const auto& form = code_page_utf8(set, static_cast<unsigned char>(b));
      if ((b >= 0x80) != columns.high) {
        EXPECT_EQ(form.length, columns.high ? 1 : 0);
        if (columns.high) {
          EXPECT_EQ(form.bytes[0], b);
        }
        continue;
      }
      const int k = b & 0x7F;
      EXPECT_EQ(columns.first[k], form.length == 0 ? 0xFF : form.bytes[0]);
      EXPECT_EQ(columns.second[k], form.length >= 2 ? form.bytes[1] : 0);
      EXPECT_EQ(columns.third[k], form.length == 3 ? form.bytes[2] : 0);
    }
  }
}

// A byte below 0x80 is marked unlike ASCII where its character is another, or where its
// character is written otherwise.
TEST(UnlikeAsciiBytes, MarkEveryByteThatIsNotItsOwnCharacter) {
  for (CharsetId set = 0; set < charset_count; ++set) {
    if (!single_byte(set)) continue;
    for (int b = 0; b < 0x80; ++b) {
      const bool marked = (unlike_ascii_bytes[set][b / 8] >> b % 8 & 1) != 0;
      const bool own = code_page_char(set, b) == static_cast<char32_t>(b) &&
                       code_page_byte(set, static_cast<char32_t>(b)) == b;
      EXPECT_EQ(marked, !own) << "set " << set << ", byte " << b;
    }
  }
}

// The sets whose bytes 0x00 to 0x7F are not all ASCII: the 7-bit national sets.
constexpr CharsetId sets_not_ascii[] = {0, 4, 5, 6, 7, 8, 9, 10, 30, 31};

TEST(AsciiCompatible, EverySet) {
  for (CharsetId set = 0; set < charset_count; ++set) {
    bool low_half_is_ascii = true;
    for (int b = 0; b < 0x80; ++b)
      if (code_page_char(set, b) != static_cast<char32_t>(b)) low_half_is_ascii = false;
    EXPECT_EQ(ascii_compatible(set), set == charset_utf8 || low_half_is_ascii) << set;
    bool listed = false;
    for (CharsetId s : sets_not_ascii) listed = listed || s == set;
    EXPECT_EQ(ascii_compatible(set), !listed) << set;
  }
}

// Decoded parts as text, one "U+00E4/2" a character and one "broken/3" a broken part.
std::string describe(const std::vector<Decoded>& parts) {
  std::string text;
  for (const Decoded& d : parts) {
    char piece[32];
    if (d.c == no_char)
      std::snprintf(piece, sizeof piece, "broken/%d", d.length);
    else
      std::snprintf(piece, sizeof piece, "U+%04X/%d", static_cast<unsigned>(d.c), d.length);
    if (!text.empty()) text += ' ';
    text += piece;
  }
  return text;
}

// decode_utf8 along all of `bytes`; a length out of range ends it.
std::vector<Decoded> decode_all(std::string_view bytes) {
  // A copy of exactly the input's size, so that a read past its end is a read past the buffer.
  const std::vector<unsigned char> held(bytes.begin(), bytes.end());
  std::vector<Decoded> parts;
  const unsigned char* p = held.data();
  const unsigned char* const end = p + held.size();
  while (p < end) {
    parts.push_back(decode_utf8(p, end));
    if (parts.back().length < 1 || parts.back().length > end - p) break;
    p += parts.back().length;
  }
  return parts;
}

struct DecodeCase {
  std::string_view bytes;
  std::vector<Decoded> want;
};

constexpr char32_t broken = no_char;

// Each case as Python 3's bytes.decode('utf-8', 'replace') splits it: one U+FFFD a broken part.
TEST(DecodeUtf8, ValidAndBrokenSequences) {
  const DecodeCase cases[] = {
      {"A"sv, {{0x41, 1}}},
      {"\x00"sv, {{0x00, 1}}},
      {"\x7F"sv, {{0x7F, 1}}},
      {"\xC2\x80"sv, {{0x80, 2}}},
      {"\xC3\xA4"sv, {{0xE4, 2}}},
      {"\xDF\xBF"sv, {{0x7FF, 2}}},
      {"\xE0\xA0\x80"sv, {{0x800, 3}}},
      {"\xE2\x82\xAC"sv, {{0x20AC, 3}}},
      {"\xED\x9F\xBF"sv, {{0xD7FF, 3}}},  // the last before the surrogates
      {"\xEE\x80\x80"sv, {{0xE000, 3}}},  // the first after them
      {"\xEF\xBF\xBD"sv, {{0xFFFD, 3}}},
      {"\xEF\xBF\xBF"sv, {{0xFFFF, 3}}},
      {"\xF0\x90\x80\x80"sv, {{0x10000, 4}}},
      {"\xF0\x9F\x98\x80"sv, {{0x1F600, 4}}},
      {"\xF4\x8F\xBF\xBF"sv, {{0x10FFFF, 4}}},
      {"\xC3\xA4\x80"sv, {{0xE4, 2}, {broken, 1}}},
      // A byte that starts nothing.
      {"\x80"sv, {{broken, 1}}},
      {"\xBF"sv, {{broken, 1}}},
      {"\xFE"sv, {{broken, 1}}},
      {"\xFF"sv, {{broken, 1}}},
      // Overlong forms: the second byte cannot follow the first.
      {"\xC0\x80"sv, {{broken, 1}, {broken, 1}}},
      {"\xC0\xAF"sv, {{broken, 1}, {broken, 1}}},
      {"\xC1\xBF"sv, {{broken, 1}, {broken, 1}}},
      {"\xE0\x80"sv, {{broken, 1}, {broken, 1}}},
      {"\xE0\x9F\xBF"sv, {{broken, 1}, {broken, 1}, {broken, 1}}},
      {"\xF0\x8F\xBF\xBF"sv, {{broken, 1}, {broken, 1}, {broken, 1}, {broken, 1}}},
      // Surrogates, values above U+10FFFF, and the old five- and six-byte forms.
      {"\xED\xA0\x80"sv, {{broken, 1}, {broken, 1}, {broken, 1}}},
      {"\xED\xBF\xBF"sv, {{broken, 1}, {broken, 1}, {broken, 1}}},
      {"\xF4\x90\x80\x80"sv, {{broken, 1}, {broken, 1}, {broken, 1}, {broken, 1}}},
      {"\xF5\x80\x80\x80"sv, {{broken, 1}, {broken, 1}, {broken, 1}, {broken, 1}}},
      {"\xF8\x88\x80\x80\x80"sv, {{broken, 1}, {broken, 1}, {broken, 1}, {broken, 1}, {broken, 1}}},
      {"\xFC\x84\x80\x80\x80\x80"sv,
       {{broken, 1}, {broken, 1}, {broken, 1}, {broken, 1}, {broken, 1}, {broken, 1}}},
      // Cut short, by the end or by a byte that cannot follow: one broken part.
      {"\xC2"sv, {{broken, 1}}},
      {"\xC2"
       "A"sv,
       {{broken, 1}, {0x41, 1}}},
      {"\xC2\xC3\xA4"sv, {{broken, 1}, {0xE4, 2}}},
      {"\xE0\xA0"sv, {{broken, 2}}},
      {"\xED\x80"sv, {{broken, 2}}},
      {"\xE2\x82"sv, {{broken, 2}}},
      {"\xE2\x82"
       "A"sv,
       {{broken, 2}, {0x41, 1}}},
      {"\xF0\x9F\x98"sv, {{broken, 3}}},
      {"\xF0\x9F\x98"
       "A"sv,
       {{broken, 3}, {0x41, 1}}},
      {"\xF0\x9F\xC3\xA4"sv, {{broken, 2}, {0xE4, 2}}},
      {"\xF1\x80\x80"sv, {{broken, 3}}},
      {"\xF4\x8F\xBF"sv, {{broken, 3}}},
      {"\xF4\x8F\xBF"
       "A"sv,
       {{broken, 3}, {0x41, 1}}},
      {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF"
       "A"sv,
       {{broken, 2}, {broken, 1}, {broken, 3}, {broken, 2}, {0x41, 1}}},
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d"sv,
       {{0x61, 1},
        {broken, 3},
        {broken, 2},
        {broken, 1},
        {0x62, 1},
        {broken, 1},
        {0x63, 1},
        {broken, 1},
        {broken, 1},
        {0x64, 1}}},
  };
  for (const DecodeCase& c : cases) {
    std::string shown;
    for (unsigned char b : c.bytes) shown += (shown.empty() ? "" : " ") + std::to_string(b);
    EXPECT_EQ(describe(decode_all(c.bytes)), describe(c.want)) << "bytes " << shown;
  }
}

// UTF-8 bytes of one value, at most four.
struct Utf8Bytes {
  unsigned char bytes[4];
  int length;

  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(bytes), length);
  }
};

// A plain encoder, to check decode_utf8 by: `c` in UTF-8, whatever value it is.
Utf8Bytes reference_encode(std::uint32_t c) {
  Utf8Bytes out{{}, c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4};
  for (int i = out.length - 1; i > 0; --i, c >>= 6)
    out.bytes[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  constexpr unsigned first_marks[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  out.bytes[0] = static_cast<unsigned char>(first_marks[out.length] | c);
  return out;
}

bool is_scalar_value(std::uint32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// The beginnings of one to three bytes of all well-formed sequences longer than that, one bitmap
// each, indexed by the bytes read as a big-endian number.
class Utf8Beginnings {
 public:
  Utf8Beginnings() {
    for (int n = 1; n <= 3; ++n) begin_longer_[n].assign(std::size_t{1} << (8 * n), false);
    for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
      if (!is_scalar_value(c)) continue;
      const Utf8Bytes encoded = reference_encode(c);
      for (int n = 1; n < encoded.length; ++n) begin_longer_[n][key(encoded.bytes, n)] = true;
    }
  }

  // Whether `size` bytes (1 to 3) begin a well-formed sequence of more.
  bool begins_longer(const unsigned char* bytes, int size) const {
    return begin_longer_[size][key(bytes, size)];
  }

  // What decode_utf8 should give for `size` bytes (1 to 4): the character of the well-formed
  // sequence they start with, or else the longest beginning of one (at least one byte).
  Decoded expected(const unsigned char* bytes, int size) const {
    for (int n = 1; n <= size; ++n) {
      // The value the bytes would carry as a sequence of n; they are one when they are its
      // encoding.
      constexpr unsigned first_masks[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
      std::uint32_t c = bytes[0] & first_masks[n];
      for (int i = 1; i < n; ++i) c = c << 6 | (bytes[i] & 0x3F);
      if (!is_scalar_value(c)) continue;
      const Utf8Bytes encoded = reference_encode(c);
      bool same = encoded.length == n;
      for (int i = 0; same && i < n; ++i) same = encoded.bytes[i] == bytes[i];
      if (same) return {c, n};
    }
    int longest = 1;
    for (int n = 1; n <= size && n <= 3; ++n)
      if (begins_longer(bytes, n)) longest = n;
    return {no_char, longest};
  }

 private:
  static std::uint32_t key(const unsigned char* bytes, int size) {
    std::uint32_t k = 0;
    for (int i = 0; i < size; ++i) k = k << 8 | bytes[i];
    return k;
  }

  std::vector<bool> begin_longer_[4];
};

// decode_utf8 on all of `buffer` (1 to 4 bytes), which is no longer than the input, so that a
// read past the input is a read past the buffer.
void expect_as_reference(const Utf8Beginnings& reference,
                         const std::vector<unsigned char>& buffer) {
  const unsigned char* const p = buffer.data();
  const unsigned char* const end = p + buffer.size();
  const Decoded got = decode_utf8(p, end);
  const Decoded want = reference.expected(p, static_cast<int>(buffer.size()));
  if (got.c != want.c || got.length != want.length) {
    std::string shown;
    for (unsigned char b : buffer) shown += " " + std::to_string(b);
    FAIL() << "bytes" << shown << ": got " << describe({got}) << ", want " << describe({want});
  }
}

// Every byte that can decide is tried with all 256 values: the first two; a third after the
// beginning of a longer sequence; a fourth after the beginning of one of four whose third byte
// is at an end of its range, else at the edges of the continuation range. Where no byte can
// decide, a few show that decode_utf8 does not read it.
TEST(DecodeUtf8, ShortInputsAsTheStandardSplitsThem) {
  const Utf8Beginnings reference;
  std::vector<int> every_byte(256);
  for (int b = 0; b < 256; ++b) every_byte[b] = b;
  const std::vector<int> unread = {0x41, 0x80, 0xBF};
  const std::vector<int> continuation_edges = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
  const std::vector<int> after_the_end = {0x80};
  std::vector<unsigned char> one(1), two(2), three(3), four(4);
  for (int a = 0; a < 256; ++a) {
    one[0] = two[0] = three[0] = four[0] = static_cast<unsigned char>(a);
    expect_as_reference(reference, one);
    for (int b = 0; b < 256; ++b) {
      two[1] = three[1] = four[1] = static_cast<unsigned char>(b);
      expect_as_reference(reference, two);
      for (int c : reference.begins_longer(two.data(), 2) ? every_byte : unread) {
        three[2] = four[2] = static_cast<unsigned char>(c);
        expect_as_reference(reference, three);
        const std::vector<int>& fourths = !reference.begins_longer(three.data(), 3) ? after_the_end
                                          : c == 0x80 || c == 0xBF                  ? every_byte
                                                                   : continuation_edges;
        for (int d : fourths) {
          four[3] = static_cast<unsigned char>(d);
          expect_as_reference(reference, four);
        }
      }
      if (HasFailure()) return;
    }
  }
}

struct EncodeCase {
  char32_t c;
  std::string_view bytes;
};

// The bytes as Python 3's str.encode('utf-8') gives them.
constexpr EncodeCase encode_cases[] = {
    {0x0000, "\x00"sv},
    {0x007F, "\x7F"sv},
    {0x0080, "\xC2\x80"sv},
    {0x07FF, "\xDF\xBF"sv},
    {0x0800, "\xE0\xA0\x80"sv},
    {0xD7FF, "\xED\x9F\xBF"sv},
    {0xE000, "\xEE\x80\x80"sv},
    {0xFFFD, "\xEF\xBF\xBD"sv},
    {0xFFFF, "\xEF\xBF\xBF"sv},
    {0x10000, "\xF0\x90\x80\x80"sv},
    {0x10FFFF, "\xF4\x8F\xBF\xBF"sv},
};

TEST(EncodeUtf8, Boundaries) {
  for (const EncodeCase& c : encode_cases) {
    unsigned char out[utf8_max_length + 1] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const int length = encode_utf8(c.c, out);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(out), length), c.bytes)
        << "U+" << std::hex << unsigned(c.c);
    EXPECT_EQ(out[length], 0xAA) << "written past its length: U+" << std::hex << unsigned(c.c);
  }
}

TEST(EncodeUtf8, EveryScalarValueDecodesBack) {
  for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_scalar_value(c)) continue;
    unsigned char out[utf8_max_length];
    const int length = encode_utf8(c, out);
    ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(out), length),
              reference_encode(c).view())
        << "U+" << std::hex << c;
    const Decoded d = decode_utf8(out, out + length);
    ASSERT_EQ(d.c, c) << "U+" << std::hex << c;
    ASSERT_EQ(d.length, length) << "U+" << std::hex << c;
  }
}

}  // namespace
}  // namespace morva
