#include "charset/text_match.h"

#include <cstring>

namespace morva {

constexpr char lower_letters[35] =
    "\x82"
    "abcdefghijklmnopqrstuvwxyz\x86\x84\x94\x81\x91\x87\xa4";
constexpr char upper_letters[35] =
    "\x90"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ\x8f\x8e\x99\x9a\x92\x80\xa5";

namespace {

// Every byte's capital: the lists, searched from the front for each byte, as one table.
struct FoldTable {
  unsigned char upper[256];
};

constexpr FoldTable make_fold_table() {
  FoldTable t{};
  for (int b = 0; b < 256; ++b) t.upper[b] = static_cast<unsigned char>(b);
  for (int i = 33; i >= 0; --i)
    t.upper[static_cast<unsigned char>(lower_letters[i])] =
        static_cast<unsigned char>(upper_letters[i]);
  return t;
}

constexpr FoldTable fold_table = make_fold_table();

}  // namespace

std::string folded_name(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = ascii_lower(c);
  return folded;
}

bool wildcard_match(const char* pattern, const char* name) {
  // After a "*", a mismatch goes back to it and lets it take one more byte.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern != '\0' &&
               (*pattern == '?' || ascii_lower(*pattern) == ascii_lower(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

void upcase_national(char* dst, const char* src) {
  for (; *src != '\0'; ++src, ++dst)
    *dst = static_cast<char>(fold_table.upper[static_cast<unsigned char>(*src)]);
  *dst = '\0';
}

}  // namespace morva
