/*
 * Looks up the replacement text of a character in generated tables, in constant time and without
 * allocating. A character number picks a page, then a block, then a form number, and two
 * neighbouring starts cut that form out of one shared pool. The lookup checks only the upper
 * limit, since the static assertions prove at compile time that the other indexes stay in range.
 */
#include "charset/transliteration.h"

#include <cstdint>
#include <iterator>
#include <string_view>

#include "charset/transliteration_data.h"

namespace morva {
namespace {

static_assert(std::string_view(transliteration_data_rules) ==
                  "Russian-Latin/BGN; Any-Latin; Latin-ASCII",
              "the transliteration data was made with another transform");
static_assert(transliteration_data_limit == transliteration_limit,
              "the transliteration data covers other characters");
static_assert(transliteration_data_longest <= transliteration_max_length,
              "a transliteration is longer than transliteration_max_length");
static_assert(std::size(transliteration_data_page_of) * 4096 == transliteration_limit,
              "a page of 4096 characters has no entry");
static_assert(transliteration_data_starts[0] == 0 && transliteration_data_starts[1] == 0,
              "form 0, none, is not empty");
// The one added is the pool's last byte, which belongs to no form.
static_assert(transliteration_data_starts[std::size(transliteration_data_starts) - 1] + 1 ==
                  std::size(transliteration_data_pool),
              "the forms do not end where the pool does");

// Every form lies within the pool, after the one before it; every block and page number is one
// of the table's.
constexpr bool numbers_stay_in_the_table() {
  // Equal neighbours are an empty form; a decrease would make the length subtraction in
  // transliteration_of wrap.
  for (std::size_t k = 1; k < std::size(transliteration_data_starts); ++k)
    if (transliteration_data_starts[k] < transliteration_data_starts[k - 1]) return false;
  // The last start only ends the last form, so a form number needs an entry after its own.
  for (const auto& block : transliteration_data_blocks)
    for (std::uint16_t form : block)
      if (form + 1u >= std::size(transliteration_data_starts)) return false;
  for (const auto& page : transliteration_data_pages)
    for (std::uint16_t block : page)
      if (block >= std::size(transliteration_data_blocks)) return false;
  for (std::uint8_t page : transliteration_data_page_of)
    if (page >= std::size(transliteration_data_pages)) return false;
  return true;
}
static_assert(numbers_stay_in_the_table(), "a number of the transliteration data leads nowhere");

// No form holds a control character, which could end a line or start a kludge line.
constexpr bool no_control_characters() {
  for (std::size_t i = 0; i + 1 < std::size(transliteration_data_pool); ++i) {
    // Without the cast, UTF-8 bytes from 0x80 up would count as below 0x20 where char is signed.
    const auto b = static_cast<unsigned char>(transliteration_data_pool[i]);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}
static_assert(no_control_characters(), "a transliteration holds a control character");

}  // namespace

Transliteration transliteration_of(char32_t c) {
  if (c >= transliteration_limit) return {false, {}};
  // For U+1F600: entry 31 of page_of, place 24 in that page, place 0 in the block.
  const std::uint16_t block =
      transliteration_data_pages[transliteration_data_page_of[c >> 12]][c >> 6 & 0x3F];
  const std::uint16_t form = transliteration_data_blocks[block][c & 0x3F];
  // Form 0 means none; another form of no length is found, but empty.
  if (form == 0) return {false, {}};
  const std::size_t begin = transliteration_data_starts[form];
  return {true, std::string_view(transliteration_data_pool + begin,
                                 transliteration_data_starts[form + 1] - begin)};
}

}  // namespace morva
