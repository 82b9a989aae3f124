#include "charset/transliteration.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charset/code_pages.h"
#include "charset/unicode_text.h"
#include "support/runner.h"
#include "support/scratch.h"

#if defined(MORVA_HAVE_ICU)
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#endif

namespace morva {
namespace {

using namespace std::string_view_literals;

constexpr StopBytes no_stops{0, {0, 0, 0, 0}, {}};

bool is_scalar_value(char32_t c) {
  return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// The committed table is what the generator writes from this machine's ICU today.
TEST(TransliterationData, IsWhatTheGeneratorWritesFromIcu) {
#if defined(MAKE_TRANSLITERATIONS)
  test_support::Scratch scratch;
  const std::string generated = scratch.path("transliteration_data.h");
  const test_support::RunResult r = test_support::run_program(MAKE_TRANSLITERATIONS, {generated});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string committed =
      test_support::read_file(MORVA_SOURCE_DIR "/charset/transliteration_data.h");
  ASSERT_FALSE(committed.empty());
  EXPECT_EQ(test_support::first_difference(committed, test_support::read_file(generated)), "")
      << "charset/transliteration_data.h is not what make_transliterations writes: regenerate it "
         "with `cmake --build BUILD --target transliteration_data`";
#else
  GTEST_SKIP() << "ICU's headers or libraries were missing when the tests were built";
#endif
}

struct FormCase {
  char32_t c;
  std::optional<std::string_view> form;  // none: no transliteration
};

// The forms that ICU gives and those of box drawing by the words of their names: UPPER is no
// UP, so a diagonal from upper right to lower left runs across.
const FormCase form_cases[] = {
    {U'\u0436', "zh"sv},
    {U'\u0429', "SHCH"sv},
    {U'\u0449', "shch"sv},
    {U'\u2116', "No"sv},
    {U'\u00AB', "<<"sv},
    {U'\u2026', "..."sv},
    {U'\u03B1', "a"sv},
    {U'\u00E4', "a"sv},
    {U'\u20AC', "EUR"sv},
    {U'\u2500', "-"sv},
    {U'\u2502', "|"sv},
    {U'\u253C', "+"sv},
    {U'\u2550', "-"sv},
    {U'\u2551', "|"sv},
    {U'\u2574', "-"sv},
    {U'\u2575', "|"sv},
    {U'\u257C', "-"sv},
    {U'\u257D', "|"sv},
    {U'\u256D', "+"sv},
    {U'\u2571', "-"sv},
    {U'\u2573', "+"sv},
    {U'\u2504', "-"sv},
    {U'\u250C', "+"sv},
    {U'\u2580', "#"sv},
    {U'\u2591', "#"sv},
    {U'\u259F', "#"sv},
    {U'\u25A0', std::nullopt},
    {U'\u094D', ""sv},
    {U'\u04D9', "\u0259"sv},
    {U'\u0259', std::nullopt},
    {U'\u2122', std::nullopt},
    {U'A', std::nullopt},
    {0, std::nullopt},
    {U'\u4E00', "yi"sv},
    {U'\U0001EE00', "a"sv},
    {U'\U0001F600', std::nullopt},
    {U'\U00020000', std::nullopt},
    {U'\U0010FFFF', std::nullopt},
    {0x110000, std::nullopt},
    {no_char, std::nullopt},
};

TEST(TransliterationOf, KnownCharacters) {
  for (const FormCase& c : form_cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned(c.c));
    const Transliteration t = transliteration_of(c.c);
    ASSERT_EQ(t.found, c.form.has_value());
    if (t.found) {
      EXPECT_EQ(t.utf8, *c.form);
    }
  }
}

// Every form is whole UTF-8 of at most transliteration_max_length bytes, without a control
// character; none is the character itself.
TEST(TransliterationOf, EveryFormIsPlainText) {
  for (char32_t c = 0; c < transliteration_limit; ++c) {
    if (!is_scalar_value(c)) continue;
    const Transliteration t = transliteration_of(c);
    if (!t.found) continue;
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned(c));
    ASSERT_LE(t.utf8.size(), transliteration_max_length);
    const auto* p = reinterpret_cast<const unsigned char*>(t.utf8.data());
    const unsigned char* const end = p + t.utf8.size();
    std::vector<char32_t> chars;
    while (p < end) {
      const Decoded d = decode_utf8(p, end);
      ASSERT_NE(d.c, no_char);
      ASSERT_TRUE(d.c >= 0x20 && d.c != 0x7F && (d.c < 0x80 || d.c > 0x9F));
      chars.push_back(d.c);
      p += d.length;
    }
    ASSERT_FALSE(chars.size() == 1 && chars[0] == c);
  }
  for (char32_t c = transliteration_limit; c <= 0x10FFFF; ++c)
    ASSERT_FALSE(transliteration_of(c).found) << std::hex << unsigned(c);
}

#if defined(MORVA_HAVE_ICU)

// What the transliteration of a character should be, by ICU and the words of Unicode names as
// ICU has them, made here afresh.
class IcuForms {
 public:
  IcuForms() {
    UErrorCode status = U_ZERO_ERROR;
    t_.reset(icu::Transliterator::createInstance("Russian-Latin/BGN; Any-Latin; Latin-ASCII",
                                                 UTRANS_FORWARD, status));
    if (U_FAILURE(status)) t_.reset();
  }

