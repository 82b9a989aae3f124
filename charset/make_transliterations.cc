// Writes charset/transliteration_data.h, the transliterations that charset/transliteration.cc
// looks up: for every character below U+20000, what ICU's transform of transliteration_rules
// makes of that character alone, where that is not the character itself; box drawing by the
// words of its names, block elements as "#" and the euro sign as "EUR". The header is committed,
// so that morva never depends on ICU; a test runs this generator where ICU is present and
// compares.
// Usage: make_transliterations OUTPUT_HEADER
//
// The header is always written whole: the text is made in memory first, then written by
// write_generated_file, so that a failed run leaves no half header behind.
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "charset/generated_file.h"

namespace morva {
namespace {

constexpr const char* transliteration_rules = "Russian-Latin/BGN; Any-Latin; Latin-ASCII";

// The characters covered: the Basic Multilingual Plane and the Supplementary Multilingual Plane.
// Above them ICU transliterates only the ideographs of planes 2 and 3, whose readings would
// double the table.
constexpr char32_t covered_limit = 0x20000;

constexpr int block_size = 64;
constexpr int page_blocks = 64;
constexpr int page_size = block_size * page_blocks;
constexpr int page_count = covered_limit / page_size;

// The most bytes that a transliteration may take: the text conversion keeps that much room.
constexpr std::size_t longest_allowed = 24;

using Block = std::array<std::uint16_t, block_size>;
using Page = std::array<std::uint16_t, page_blocks>;

// The words of `c`'s Unicode name, as ICU reports it.
std::vector<std::string> name_words(char32_t c) {
  char name[256];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, name, sizeof name, &status);
  std::vector<std::string> words;
  if (U_FAILURE(status)) return words;
  std::string word;
  for (int32_t i = 0; i <= length; ++i) {
    if (i == length || name[i] == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += name[i];
    }
  }
  return words;
}

// A box drawing character (U+2500 to U+257F) by the whole words of its name: "-" for a line
// across (HORIZONTAL, LEFT or RIGHT and none of VERTICAL, UP and DOWN), "|" for a line down, "+"
// for every other.
std::string box_drawing_form(char32_t c) {
  bool across = false;
  bool down = false;
  for (const std::string& w : name_words(c)) {
    across = across || w == "HORIZONTAL" || w == "LEFT" || w == "RIGHT";
    down = down || w == "VERTICAL" || w == "UP" || w == "DOWN";
  }
  return across && !down ? "-" : down && !across ? "|" : "+";
}

bool is_scalar_value(char32_t c) {
  return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// The transliteration of `c` in UTF-8, and whether it has one.
struct Form {
  bool found;
  std::string utf8;
};

Form form_of(icu::Transliterator& t, char32_t c) {
  if (c >= 0x2500 && c <= 0x257F) return {true, box_drawing_form(c)};
  if (c >= 0x2580 && c <= 0x259F) return {true, "#"};
  if (c == 0x20AC) return {true, "EUR"};
  const icu::UnicodeString alone(static_cast<UChar32>(c));
  icu::UnicodeString result = alone;
  t.transliterate(result);
  if (result == alone) return {false, {}};
  Form form{true, {}};
  result.toUTF8String(form.utf8);
  return form;
}

// A transliteration that the conversion may write: no control character, which could end a
// line or start a kludge, and not too long.
bool writable(const std::string& utf8) {
  for (unsigned char b : utf8)
    if (b < 0x20 || b == 0x7F) return false;
  return utf8.size() <= longest_allowed;
}

// Every transliteration once, numbered from 1 in the order of their first characters, and the
// number of each character's (0 for none).
struct Table {
  std::vector<std::string> forms = {""};  // number 0, none
  std::vector<std::uint16_t> numbers = std::vector<std::uint16_t>(covered_limit, 0);
  std::size_t longest = 0;
};

bool make_table(icu::Transliterator& t, Table& table) {
  std::map<std::string, std::uint16_t> known;
  for (char32_t c = 0; c < covered_limit; ++c) {
    if (!is_scalar_value(c)) continue;
    const Form form = form_of(t, c);
    if (!form.found) continue;
    if (!writable(form.utf8)) {
      std::fprintf(stderr,
                   "make_transliterations: U+%04X gives %zu bytes, or a control character: "
                   "no form for a text\n",
                   static_cast<unsigned>(c), form.utf8.size());
      return false;
    }
    auto [at, added] = known.try_emplace(form.utf8, static_cast<std::uint16_t>(table.forms.size()));
    if (added) {
      if (table.forms.size() == 0xFFFF) {
        std::fprintf(stderr, "make_transliterations: more forms than 16 bits number\n");
        return false;
      }
      table.forms.push_back(form.utf8);
    }
    table.numbers[c] = at->second;
    table.longest = std::max(table.longest, form.utf8.size());
  }
  return true;
}

// Whether the pool of every form is short enough for 16-bit places.
bool pool_fits(const Table& table) {
  std::size_t size = 0;
  for (const std::string& form : table.forms) size += form.size();
  if (size <= 0xFFFF) return true;
  std::fprintf(stderr, "make_transliterations: the forms take %zu bytes, more than 16 bits place\n",
               size);
  return false;
}

// The forms one after another as C++ string literals of up to 90 characters a line: printable
// ASCII as it is (a question mark escaped, so that no two make a trigraph), every other byte in
// octal, which no digit after it can lengthen.
std::string pool_literal(const std::vector<std::string>& forms) {
  std::string text = "    \"";
  std::size_t line = 0;
  for (const std::string& form : forms) {
    for (unsigned char b : form) {
      std::string piece;
      if (b == '"' || b == '\\' || b == '?') {
        piece = {'\\', static_cast<char>(b)};
      } else if (b >= 0x20 && b < 0x7F) {
        piece = {static_cast<char>(b)};
      } else {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", b);
        piece = octal;
      }
      if (line + piece.size() > 90) {
        text += "\"\n    \"";
        line = 0;
      }
      text += piece;
      line += piece.size();
    }
  }
  return text + "\"";
}

// `values` in lines of `per_line`, each line indented and ending in a comma.
template <typename Values>
std::string number_lines(const Values& values, std::size_t per_line) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += i % per_line == 0 ? "       " : "";
    text += ' ';
    text += std::to_string(values[i]);
    text += ',';
    if (i % per_line == per_line - 1 || i + 1 == values.size()) text += '\n';
  }
  return text;
}

