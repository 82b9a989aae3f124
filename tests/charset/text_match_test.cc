/*
 * Checks prefix comparison, upcasing and wildcard matching on C strings, the first and last
 * through tables of cases. The upcasing tests run fixed strings, then single bytes against the
 * paired letter tables that map lower to upper by position.
 */
#include "charset/text_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace morva {
namespace {

TEST(PrefixMatch, Cases) {
  // A text shorter than the pattern gives -1 even where an earlier byte differs, as "-KLUDGE"
  // against "-X" does; a mismatch in a long enough text gives 1.
  const struct {
    const char* pattern;
    const char* text;
    int want;
  } cases[] = {
      {"-K", "-KLUDGE", 0},
      {"-KLUDGE", "-K", -1},
      {"-NOLF", "-NOSOFT", 1},
      {"CHRS", "CHARSET", 1},
      {"CHRS", "CHRS", 0},
      {"", "", 0},
      {"", "ANY", 0},
      {"A", "", -1},
      {"-kludge", "-KLUDGE", 1},
      {"-KLUDGE", "-XLUDGE", 1},
      {"-KLUDGE", "-X", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prefix_match(c.pattern, c.text), c.want) << c.pattern << " / " << c.text;
}

std::string upcased(const std::string& s) {
  // The filler is not zero, so the check of the last byte proves that the terminator was written.
  std::string dst(s.size() + 1, '\x7F');
  upcase_national(&dst[0], s.c_str());
  EXPECT_EQ(dst.back(), '\0');
  dst.pop_back();
  return dst;
}

TEST(UpcaseNational, FoldsAsciiAndEightNationalLetters) {
  EXPECT_EQ(upcased(""), "");
  EXPECT_EQ(upcased("-kludge 12"), "-KLUDGE 12");
  EXPECT_EQ(upcased("\x82\x86\x84\x94\x81\x91\x87\xa4"), "\x90\x8f\x8e\x99\x9a\x92\x80\xa5");
  EXPECT_EQ(upcased("\x9b\x8f\x8a\x85 AZ@[`{"), "\x9b\x8f\x8a\x85 AZ@[`{");
}

TEST(UpcaseNational, ChangesNoOtherByte) {
  // Starts at 1 because strchr would find the terminator for 0.
  for (int b = 1; b < 256; ++b) {
    const char src[2] = {static_cast<char>(b), 0};
    char dst[2];
    upcase_national(dst, src);
    const char* hit = std::strchr(lower_letters, src[0]);
    const char want = hit != nullptr ? upper_letters[hit - lower_letters] : src[0];
    EXPECT_EQ(dst[0], want) << "byte " << b;
    // Checked without the tables, so an error shared by both cannot hide.
    if (b >= 'a' && b <= 'z') {
      EXPECT_EQ(dst[0], b - 32);
    }
  }
  EXPECT_EQ(std::strlen(lower_letters), 34u);
  EXPECT_EQ(std::strlen(upper_letters), 34u);
}

TEST(WildcardMatch, Cases) {
  // The dot is literal, so "*.*" needs one in the name.
  const struct {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"*.PKT", "a.pkt", true},   {"*.pkt", "A.PKT", true},
      {"*.pkt", "a.pk", false},   {"*", "anything", true},
      {"?.pkt", "a.pkt", true},   {"?.pkt", "ab.pkt", false},
      {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYbZ", false},
      {"*.*", "noext", false},    {"", "", true},
      {"", "a", false},           {"x", "X", true},
      {"?", "\xE4", true},        {"\xC4", "\xE4", false},
      {"**a", "a", true},         {"a b.pkt", "A B.PKT", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.want) << c.pattern << " / " << c.name;
}

}  // namespace
}  // namespace morva
