#include "charset/unicode_text.h"

#include <algorithm>
#include <cstring>

#include "charset/code_page_tables.h"
#include "charset/transliteration.h"

namespace morva {
namespace {

int write_replacement(CharsetId to, unsigned char* out) {
  if (to == charset_utf8) return encode_utf8(replacement_char, out);
  out[0] = '?';
  return 1;
}

void note_undefined(UnicodeFaults& faults, CharsetId source) {
  if (!faults.undefined) {
    faults.undefined = true;
    faults.undefined_set = source;
  }
}

enum class Transliterated { written, none, no_room };

// Writes `c`, which `to` lacks, as its transliteration at `dst`, where it has one that `to` can
// write (`length` is then its bytes) and the `room` left holds the whole of it.
Transliterated transliterate(char32_t c, CharsetId to, unsigned char* dst, std::size_t room,
                             std::size_t& length) {
  unsigned char form[transliteration_max_length];
  const int n = write_transliteration(c, to, form);
  if (n < 0) return Transliterated::none;
  length = static_cast<std::size_t>(n);
  if (length > room) return Transliterated::no_room;
  std::memcpy(dst, form, length);
  return Transliterated::written;
}

}  // namespace

int letter_row(char32_t c) {
  for (int r = 0; r < row_count; ++r)
    if (letter_chars[r] == c) return r + 1;
  for (const SecondLetter& second : second_letters)
    if (second.c == c) return second.row;
  return 0;
}

int write_char(char32_t c, CharsetId to, unsigned char* out) {
  if (to == charset_utf8) return encode_utf8(c, out);
  if (to == charset_ascii_forms) {
    if (c < 0x80) {
      out[0] = static_cast<unsigned char>(c);
      return 1;
    }
    const int row = letter_row(c);
    if (row == 0) return -1;
    int n = 0;
    for (const char* a = umlaut_expansions[row]; *a != '\0'; ++a)
      out[n++] = static_cast<unsigned char>(*a);
    return n;
  }
  const int b = code_page_byte(to, c);
  if (b < 0) return -1;
  out[0] = static_cast<unsigned char>(b);
  return 1;
}

int write_transliteration(char32_t c, CharsetId to, unsigned char* out) {
  const Transliteration t = transliteration_of(c);
  if (!t.found) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(t.utf8.data());
  const unsigned char* const end = p + t.utf8.size();
  // A character takes no more bytes in any target than in UTF-8, so that the whole takes at most
  // transliteration_max_length; the room past it is for a write_char that would break that.
  unsigned char written[transliteration_max_length + char_max_length];
  int n = 0;
  while (p < end) {
    const Decoded d = decode_utf8(p, end);
    const int length = d.c == no_char ? -1 : write_char(d.c, to, written + n);
    if (length < 0 || n + length > static_cast<int>(transliteration_max_length)) return -1;
    n += length;
    p += d.length;
  }
  std::memcpy(out, written, static_cast<std::size_t>(n));
  return n;
}

UnicodeRun convert_unicode_run(const unsigned char* src, std::size_t n, unsigned char* dst,
                               std::size_t room, CharsetId source, CharsetId to,
                               const StopBytes& stop, bool replace, bool translit,
                               UnicodeFaults& faults, RunKernel kernel) {
  // A single-byte set into UTF-8 and UTF-8 into a single-byte set, the commonest cases, go by
  // tables in runs of many characters: each byte's form, each character's byte.
  const bool to_utf8_by_table = to == charset_utf8 && source != charset_utf8;
  const bool from_utf8_by_table =
      source == charset_utf8 && to != charset_utf8 && to != charset_ascii_forms;
  const bool plain_ascii = !to_utf8_by_table && !from_utf8_by_table && to != charset_ascii_forms &&
                           ascii_compatible(source) && ascii_compatible(to);
  std::size_t i = 0;
  std::size_t w = 0;
  while (i < n && room - w >= static_cast<std::size_t>(char_max_length)) {
    // The runs stop where this loop has a character to note or to replace, or at a stop byte.
    if (to_utf8_by_table || from_utf8_by_table) {
      const UnicodeRun run =
          to_utf8_by_table
              ? bytes_to_utf8_until_stop(src + i, n - i, dst + w, room - w, source, stop, kernel)
              : utf8_to_bytes_until_stop(src + i, n - i, dst + w, room - w, to, stop, kernel);
      i += run.taken;
      w += run.written;
      if (i == n || room - w < static_cast<std::size_t>(char_max_length)) break;
    } else if (plain_ascii) {
      // ASCII between two sets that hold it passes as it is, up to the next other byte.
      const std::size_t most = std::min(n - i, room - w - char_max_length + 1);
      const std::size_t k = copy_plain_ascii(src + i, most, dst + w, stop, kernel);
      i += k;
      w += k;
      if (i == n || room - w < static_cast<std::size_t>(char_max_length)) break;
    }
    const unsigned char b = src[i];
    if (stop.stops[b]) break;
    if (is_soft_cr(source, b)) {
      ++i;
      continue;
    }
    if (to_utf8_by_table) {
      const Utf8Bytes& form = code_page_utf8(source, b);
      ++i;
      if (form.length != 0) {
        std::memcpy(dst + w, form.bytes, 3);  // room is kept for char_max_length
        w += form.length;
        continue;
      }
      note_undefined(faults, source);
      if (replace) w += static_cast<std::size_t>(write_replacement(to, dst + w));
      continue;
    }
    const Decoded d = read_char(source, src + i, src + n);
    i += static_cast<std::size_t>(d.length);
    if (d.c == no_char) {
      note_undefined(faults, source);
      if (replace) w += static_cast<std::size_t>(write_replacement(to, dst + w));
      continue;
    }
    const int written = write_char(d.c, to, dst + w);
    if (written >= 0) {
      w += static_cast<std::size_t>(written);
      continue;
    }
    std::size_t length = 0;
    const Transliterated t =
        translit ? transliterate(d.c, to, dst + w, room - w, length) : Transliterated::none;
    if (t == Transliterated::written) {
      w += length;
      continue;
    }
    if (t == Transliterated::no_room) {
      // Taken up again where there is room for the whole of it.
      i -= static_cast<std::size_t>(d.length);
      break;
    }
    faults.lacking = true;
    if (replace) dst[w++] = '?';
  }
  return {i, w};
}

}  // namespace morva