std::string hex(unsigned value) {
  char field[16];
  std::snprintf(field, sizeof field, "%04X", value);
  return field;
}

std::string header_text(const Table& table) {
  // The blocks of 64 characters, each once, block 0 empty; the pages of 64 blocks likewise.
  std::vector<Block> blocks = {Block{}};
  std::vector<char32_t> block_firsts = {0};
  std::map<Block, std::uint16_t> known_blocks = {{Block{}, 0}};
  std::vector<Page> pages = {Page{}};
  std::map<Page, std::uint8_t> known_pages = {{Page{}, 0}};
  std::array<std::uint8_t, page_count> page_of{};
  for (int p = 0; p < page_count; ++p) {
    Page page{};
    for (int k = 0; k < page_blocks; ++k) {
      const char32_t first = static_cast<char32_t>(p * page_size + k * block_size);
      Block block;
      for (int i = 0; i < block_size; ++i) block[i] = table.numbers[first + i];
      auto [at, added] = known_blocks.try_emplace(block, static_cast<std::uint16_t>(blocks.size()));
      if (added) {
        blocks.push_back(block);
        block_firsts.push_back(first);
      }
      page[k] = at->second;
    }
    auto [at, added] = known_pages.try_emplace(page, static_cast<std::uint8_t>(pages.size()));
    if (added) pages.push_back(page);
    page_of[p] = at->second;
  }

  std::vector<std::size_t> starts = {0};
  for (const std::string& form : table.forms) starts.push_back(starts.back() + form.size());

  std::string text =
      "// Generated by charset/make_transliterations.cc from ICU " U_ICU_VERSION
      ": do not edit.\n"
      "// The transliterations of the characters below U+20000, for charset/transliteration.cc\n"
      "// alone.\n"
      "#pragma once\n"
      "// clang-format off\n"
      "#include <cstddef>\n"
      "#include <cstdint>\n"
      "\n"
      "namespace morva {\n"
      "\n"
      "// The ICU transform that the forms are made with, a character alone at a time; box\n"
      "// drawing, block elements and the euro sign have forms of their own.\n"
      "inline constexpr const char* transliteration_data_rules = \"";
  text += transliteration_rules;
  text +=
      "\";\n"
      "\n"
      "// The characters that the table covers: those below this one.\n"
      "inline constexpr char32_t transliteration_data_limit = 0x" +
      hex(covered_limit) +
      ";\n"
      "\n"
      "// The bytes of the longest form.\n"
      "inline constexpr std::size_t transliteration_data_longest = " +
      std::to_string(table.longest) +
      ";\n"
      "\n"
      "// Every form once, in UTF-8, one after the other in the order of their numbers.\n"
      "inline constexpr char transliteration_data_pool[] =\n" +
      pool_literal(table.forms) +
      ";\n"
      "\n"
      "// Where each form begins in the pool: form k is the bytes from\n"
      "// transliteration_data_starts[k] up to transliteration_data_starts[k + 1]. Form 0 stands\n"
      "// for none.\n"
      "inline constexpr std::uint16_t transliteration_data_starts[" +
      std::to_string(starts.size()) + "] = {\n" + number_lines(starts, 16) +
      "};\n"
      "\n"
      "// The numbers of the forms of 64 characters in a row, 0 for none; block 0 is empty.\n"
      "inline constexpr std::uint16_t transliteration_data_blocks[" +
      std::to_string(blocks.size()) + "][64] = {\n";
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    text += "    {  // " + std::to_string(b) + (b == 0 ? "" : ": U+" + hex(block_firsts[b])) + "\n";
    text += number_lines(blocks[b], 16);
    text += "    },\n";
  }
  text +=
      "};\n"
      "\n"
      "// The blocks of 4096 characters in a row (U+n000 to U+nFFF), by bits 6 to 11 of a\n"
      "// character; page 0 is empty blocks alone.\n"
      "inline constexpr std::uint16_t transliteration_data_pages[" +
      std::to_string(pages.size()) + "][64] = {\n";
  for (std::size_t p = 0; p < pages.size(); ++p) {
    text += "    {  // " + std::to_string(p) + "\n";
    text += number_lines(pages[p], 16);
    text += "    },\n";
  }
  text +=
      "};\n"
      "\n"
      "// The page of each 4096 characters below transliteration_data_limit, by bits 12 to 16.\n"
      "inline constexpr std::uint8_t transliteration_data_page_of[" +
      std::to_string(page_count) + "] = {\n" + number_lines(page_of, 16) +
      "};\n"
      "\n"
      "}  // namespace morva\n";
  return text;
}

int run(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_transliterations OUTPUT_HEADER\n");
    return 2;
  }
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::Transliterator> t(
      icu::Transliterator::createInstance(transliteration_rules, UTRANS_FORWARD, status));
  if (U_FAILURE(status) || t == nullptr) {
    std::fprintf(stderr, "make_transliterations: ICU lacks the transform %s: %s\n",
                 transliteration_rules, u_errorName(status));
    return 1;
  }
  Table table;
  if (!make_table(*t, table) || !pool_fits(table)) {
    std::fprintf(stderr, "make_transliterations: %s not written\n", argv[1]);
    return 1;
  }
  return write_generated_file("make_transliterations", argv[1], header_text(table)) ? 0 : 1;
}

}  // namespace
}  // namespace morva

int main(int argc, char** argv) {
  return morva::run(argc, argv);
}
