#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "charset/code_page_data.h"
#include "charset/code_page_tables.h"

namespace morva {

namespace {

// The data was generated for this table of sets, row by row.
constexpr bool names_match_data() {
  for (int set = 0; set < charset_count; ++set)
    if (std::string_view(charsets[set].code_page) != code_page_data_names[set]) return false;
  return true;
}

static_assert(std::size(code_page_data_names) == charset_count &&
                  std::size(code_page_data_chars) == charset_count &&
                  std::size(code_page_data_pair_starts) == charset_count + 1,
              "the code page data holds another number of sets");
static_assert(names_match_data(), "the code page data was read by other names");

// The pairs of set `set`, sorted by character.
constexpr const CodePagePair* pairs_begin(CharsetId set) {
  return code_page_data_pairs + code_page_data_pair_starts[set];
}
constexpr const CodePagePair* pairs_end(CharsetId set) {
  return code_page_data_pairs + code_page_data_pair_starts[set + 1];
}

// The byte of set `set` that the set's pairs give for `c`, or -1.
constexpr int find_byte(CharsetId set, char32_t c) {
  const CodePagePair* first = pairs_begin(set);
  const CodePagePair* const last = pairs_end(set);
  std::ptrdiff_t count = last - first;
  while (count > 0) {
    const std::ptrdiff_t half = count / 2;
    if (first[half].c < c) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first != last && first->c == c ? first->byte : -1;
}

// Each set's pairs rise strictly by character, and each pair is a byte of the set with its own
// character, never 0x8D of sets 0 to 10.
constexpr bool pairs_are_sorted_bytes_of_their_set() {
  if (code_page_data_pair_starts[0] != 0 ||
      code_page_data_pair_starts[charset_count] != std::size(code_page_data_pairs))
    return false;
  for (CharsetId set = 0; set < charset_count; ++set) {
    if (pairs_end(set) < pairs_begin(set)) return false;
    for (const CodePagePair* p = pairs_begin(set); p != pairs_end(set); ++p) {
      if (p != pairs_begin(set) && p[-1].c >= p->c) return false;
      if (code_page_data_chars[set][p->byte] != p->c) return false;
      if (is_soft_cr(set, p->byte)) return false;
    }
  }
  return true;
}

// Every character of a set has a pair, and of two bytes with one character the lower writes it.
constexpr bool every_character_written_by_its_lowest_byte() {
  for (CharsetId set = 0; set < charset_count; ++set)
    for (int b = 0; b < 256; ++b) {
      const char32_t c = code_page_data_chars[set][b];
      if (c == no_char || is_soft_cr(set, static_cast<unsigned char>(b))) continue;
      const int written = find_byte(set, c);
      if (written < 0 || written > b) return false;
    }
  return true;
}

constexpr bool utf8_has_no_byte_table() {
  for (char32_t c : code_page_data_chars[charset_utf8])
    if (c != no_char) return false;
  return pairs_begin(charset_utf8) == pairs_end(charset_utf8);
}

constexpr bool every_set_writes_nul_as_0() {
  for (CharsetId set = 0; set < charset_count; ++set)
    if (set != charset_utf8 && find_byte(set, 0) != 0) return false;
  return true;
}

static_assert(pairs_are_sorted_bytes_of_their_set(),
              "a pair is out of order or not a byte of its set");
static_assert(every_character_written_by_its_lowest_byte(), "a pair is missing or too high");
static_assert(utf8_has_no_byte_table(), "set 11 has bytes");
static_assert(every_set_writes_nul_as_0(), "a set lacks the NUL character");

// For each set, whether its bytes 0x00 to 0x7F are the ASCII characters; false for set 11, which
// has no byte table.
constexpr std::array<bool, charset_count> make_ascii_rows() {
  std::array<bool, charset_count> rows{};
  for (CharsetId set = 0; set < charset_count; ++set) {
    rows[set] = true;
    for (int b = 0; b < 0x80; ++b)
      if (code_page_data_chars[set][b] != static_cast<char32_t>(b)) rows[set] = false;
  }
  return rows;
}

constexpr std::array<bool, charset_count> ascii_rows = make_ascii_rows();
static_assert(ascii_rows[charset_us_ascii], "the ASCII set is not ASCII");

// The well-formed UTF-8 sequences of two to four bytes, by the range of their first byte: the
// range of the second byte, and the length. Every later byte is 0x80 to 0xBF.
struct LeadRange {
  unsigned char first, last, second_min, second_max, length;
};
constexpr LeadRange lead_ranges[] = {
    //  first  last  second     length
    {0xC2, 0xDF, 0x80, 0xBF, 2},  // U+0080 to U+07FF
    {0xE0, 0xE0, 0xA0, 0xBF, 3},  // U+0800 to U+0FFF, without the overlong forms
    {0xE1, 0xEC, 0x80, 0xBF, 3},  // U+1000 to U+CFFF
    {0xED, 0xED, 0x80, 0x9F, 3},  // U+D000 to U+D7FF, without the surrogates
    {0xEE, 0xEF, 0x80, 0xBF, 3},  // U+E000 to U+FFFF
    {0xF0, 0xF0, 0x90, 0xBF, 4},  // U+10000 to U+3FFFF, without the overlong forms
    {0xF1, 0xF3, 0x80, 0xBF, 4},  // U+40000 to U+FFFFF
    {0xF4, 0xF4, 0x80, 0x8F, 4},  // U+100000 to U+10FFFF, and nothing above
};

constexpr bool lead_ranges_rise_apart() {
  unsigned below = 0xC1;
  for (const LeadRange& r : lead_ranges) {
    if (r.first <= below || r.last < r.first || r.second_min < 0x80 || r.second_max > 0xBF ||
        r.second_max < r.second_min || r.length < 2 || r.length > 4)
      return false;
    below = r.last;
  }
  return below == 0xF4;
}
static_assert(lead_ranges_rise_apart(), "the first-byte ranges overlap or leave their bounds");

// What a byte says as the first of a sequence: the range of the second byte, and the length. A
// byte that starts none (0x80 to 0xC1, 0xF5 to 0xFF) gets a range that no byte is in, so that it
// fails the same test as a wrong second byte.
struct Lead {
  unsigned char second_min, second_max, length;
};

constexpr std::array<Lead, 256> make_leads() {
  std::array<Lead, 256> leads{};
  for (Lead& lead : leads) lead = {0xFF, 0x00, 0};
  for (const LeadRange& r : lead_ranges)
    for (int b = r.first; b <= r.last; ++b) leads[b] = {r.second_min, r.second_max, r.length};
  return leads;
}

constexpr std::array<Lead, 256> leads = make_leads();

// The UTF-8 form of every byte of every single-byte set, derived from the code page data.
constexpr Utf8Forms make_utf8_forms() {
  Utf8Forms forms{};
  for (int set = 0; set < charset_count; ++set)
    for (int b = 0; b < 256; ++b) {
      const char32_t c = code_page_data_chars[set][b];
      Utf8Bytes& f = forms[set][b];
      if (c == no_char) {
        f = {0, {0, 0, 0}};
      } else if (c < 0x80) {
        f = {1, {static_cast<unsigned char>(c), 0, 0}};
      } else if (c < 0x800) {
        f = {2,
             {static_cast<unsigned char>(0xC0 | c >> 6),
              static_cast<unsigned char>(0x80 | (c & 0x3F)), 0}};
      } else {
        f = {3,
             {static_cast<unsigned char>(0xE0 | c >> 12),
              static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)),
              static_cast<unsigned char>(0x80 | (c & 0x3F))}};
      }
    }
  return forms;
}

constexpr bool every_char_below_u10000() {
  for (const auto& chars : code_page_data_chars)
    for (char32_t c : chars)
      if (c != no_char && c >= 0x10000) return false;
  return true;
}
static_assert(every_char_below_u10000(), "a code page holds a character of four UTF-8 bytes");

// The pool of blocks and pages while it is made, with room for more than the sets need. Each
// block has a key of its bytes, so that a new block is held against few others byte by byte.
struct BlockPool {
  static constexpr int block_room = 512;
  static constexpr int page_room = 64;
  std::array<CharBlock, block_room> blocks{};
  std::array<std::uint64_t, block_room> keys{};
  std::array<BlockPage, page_room> pages{};
  std::array<SetBlocks, charset_count> sets{};
  int block_count = 1;  // blocks[0] is the empty block
  int page_count = 1;   // pages[0] holds the empty block alone
};

constexpr std::uint64_t block_key(const CharBlock& b) {
  std::uint64_t key = 0;
  for (unsigned char byte : b) key = key * 0x100000001B3 + byte;
  return key;
}

// The number of `b` in the pool, added where no block is alike; -1 when the pool is full.
constexpr int add_block(BlockPool& pool, const CharBlock& b) {
  const std::uint64_t key = block_key(b);
  for (int k = 0; k < pool.block_count; ++k)
    if (pool.keys[k] == key && pool.blocks[k] == b) return k;
  if (pool.block_count == BlockPool::block_room) return -1;
  pool.blocks[pool.block_count] = b;
  pool.keys[pool.block_count] = key;
  return pool.block_count++;
}

constexpr int add_page(BlockPool& pool, const BlockPage& page) {
  for (int k = 0; k < pool.page_count; ++k)
    if (pool.pages[k] == page) return k;
  if (pool.page_count == BlockPool::page_room) return -1;
  pool.pages[pool.page_count] = page;
  return pool.page_count++;
}

// Every set's pairs laid out in blocks of 64 characters, and those from U+0800 on in pages of
// 4096; a page that the set has no character in is the empty page. A pool too small for them
// has a count of -1.
constexpr BlockPool make_block_pool() {
  BlockPool pool;
  for (CharsetId set = 0; set < charset_count; ++set) {
    SetBlocks& s = pool.sets[set];
    BlockPage page{};  // the page being filled: the pairs rise, so each page comes once
    const CodePagePair* p = pairs_begin(set);
    while (p != pairs_end(set) && p->c < 0x10000) {
      // The pairs rise by character: those of one block stand together.
      const char32_t first = p->c >> 6;
      CharBlock block{};
      for (; p != pairs_end(set) && p->c >> 6 == first; ++p)
        if (p->c != 0) block[p->c & 0x3F] = p->byte;
      const int k = add_block(pool, block);
      if (k < 0) {
        pool.block_count = -1;
        return pool;
      }
      if (first < 32) {
        s.low[first] = static_cast<std::uint16_t>(k);
        continue;
      }
      page[first & 0x3F] = static_cast<std::uint16_t>(k);
      const int page_number = static_cast<int>(first >> 6);
      const bool page_ends =
          p == pairs_end(set) || p->c >= 0x10000 || static_cast<int>(p->c >> 12) != page_number;
      if (!page_ends) continue;
      const int number = add_page(pool, page);
      if (number < 0) {
        pool.page_count = -1;
        return pool;
      }
      s.pages[page_number] = static_cast<std::uint16_t>(number);
      page = BlockPage{};
    }
  }
  return pool;
}

constexpr BlockPool block_pool = make_block_pool();
static_assert(block_pool.block_count > 0 && block_pool.page_count > 0,
              "the pool of blocks has too little room for the sets");

constexpr std::array<CharBlock, block_pool.block_count> char_blocks = [] {
  std::array<CharBlock, block_pool.block_count> blocks{};
  for (int k = 0; k < block_pool.block_count; ++k) blocks[k] = block_pool.blocks[k];
  return blocks;
}();
constexpr std::array<BlockPage, block_pool.page_count> block_pages = [] {
  std::array<BlockPage, block_pool.page_count> pages{};
  for (int k = 0; k < block_pool.page_count; ++k) pages[k] = block_pool.pages[k];
  return pages;
}();
constexpr std::array<SetBlocks, charset_count> set_blocks = block_pool.sets;

constexpr CharByteTables byte_tables{char_blocks.data(), block_pages.data(), set_blocks.data()};

// The empty block is empty and the first page holds it alone.
constexpr bool empty_block_and_page() {
  for (unsigned char b : char_blocks[0])
    if (b != 0) return false;
  for (std::uint16_t k : block_pages[0])
    if (k != 0) return false;
  return true;
}

// Byte 0 writes U+0000 alone, so that 0 in a block means that the set lacks the character.
constexpr bool only_nul_is_written_as_0() {
  for (const CodePagePair& p : code_page_data_pairs)
    if (p.byte == 0 && p.c != 0) return false;
  return true;
}

// The blocks of each set give the byte of each of its pairs and hold no other: as many bytes of
// them are not 0 as the set has pairs but the one of U+0000.
constexpr bool blocks_agree_with_the_pairs() {
  for (CharsetId set = 0; set < charset_count; ++set) {
    int pairs = 0;
    for (const CodePagePair* p = pairs_begin(set); p != pairs_end(set); ++p) {
      if (p->c == 0) continue;
      if (block_byte(byte_tables, set, p->c) != p->byte) return false;
      ++pairs;
    }
    int written = 0;
    const SetBlocks& s = set_blocks[set];
    for (std::uint16_t k : s.low)
      for (unsigned char b : char_blocks[k]) written += b != 0;
    for (std::uint16_t page : s.pages)
      for (std::uint16_t k : block_pages[page])
        if (k != 0)
          for (unsigned char b : char_blocks[k]) written += b != 0;
    if (written != pairs) return false;
  }
  return true;
}

// Page entries below U+0800 are the empty block: those characters are found through `low`.
constexpr bool pages_leave_the_low_blocks_out() {
  for (const SetBlocks& s : set_blocks)
    for (int k = 0; k < 32; ++k)
      if (block_pages[s.pages[0]][k] != 0) return false;
  return true;
}

static_assert(empty_block_and_page(), "the empty block or page holds something");
static_assert(only_nul_is_written_as_0(), "byte 0 writes a character other than U+0000");
static_assert(blocks_agree_with_the_pairs(), "the blocks of a set differ from its pairs");
static_assert(pages_leave_the_low_blocks_out(), "a page holds a block below U+0800");

// The sets whose bytes 0x00 to 0x7F are not ASCII are sets of seven bits: they define no byte
// above, so that the columns of their forms need only their low half.
constexpr bool sets_not_ascii_have_seven_bits() {
  for (CharsetId set = 0; set < charset_count; ++set) {
    if (ascii_rows[set]) continue;
    for (int b = 0x80; b < 0x100; ++b)
      if (code_page_data_chars[set][b] != no_char) return false;
  }
  return true;
}
static_assert(sets_not_ascii_have_seven_bits(),
              "a set that is not ASCII below 0x80 has bytes above");

constexpr Utf8Forms utf8_forms = make_utf8_forms();

constexpr std::array<Utf8FormColumns, charset_count> make_utf8_form_columns() {
  std::array<Utf8FormColumns, charset_count> columns{};
  for (CharsetId set = 0; set < charset_count; ++set) {
    Utf8FormColumns& c = columns[set];
    c.high = ascii_rows[set];
    for (int k = 0; k < 128; ++k) {
      const Utf8Bytes& form = utf8_forms[set][c.high ? 0x80 + k : k];
      c.first[k] = form.length == 0 ? 0xFF : form.bytes[0];
      c.second[k] = form.length >= 2 ? form.bytes[1] : 0;
      c.third[k] = form.length == 3 ? form.bytes[2] : 0;
    }
  }
  return columns;
}

constexpr std::array<LowByteBits, charset_count> make_unlike_ascii_bytes() {
  std::array<LowByteBits, charset_count> bits{};
  for (CharsetId set = 0; set < charset_count; ++set)
    for (int b = 0; b < 0x80; ++b)
      if (code_page_data_chars[set][b] != static_cast<char32_t>(b) || find_byte(set, b) != b)
        bits[set][b / 8] |= static_cast<unsigned char>(1 << b % 8);
  return bits;
}

}  // namespace

