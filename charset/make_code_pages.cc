// Writes charset/code_page_data.h, the code page data that charset/code_pages.cc is built from:
// the character of every byte of each single-byte set of charset/sets.h, and the inverse, as this
// machine's iconv has them. The header is committed, so that morva never depends on the iconv of
// the machine that builds it; a test runs this generator where iconv is present and compares.
// Usage: make_code_pages OUTPUT_HEADER
//
// The header is always written whole: the text is made in memory first, then written by
// write_generated_file, so that a failed run leaves no half header behind.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "charset/generated_file.h"
#include "charset/sets.h"

namespace morva {
namespace {

// Sets 0 to 10 never write a character as 0x8D, the soft carriage return of their texts.
constexpr unsigned char soft_cr = 0x8D;
constexpr char32_t no_char = 0xFFFFFFFF;

using CodePage = std::array<char32_t, 256>;

struct Pair {
  char32_t c;
  unsigned char byte;
};

// An iconv descriptor from one code page to UTF-32LE, closed with its owner.
class Decoder {
 public:
  explicit Decoder(const char* from) : cd_(iconv_open("UTF-32LE", from)) {}
  ~Decoder() {
    if (is_open()) iconv_close(cd_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  bool is_open() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the one byte `b` alone. Gives the number of UTF-32LE bytes written to `out` (16
  // bytes), or -1 with errno set where iconv fails.
  int convert(unsigned char b, unsigned char* out) {
    char in[1] = {static_cast<char>(b)};
    char* in_p = in;
    char* out_p = reinterpret_cast<char*>(out);
    std::size_t in_left = 1;
    std::size_t out_left = 16;
    // Each byte starts from the initial state, as it would at the start of a text.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) return -1;
    if (in_left != 0) {
      errno = EINVAL;
      return -1;
    }
    return static_cast<int>(16 - out_left);
  }

 private:
  iconv_t cd_;
};

bool is_scalar_value(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Reads the 256 bytes of code page `name` (set `set`) into `page`. Gives false, after a message
// on stderr, where iconv lacks the code page or gives something no single-byte set can mean.
bool read_code_page(int set, const char* name, CodePage& page) {
  Decoder decoder(name);
  if (!decoder.is_open()) {
    const int err = errno;
    std::fprintf(stderr, "make_code_pages: iconv lacks code page %s (set %d), or UTF-32LE: %s\n",
                 name, set, std::strerror(err));
    return false;
  }
  for (int b = 0; b < 256; ++b) {
    unsigned char out[16];
    const int length = decoder.convert(static_cast<unsigned char>(b), out);
    if (length < 0) {
      const int err = errno;
      // A byte iconv rejects, or one it takes for the start of a longer sequence, is undefined.
      if (err == EILSEQ || err == EINVAL) {
        page[b] = no_char;
        continue;
      }
      std::fprintf(stderr, "make_code_pages: iconv fails on byte 0x%02X of %s (set %d): %s\n", b,
                   name, set, std::strerror(err));
      return false;
    }
    if (length != 4) {
      std::fprintf(stderr,
                   "make_code_pages: byte 0x%02X of %s (set %d) gives %d characters, not one\n", b,
                   name, set, length / 4);
      return false;
    }
    const char32_t c = static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
                       static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
    if (!is_scalar_value(c)) {
      std::fprintf(stderr, "make_code_pages: byte 0x%02X of %s (set %d) gives 0x%X, no character\n",
                   b, name, set, static_cast<unsigned>(c));
      return false;
    }
    page[b] = c;
  }
  return true;
}

// The characters of set `set` with the bytes that write them, sorted by character. Where two
// bytes give one character the lower one writes it, and a note on stderr names both.
std::vector<Pair> inverse_of(int set, const CodePage& page) {
  std::vector<Pair> pairs;
  for (int b = 0; b < 256; ++b) {
    if (page[b] == no_char) continue;
    if (set < table_set_count && b == soft_cr) continue;
    pairs.push_back({page[b], static_cast<unsigned char>(b)});
  }
  // Stable, so that of two pairs with one character the lower byte comes first.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& x, const Pair& y) { return x.c < y.c; });
  std::vector<Pair> kept;
  for (const Pair& p : pairs) {
    if (!kept.empty() && kept.back().c == p.c) {
      std::fprintf(stderr,
                   "make_code_pages: note: bytes 0x%02X and 0x%02X of %s (set %d) both give "
                   "U+%04X; 0x%02X writes it\n",
                   kept.back().byte, p.byte, charsets[set].code_page, set,
                   static_cast<unsigned>(p.c), kept.back().byte);
      continue;
    }
    kept.push_back(p);
  }
  return kept;
}

// `value` in hexadecimal with at least `digits` digits, as a C++ literal.
std::string hex(unsigned value, int digits) {
  char field[16];
  std::snprintf(field, sizeof field, "0x%0*X", digits, value);
  return field;
}

std::string header_text(const std::array<CodePage, charset_count>& pages,
                        const std::array<std::vector<Pair>, charset_count>& inverses) {
  const std::string sets = std::to_string(charset_count);
  std::string text =
      "// Generated by charset/make_code_pages.cc from iconv: do not edit.\n"
      "// The code pages of the single-byte sets, for charset/code_pages.cc alone.\n"
      "#pragma once\n"
      "// clang-format off\n"
      "#include <cstdint>\n"
      "\n"
      "namespace morva {\n"
      "\n"
      "// The iconv name that each set's row was read with.\n"
      "inline constexpr const char* code_page_data_names[" +
      sets + "] = {\n";
  for (int set = 0; set < charset_count; ++set) {
    const std::string name = charsets[set].code_page;
    text += "    \"" + name + "\"," + std::string(20 - name.size(), ' ') + "// " +
            std::to_string(set) + "\n";
  }
  text +=
      "};\n"
      "\n"
      "// The character of each byte, one row per set; 0xFFFFFFFF where iconv rejects the byte,\n"
      "// and all through the row of set 11 (UTF-8), which is no single-byte set.\n"
      "inline constexpr char32_t code_page_data_chars[" +
      sets + "][256] = {\n";
  for (int set = 0; set < charset_count; ++set) {
    text += "    {\n        // " + std::to_string(set) + " " + charsets[set].code_page + "\n";
    for (int row = 0; row < 256; row += 8) {
      text += "       ";
      for (int b = row; b < row + 8; ++b) {
        // Appended piece by piece: g++ 12 takes `" " + std::string` for an overlapping copy.
        text += ' ';
        text += hex(pages[set][b], 4);
        text += ',';
      }
      text += "  // " + hex(row, 2) + "\n";
    }
    text += "    },\n";
  }

  std::size_t total = 0;
  for (const std::vector<Pair>& pairs : inverses) total += pairs.size();
  text +=
      "};\n"
      "\n"
      "// A character and the byte that writes it.\n"
      "struct CodePagePair {\n"
      "  char32_t c;\n"
      "  unsigned char byte;\n"
      "};\n"
      "\n"
      "// Each set's characters with the bytes that write them, sorted by character, one set\n"
      "// after the other. Where two bytes give one character the lower one writes it; byte\n"
      "// 0x8D of sets 0 to 10 writes nothing.\n"
      "inline constexpr CodePagePair code_page_data_pairs[" +
      std::to_string(total) + "] = {\n";
  std::array<std::size_t, charset_count + 1> starts{};
  for (int set = 0; set < charset_count; ++set) {
    starts[set + 1] = starts[set] + inverses[set].size();
    text += "    // " + std::to_string(set) + " " + charsets[set].code_page + "\n";
    const std::vector<Pair>& pairs = inverses[set];
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i % 6 == 0) text += "   ";
      text += " {" + hex(pairs[i].c, 4) + ", " + hex(pairs[i].byte, 2) + "},";
      if (i % 6 == 5 || i + 1 == pairs.size()) text += "\n";
    }
  }
  text +=
      "};\n"
      "\n"
      "// Where each set's pairs begin in code_page_data_pairs: set s has the entries from\n"
      "// code_page_data_pair_starts[s] up to code_page_data_pair_starts[s + 1].\n"
      "inline constexpr std::uint16_t code_page_data_pair_starts[" +
      std::to_string(charset_count + 1) + "] = {\n   ";
  for (int set = 0; set <= charset_count; ++set) {
    if (set != 0 && set % 13 == 0) text += "\n   ";
    text += ' ';
    text += std::to_string(starts[set]);
    text += ',';
  }
  text += "\n};\n\n}  // namespace morva\n";
  return text;
}

int run(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_code_pages OUTPUT_HEADER\n");
    return 2;
  }
  std::array<CodePage, charset_count> pages;
  std::array<std::vector<Pair>, charset_count> inverses;
  bool complete = true;
  for (int set = 0; set < charset_count; ++set) {
    pages[set].fill(no_char);
    if (set == charset_utf8) continue;
    // Every set is read, so that one run names every code page this iconv lacks.
    if (!read_code_page(set, charsets[set].code_page, pages[set])) {
      complete = false;
      continue;
    }
    inverses[set] = inverse_of(set, pages[set]);
  }
  if (!complete) {
    std::fprintf(stderr, "make_code_pages: %s not written\n", argv[1]);
    return 1;
  }
  return write_generated_file("make_code_pages", argv[1], header_text(pages, inverses)) ? 0 : 1;
}

}  // namespace
}  // namespace morva

int main(int argc, char** argv) {
  return morva::run(argc, argv);
}