  bool ready() const { return t_ != nullptr; }

  std::optional<std::string> of(char32_t c) const {
    if (c >= 0x2500 && c <= 0x257F) return box_drawing(c);
    if (c >= 0x2580 && c <= 0x259F) return "#";
    if (c == 0x20AC) return "EUR";
    const icu::UnicodeString alone(static_cast<UChar32>(c));
    icu::UnicodeString result = alone;
    t_->transliterate(result);
    if (result == alone) return std::nullopt;
    std::string utf8;
    result.toUTF8String(utf8);
    return utf8;
  }

 private:
  static std::string box_drawing(char32_t c) {
    char name[128];
    UErrorCode status = U_ZERO_ERROR;
    u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, name, sizeof name, &status);
    const std::string words = " " + std::string(name) + " ";
    const auto has = [&words](const char* word) {
      return words.find(" " + std::string(word) + " ") != std::string::npos;
    };
    const bool across = has("HORIZONTAL") || has("LEFT") || has("RIGHT");
    const bool down = has("VERTICAL") || has("UP") || has("DOWN");
    return across && !down ? "-" : down && !across ? "|" : "+";
  }

  std::unique_ptr<icu::Transliterator> t_;
};

std::string utf8_of(char32_t c) {
  unsigned char bytes[utf8_max_length];
  return std::string(reinterpret_cast<const char*>(bytes),
                     static_cast<std::size_t>(encode_utf8(c, bytes)));
}

// `form` (UTF-8) written in `to` a character at a time, or nothing where `to` lacks one of them.
std::optional<std::string> written_in(const std::string& form, CharsetId to) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(form.data());
  const unsigned char* const end = p + form.size();
  while (p < end) {
    const Decoded d = decode_utf8(p, end);
    unsigned char bytes[char_max_length];
    const int n = write_char(d.c, to, bytes);
    if (n < 0) return std::nullopt;
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    p += d.length;
  }
  return out;
}

// Checks the conversion of `in`, one character `c` of `source`, into every target: where the
// target lacks `c`, its transliteration by ICU, where the target can write that, else lacking.
void expect_as_icu(const std::string& in, CharsetId source, char32_t c,
                   const std::optional<std::string>& form) {
  for (CharsetId to = charset_ascii_forms; to < charset_count; ++to) {
    unsigned char own[char_max_length];
    const int own_length = write_char(c, to, own);
    std::optional<std::string> want;
    if (own_length >= 0)
      want.emplace(reinterpret_cast<const char*>(own), static_cast<std::size_t>(own_length));
    else if (form)
      want = written_in(*form, to);
    unsigned char out[64];
    UnicodeFaults faults;
    const UnicodeRun run = convert_unicode_run(reinterpret_cast<const unsigned char*>(in.data()),
                                               in.size(), out, sizeof out, source, to, no_stops,
                                               false, true, faults, RunKernel::plain);
    const std::string got(reinterpret_cast<const char*>(out), run.written);
    if (run.taken != in.size() || faults.undefined || faults.lacking != !want.has_value() ||
        got != want.value_or("")) {
      ADD_FAILURE() << "set " << source << ", U+" << std::hex << unsigned(c) << std::dec << " into "
                    << to << ": got \"" << got << "\", lacking " << faults.lacking << "; want "
                    << (want ? "\"" + *want + "\"" : "lacking");
      return;
    }
  }
}

#endif

// With transliteration, every character of the sets beyond the eleven, UTF-8's of every plane
// that the table covers, converted alone into each target: what ICU makes of it where the
// target lacks it and can write that, else lacking.
TEST(Transliteration, EveryCharacterOfTheSetsBeyondTheElevenAsIcuHasIt) {
#if defined(MORVA_HAVE_ICU)
  const IcuForms icu_forms;
  ASSERT_TRUE(icu_forms.ready()) << "ICU lacks the transform";
  for (char32_t c = 0; c < transliteration_limit; ++c) {
    if (!is_scalar_value(c)) continue;
    expect_as_icu(utf8_of(c), charset_utf8, c, icu_forms.of(c));
    if (HasFailure()) return;
  }
  for (CharsetId set = charset_us_ascii; set < charset_count; ++set)
    for (int b = 0; b < 256; ++b) {
      const char32_t c = code_page_char(set, static_cast<unsigned char>(b));
      if (c == no_char) continue;
      expect_as_icu(std::string(1, static_cast<char>(b)), set, c, icu_forms.of(c));
      if (HasFailure()) return;
    }
#else
  GTEST_SKIP() << "ICU's headers or libraries were missing when the tests were built";
#endif
}

}  // namespace
}  // namespace morva