constexpr Utf8Forms code_page_utf8_forms = utf8_forms;
constexpr CharByteTables char_byte_tables = byte_tables;
constexpr std::array<Utf8FormColumns, charset_count> utf8_form_columns = make_utf8_form_columns();
constexpr std::array<LowByteBits, charset_count> unlike_ascii_bytes = make_unlike_ascii_bytes();

char32_t code_page_char(CharsetId set, unsigned char b) {
  return code_page_data_chars[set][b];
}

int code_page_byte(CharsetId set, char32_t c) {
  if (c >= 0x10000) return -1;
  const unsigned char b = block_byte(byte_tables, set, c);
  if (b != 0) return b;
  return c == 0 && set != charset_utf8 ? 0 : -1;
}

bool ascii_compatible(CharsetId set) {
  return set == charset_utf8 || ascii_rows[set];
}

Decoded decode_utf8(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  const Lead lead = leads[b0];
  // A byte that starts no sequence, or a second byte that is missing or out of its range: the
  // first byte alone is the broken part.
  if (end - p < 2 || p[1] < lead.second_min || p[1] > lead.second_max) return {no_char, 1};
  // The first byte of a sequence of n bytes carries 7 - n bits of the value, each later one 6.
  char32_t c = static_cast<char32_t>(b0 & (0x7F >> lead.length)) << 6 | (p[1] & 0x3F);
  if (lead.length == 2) return {c, 2};
  if (end - p < 3 || (p[2] & 0xC0) != 0x80) return {no_char, 2};
  c = c << 6 | (p[2] & 0x3F);
  if (lead.length == 3) return {c, 3};
  if (end - p < 4 || (p[3] & 0xC0) != 0x80) return {no_char, 3};
  return {c << 6 | (p[3] & 0x3F), 4};
}

int encode_utf8(char32_t c, unsigned char* out) {
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | c >> 6);
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | c >> 12);
    out[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | c >> 18);
  out[1] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace morva
