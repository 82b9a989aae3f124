// The runs into and out of UTF-8 of every kernel this machine has, held against a model of one
// character at a time through read_char and write_char, and convert_unicode_run on each kernel
// held against the same model of the whole conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "charset/byte_runs.h"
#include "charset/code_pages.h"
#include "charset/transliteration.h"
#include "charset/unicode_text.h"

namespace morva {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr StopBytes no_stops{0, {0, 0, 0, 0}, {}};

// Every state of stop bytes: none, as for a header string, and the eight of the text conversion.
std::vector<const StopBytes*> every_stop_state() {
  std::vector<const StopBytes*> states = {&no_stops};
  for (int k = 0; k < 8; ++k) states.push_back(&stop_bytes_for(k & 1, k & 2, k & 4));
  return states;
}

struct Outcome {
  std::size_t taken;
  Bytes out;  // the bytes written, `written` of them
  UnicodeFaults faults;

  bool operator==(const Outcome& o) const {
    return taken == o.taken && out == o.out && faults.undefined == o.faults.undefined &&
           faults.undefined_set == o.faults.undefined_set && faults.lacking == o.faults.lacking;
  }
};

std::string show(const Bytes& bytes) {
  std::string text;
  char piece[4];
  for (unsigned char b : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", b);
    text += piece;
  }
  return text;
}

std::ostream& operator<<(std::ostream& os, const Outcome& r) {
  return os << "taken " << r.taken << ", written " << r.out.size() << " [" << show(r.out)
            << "], undefined " << r.faults.undefined << " (set " << r.faults.undefined_set
            << "), lacking " << r.faults.lacking;
}

// What a run of a kernel must give, one character at a time: into UTF-8 each byte's character
// written by encode_utf8, out of it each character decoded by decode_utf8 and written by
// code_page_byte, up to a stop byte, a byte that the set does not define, a broken sequence, a
// character that the target lacks, or fewer than char_max_length places of room.
Outcome model_run(const Bytes& src, std::size_t room, CharsetId source, CharsetId to,
                  const StopBytes& stop) {
  Outcome r{0, {}, {}};
  const unsigned char* const end = src.data() + src.size();
  while (r.taken < src.size() && room - r.out.size() >= static_cast<std::size_t>(char_max_length)) {
    const unsigned char b = src[r.taken];
    if (stop.stops[b]) break;
    if (is_soft_cr(source, b)) {
      ++r.taken;
      continue;
    }
    const Decoded d = read_char(source, src.data() + r.taken, end);
    if (d.c == no_char) break;
    unsigned char written[utf8_max_length];
    int length = 0;
    if (to == charset_utf8) {
      length = encode_utf8(d.c, written);
    } else {
      const int byte = code_page_byte(to, d.c);
      if (byte < 0) break;
      written[0] = static_cast<unsigned char>(byte);
      length = 1;
    }
    r.out.insert(r.out.end(), written, written + length);
    r.taken += static_cast<std::size_t>(d.length);
  }
  return r;
}

// The whole conversion as convert_unicode_run gives it, one character at a time through read_char
// and write_char, and with `translit` write_transliteration for a character that the target
// lacks, where the room left holds it: what the kernels must leave as it is.
Outcome model_conversion(const Bytes& src, std::size_t room, CharsetId source, CharsetId to,
                         const StopBytes& stop, bool replace, bool translit) {
  Outcome r{0, {}, {}};
  const unsigned char* const end = src.data() + src.size();
  while (r.taken < src.size() && room - r.out.size() >= static_cast<std::size_t>(char_max_length)) {
    const unsigned char b = src[r.taken];
    if (stop.stops[b]) break;
    if (is_soft_cr(source, b)) {
      ++r.taken;
      continue;
    }
    const Decoded d = read_char(source, src.data() + r.taken, end);
    r.taken += static_cast<std::size_t>(d.length);
    unsigned char written[char_max_length];
    if (d.c == no_char) {
      if (!r.faults.undefined) {
        r.faults.undefined = true;
        r.faults.undefined_set = source;
      }
      if (replace && to == charset_utf8) {
        r.out.insert(r.out.end(), {0xEF, 0xBF, 0xBD});
      } else if (replace) {
        r.out.push_back('?');
      }
      continue;
    }
    const int length = write_char(d.c, to, written);
    if (length >= 0) {
      r.out.insert(r.out.end(), written, written + length);
      continue;
    }
    unsigned char form[transliteration_max_length];
    const int form_length = translit ? write_transliteration(d.c, to, form) : -1;
    if (form_length > static_cast<int>(room - r.out.size())) {
      r.taken -= static_cast<std::size_t>(d.length);
      break;
    }
    if (form_length >= 0) {
      r.out.insert(r.out.end(), form, form + form_length);
      continue;
    }
    r.faults.lacking = true;
    if (replace) r.out.push_back('?');
  }
  return r;
}

// A run of `kernel` on `src` with exactly `room` places: a read past the text or a write past the
// room is one past its buffer.
Outcome kernel_run(RunKernel kernel, const Bytes& src, std::size_t room, CharsetId source,
                   CharsetId to, const StopBytes& stop) {
  Bytes out(room, 0xEE);
  const UnicodeRun run =
      to == charset_utf8
          ? bytes_to_utf8_until_stop(src.data(), src.size(), out.data(), room, source, stop, kernel)
          : utf8_to_bytes_until_stop(src.data(), src.size(), out.data(), room, to, stop, kernel);
  out.resize(run.written);
  return {run.taken, out, {}};
}

Outcome converted(RunKernel kernel, const Bytes& src, std::size_t room, CharsetId source,
                  CharsetId to, const StopBytes& stop, bool replace, bool translit) {
  Outcome r{0, Bytes(room, 0xEE), {}};
  const UnicodeRun run = convert_unicode_run(src.data(), src.size(), r.out.data(), room, source, to,
                                             stop, replace, translit, r.faults, kernel);
  r.taken = run.taken;
  r.out.resize(run.written);
  return r;
}

// Holds every kernel's run against the plain kernel's and the model's; with `whole`, also
// convert_unicode_run on every kernel, with and without replacement and transliteration, against
// the model of the conversion.
void expect_as_the_model(const Bytes& src, std::size_t room, CharsetId source, CharsetId to,
                         const StopBytes& stop, bool whole = true) {
  const auto where = [&](RunKernel kernel) {
    return testing::Message() << "kernel " << int(kernel) << ", " << source << " to " << to
                              << ", room " << room << ", stops " << stop.count << ", text "
                              << show(src);
  };
  const Outcome want = model_run(src, room, source, to, stop);
  const Outcome plain = kernel_run(RunKernel::plain, src, room, source, to, stop);
  ASSERT_EQ(plain, want) << where(RunKernel::plain);
  for (RunKernel kernel : available_run_kernels())
    ASSERT_EQ(kernel_run(kernel, src, room, source, to, stop), plain) << where(kernel);
  if (!whole) return;
  for (bool replace : {false, true})
    for (bool translit : {false, true}) {
      const Outcome conversion = model_conversion(src, room, source, to, stop, replace, translit);
      for (RunKernel kernel : available_run_kernels())
        ASSERT_EQ(converted(kernel, src, room, source, to, stop, replace, translit), conversion)
            << where(kernel) << ", replace " << replace << ", translit " << translit;
    }
}

// Room for all of a text's output, and some to spare.
std::size_t ample_room(const Bytes& src) {
  return 3 * src.size() + 300;
}

std::vector<CharsetId> single_byte_sets() {
  std::vector<CharsetId> sets;
  for (CharsetId set = 0; set < charset_count; ++set)
    if (set != charset_utf8) sets.push_back(set);
  return sets;
}

void append_utf8(Bytes& text, char32_t c) {
  unsigned char bytes[utf8_max_length];
  const int length = encode_utf8(c, bytes);
  text.insert(text.end(), bytes, bytes + length);
}

// Random bytes of a single-byte set: ASCII letters mostly, any byte at `odds` in 1000 (those that
// the set defines, its letters among them, and those it does not), and stop bytes and 0x8D now
// and then.
Bytes random_bytes(std::mt19937& rng, std::size_t length, unsigned odds) {
  Bytes text(length);
  for (unsigned char& b : text) {
    const unsigned roll = rng() % 1000;
    if (roll < odds)
      b = static_cast<unsigned char>(rng());
    else if (roll < odds + 4)
      b = "\x01\x0D\x0A\x8D"[rng() % 4];
    else
      b = static_cast<unsigned char>('a' + rng() % 26);
  }
  return text;
}

// The characters of a set beyond ASCII.
std::vector<char32_t> characters_beyond_ascii(CharsetId set) {
  std::vector<char32_t> chars;
  for (int b = 0; b < 256; ++b) {
    const char32_t c = code_page_char(set, static_cast<unsigned char>(b));
    if (c != no_char && c >= 0x80) chars.push_back(c);
  }
  return chars;
}

// Random UTF-8 for set `to`: ASCII letters mostly; at `odds` in 1000 a character of `to` beyond
// ASCII, and about as often one of those below, or a byte at random, which may break a sequence;
// stop bytes and U+0000 now and then.
Bytes random_utf8(std::mt19937& rng, std::size_t length, unsigned odds, CharsetId to) {
  const std::vector<char32_t> own = characters_beyond_ascii(to);
  // Characters that many sets lack: of 2, 3 and 4 bytes, and those whose sequences start with
  // 0xE0 and 0xED, whose second byte has a narrower range.
  constexpr char32_t others[] = {0x00E4, 0x0414, 0x03A9, 0x05D0, 0x2500, 0x2588,  0x20AC,
                                 0x0800, 0x0FFF, 0xD7FF, 0xE000, 0xFFFD, 0x1F600, 0x10FFFF};
  Bytes text;
  while (text.size() < length) {
    const unsigned roll = rng() % 1000;
    if (roll < odds && !own.empty())
      append_utf8(text, own[rng() % own.size()]);
    else if (roll < odds + odds / 4 + 2)
      append_utf8(text, others[rng() % std::size(others)]);
    else if (roll < odds + odds / 2 + 4)
      text.push_back(static_cast<unsigned char>(rng()));
    else if (roll < odds + odds / 2 + 8)
      text.push_back("\x01\x0D\x0A\x00"[rng() % 4]);
    else
      text.push_back(static_cast<unsigned char>('a' + rng() % 26));
  }
  text.resize(length);  // which may cut the last sequence
  return text;
}

TEST(UnicodeKernels, RandomTextsOfEverySetIntoUtf8) {
  std::mt19937 rng(20);
  const std::vector<const StopBytes*> stops = every_stop_state();
  for (CharsetId set : single_byte_sets()) {
    for (int round = 0; round < 40; ++round) {
      // Letters rare or dense, texts short or over many blocks.
      const Bytes text = random_bytes(rng, rng() % 400, (1u << rng() % 10) - 1);
      expect_as_the_model(text, ample_room(text), set, charset_utf8, *stops[rng() % stops.size()]);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(UnicodeKernels, RandomUtf8IntoEverySet) {
  std::mt19937 rng(21);
  const std::vector<const StopBytes*> stops = every_stop_state();
  for (CharsetId set : single_byte_sets()) {
    for (int round = 0; round < 40; ++round) {
      const Bytes text = random_utf8(rng, rng() % 400, (1u << rng() % 10) - 1, set);
      expect_as_the_model(text, ample_room(text), charset_utf8, set, *stops[rng() % stops.size()]);
      if (HasFatalFailure()) return;
    }
  }
}

// Sets of each kind: code page 437 (forms of three bytes, a letter at the soft carriage return),
// Swedish 7-bit (letters below 0x80), Latin-1, code page 866 (Cyrillic, and 0x8D a letter),
// ASCII (nothing above 0x7F), Mac (Apple's characters above U+E000) and Windows-1252 (gaps).
constexpr CharsetId sets_of_each_kind[] = {1, 0, 2, 16, 12, 3, 19};

// In a text of two blocks and a tail, of ASCII and of letters, each byte value at each place of
// the first block and of the tail.
TEST(UnicodeKernels, EveryByteAtEveryPlaceIntoUtf8) {
  const StopBytes& stop = stop_bytes_for(true, true, true);
  Bytes text(2 * 64 + 9, 'e');
  for (std::size_t k = 0; k < text.size(); k += 5) text[k] = 0x84;
  for (CharsetId set : sets_of_each_kind)
    for (int b = 0; b < 256; ++b)
      for (std::size_t place = 0; place < text.size(); place = place == 63 ? 2 * 64 : place + 1) {
        Bytes with = text;
        with[place] = static_cast<unsigned char>(b);
        expect_as_the_model(with, ample_room(with), set, charset_utf8, stop, false);
        if (HasFatalFailure()) return;
      }
}

// The same for UTF-8: each byte value at each place, where a byte of 0x80 and above breaks a
// sequence or is one, and each of a few characters of two, three and four bytes at each place.
TEST(UnicodeKernels, EveryByteAndCharacterAtEveryPlaceOutOfUtf8) {
  const StopBytes& stop = stop_bytes_for(true, true, false);
  std::vector<Bytes> inserts;
  for (int b = 0; b < 256; ++b) inserts.push_back({static_cast<unsigned char>(b)});
  for (char32_t c : {0x00E4, 0x0414, 0x2500, 0x20AC, 0x0800, 0xD7FF, 0xE000, 0x1F600}) {
    inserts.emplace_back();
    append_utf8(inserts.back(), c);
  }
  for (CharsetId set : sets_of_each_kind) {
    Bytes text;
    while (text.size() < 2 * 64 + 9) {
      text.insert(text.end(), {'a', 'b', 'c', 'd'});
      append_utf8(text, set == 16 ? 0x0414 : 0x00E4);
    }
    text.resize(2 * 64 + 9);
    for (const Bytes& insert : inserts)
      for (std::size_t place = 0; place + insert.size() <= text.size();
           place = place == 63 ? 2 * 64 : place + 1) {
        Bytes with = text;
        std::copy(insert.begin(), insert.end(), with.begin() + static_cast<long>(place));
        expect_as_the_model(with, ample_room(with), charset_utf8, set, stop, false);
        if (HasFatalFailure()) return;
      }
  }
}

// Every character of every set, in a text that each cuts at every place: a run must never read
// past the text's end, and a sequence cut short is broken.
TEST(UnicodeKernels, TextsCutAtEveryPlace) {
  std::mt19937 rng(22);
  for (CharsetId set : single_byte_sets()) {
    Bytes bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<unsigned char>(b));
    std::shuffle(bytes.begin(), bytes.end(), rng);
    const Bytes utf8 = random_utf8(rng, 300, 300, set);
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
      const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
      expect_as_the_model(cut, ample_room(cut), set, charset_utf8, no_stops);
      if (HasFatalFailure()) return;
    }
    for (std::size_t length = 0; length <= utf8.size(); ++length) {
      const Bytes cut(utf8.begin(), utf8.begin() + static_cast<long>(length));
      expect_as_the_model(cut, ample_room(cut), charset_utf8, set, no_stops);
      if (HasFatalFailure()) return;
    }
  }
}

// Each stop byte, in each state of them, at each place of texts of letters; in UTF-8 also right
// after a first byte, where it breaks the sequence.
TEST(UnicodeKernels, StopBytesAtEveryPlace) {
  const std::vector<const StopBytes*> stops = every_stop_state();
  Bytes letters;
  Bytes utf8;
  for (int k = 0; k < 50; ++k) {
    letters.insert(letters.end(), {'a', 0x84, 'b', 0xC4});  // a diaeresis, a box corner
    utf8.insert(utf8.end(), {'a', 0xC3, 0xA4, 'b', 0xE2, 0x94, 0x80});
  }
  for (const StopBytes* stop : stops)
    for (unsigned char b : {0x01, 0x0D, 0x0A, 0x8D})
      for (std::size_t place = 0; place < 200; ++place) {
        Bytes with = letters;
        with[place] = b;
        expect_as_the_model(with, ample_room(with), 1, charset_utf8, *stop);
        with = utf8;
        with[place] = b;
        expect_as_the_model(with, ample_room(with), charset_utf8, 1, *stop);
        if (HasFatalFailure()) return;
      }
}

// A text converted with each room from none to more than it needs: the run ends where fewer than
// char_max_length places are left, and never writes beyond the room.
TEST(UnicodeKernels, RoomRunningOutAtEveryPlace) {
  std::mt19937 rng(23);
  for (CharsetId set : {1, 16, 0}) {
    const Bytes bytes = random_bytes(rng, 400, 200);
    const Bytes utf8 = random_utf8(rng, 400, 300, set);
    for (std::size_t room = 0; room <= ample_room(bytes); ++room) {
      expect_as_the_model(bytes, room, set, charset_utf8, no_stops);
      if (HasFatalFailure()) return;
    }
    for (std::size_t room = 0; room <= 500; ++room) {
      expect_as_the_model(utf8, room, charset_utf8, set, no_stops);
      if (HasFatalFailure()) return;
    }
  }
}

// Characters whose transliterations are long ("shch", the 19 bytes of U+FDFA), of one byte,
// empty (a virama), beyond ASCII (Cyrillic schwa, "ə"), and of none (a Han ideograph of plane 2),
// among ASCII and letters that the targets have.
Bytes transliterated_text(std::mt19937& rng, std::size_t characters) {
  constexpr char32_t chars[] = {0x0449, 0xFDFA, 0x2116, 0x2026, 0x00AB, 0x094D, 0x04D9, 0x20000,
                                0x2500, 0x2588, 0x20AC, 0x00E4, 0x0414, 0x03B1, 'a',    'b'};
  Bytes text;
  for (std::size_t k = 0; k < characters; ++k) append_utf8(text, chars[rng() % std::size(chars)]);
  return text;
}

// With transliterations a character may take more than char_max_length places: a run stops
// before one that the room left cannot hold, on every kernel as in the model, and a conversion
// that goes on from there, in rooms of each size, writes what one run in ample room writes.
TEST(UnicodeKernels, TransliterationsWhereTheRoomRunsOut) {
  std::mt19937 rng(24);
  for (CharsetId to : {CharsetId{1}, CharsetId{12}, CharsetId{16}, CharsetId{0}, CharsetId{2},
                       charset_ascii_forms}) {
    const Bytes text = transliterated_text(rng, 60);
    const std::size_t ample = 30 * 60;
    const Outcome whole = model_conversion(text, ample, charset_utf8, to, no_stops, false, true);
    ASSERT_EQ(whole.taken, text.size());
    for (std::size_t room = 0; room <= 120; ++room)
      for (bool replace : {false, true}) {
        const Outcome want =
            model_conversion(text, room, charset_utf8, to, no_stops, replace, true);
        for (RunKernel kernel : available_run_kernels())
          ASSERT_EQ(converted(kernel, text, room, charset_utf8, to, no_stops, replace, true), want)
              << "kernel " << int(kernel) << ", to " << to << ", room " << room;
      }
    for (std::size_t room = transliteration_max_length; room <= 60; ++room) {
      Bytes out;
      std::size_t taken = 0;
      while (taken < text.size()) {
        const Bytes rest(text.begin() + static_cast<long>(taken), text.end());
        const Outcome part =
            converted(RunKernel::plain, rest, room, charset_utf8, to, no_stops, false, true);
        ASSERT_NE(part.taken, 0u) << "to " << to << ", room " << room;
        taken += part.taken;
        out.insert(out.end(), part.out.begin(), part.out.end());
      }
      ASSERT_EQ(out, whole.out) << "to " << to << ", room " << room;
    }
  }
}

// Runs stop at what the general conversion notes: a byte that the set does not define, a
// character that the target lacks, a broken sequence; the soft carriage return is left out.
TEST(UnicodeKernels, StopsAtWhatTheConversionNotes) {
  const struct {
    const char* text;
    CharsetId source, to;
    std::size_t taken;
    const char* out;
  } cases[] = {
      {"a\x81"
       "b",
       19, 11, 1, "a"},  // Windows-1252 does not define 0x81
      {"a\x8D"
       "b",
       13, 11, 3,
       "a\xC3\xAC"
       "b"},  // code page 850 has i grave at 0x8D
      {"a\x8D"
       "b",
       1, 11, 3, "ab"},                          // where code page 437 has the soft carriage return
      {"a\xC3\xA4\xD0\x94", 11, 2, 3, "a\xE4"},  // Latin-1 lacks De
      {"a\xE2\x82\xAC"
       "b\xE2\x82",
       11, 19, 5,
       "a\x80"
       "b"},                                 // a euro sign, then a cut sequence
      {"a\xF0\x9F\x98\x80", 11, 1, 1, "a"},  // no single-byte set has a character of four bytes
      {"a\xC3\xA4{", 11, 0, 3, "a{"},  // Swedish 7-bit writes a diaeresis as "{" and lacks "{"
  };
  for (const auto& c : cases) {
    const Bytes text(c.text, c.text + std::strlen(c.text));
    for (RunKernel kernel : available_run_kernels()) {
      const Outcome r = kernel_run(kernel, text, 100, c.source, c.to, no_stops);
      EXPECT_EQ(r.taken, c.taken) << c.text << " kernel " << int(kernel);
      EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.out) << c.text;
    }
  }
}

}  // namespace
}  // namespace morva
