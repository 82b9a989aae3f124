#include "driver/text_match.h"

#include <cstring>

namespace morva {

const char lower_letters[35] = "\x82" "abcdefghijklmnopqrstuvwxyz\x86\x84\x94\x81\x91\x87\xa4";
const char upper_letters[35] = "\x90" "ABCDEFGHIJKLMNOPQRSTUVWXYZ\x8f\x8e\x99\x9a\x92\x80\xa5";

std::int16_t prefix_match(const char* pattern, const char* text) {
  const std::size_t pattern_length = std::strlen(pattern);
  // Only as much of the text is measured as the pattern needs, so a long text costs nothing.
  if (strnlen(text, pattern_length) < pattern_length) return -1;
  return std::memcmp(pattern, text, pattern_length) == 0 ? 0 : 1;
}

void upcase_national(char* dst, const char* src) {
  for (; *src != '\0'; ++src, ++dst) {
    const char* hit = std::strchr(lower_letters, *src);
    *dst = hit != nullptr ? upper_letters[hit - lower_letters] : *src;
  }
  *dst = '\0';
}

}  // namespace morva
