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

// Rows count from 1, so a match at index 0 gives row 1 and 0 stays free to mean no row.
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
    // An empty expansion gives 0, which is success with nothing written, unlike the -1 above.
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

namespace {

// One run through Unicode: the kernels' runs where a table does a pair, and a character at a
// time where they stop, up to a stop byte or the end of the room.
class UnicodeRunner {
 public:
  UnicodeRunner(const unsigned char* src, std::size_t n, unsigned char* dst, std::size_t room,
                CharsetId source, CharsetId to, const StopBytes& stop, bool replace, bool translit,
                UnicodeFaults& faults, RunKernel kernel)
      : src_(src),
        n_(n),
        dst_(dst),
        room_(room),
        source_(source),
        to_(to),
        stop_(stop),
        replace_(replace),
        translit_(translit),
        faults_(faults),
        kernel_(kernel),
        // A single-byte set into UTF-8 and UTF-8 into a single-byte set, the commonest cases, go
        // by tables in runs of many characters: each byte's form, each character's byte.
        to_utf8_by_table_(to == charset_utf8 && source != charset_utf8),
        from_utf8_by_table_(source == charset_utf8 && to != charset_utf8 &&
                            to != charset_ascii_forms),
        plain_ascii_(!to_utf8_by_table_ && !from_utf8_by_table_ && to != charset_ascii_forms &&
                     ascii_compatible(source) && ascii_compatible(to)) {}

  UnicodeRun convert() {
    while (i_ < n_ && room_for_a_char()) {
      // The runs stop where this loop has a character to note or to replace, or at a stop byte.
      if ((to_utf8_by_table_ || from_utf8_by_table_) && !run_by_table()) break;
      if (plain_ascii_ && !copy_ascii()) break;
      const unsigned char b = src_[i_];
      if (stop_.stops[b]) break;
      if (is_soft_cr(source_, b)) {
        // The soft carriage return passes into a set of the eleven, which all have it.
        if (is_table_set(to_)) dst_[w_++] = b;
        ++i_;
        continue;
      }
      if (to_utf8_by_table_) {
        byte_to_utf8(b);
        continue;
      }
      if (!one_char()) break;
    }
    return {i_, w_};
  }

 private:
  bool room_for_a_char() const { return room_ - w_ >= static_cast<std::size_t>(char_max_length); }

  // Takes the run that the table's kernel converts; gives false where the text or the room ends.
  bool run_by_table() {
    const UnicodeRun run = to_utf8_by_table_
                               ? bytes_to_utf8_until_stop(src_ + i_, n_ - i_, dst_ + w_, room_ - w_,
                                                          source_, stop_, kernel_)
                               : utf8_to_bytes_until_stop(src_ + i_, n_ - i_, dst_ + w_, room_ - w_,
                                                          to_, stop_, kernel_);
    i_ += run.taken;
    w_ += run.written;
    return i_ < n_ && room_for_a_char();
  }

  // ASCII between two sets that hold it passes as it is, up to the next other byte; gives false
  // where the text or the room ends.
  bool copy_ascii() {
    const std::size_t most = std::min(n_ - i_, room_ - w_ - char_max_length + 1);
    const std::size_t k = copy_plain_ascii(src_ + i_, most, dst_ + w_, stop_, kernel_);
    i_ += k;
    w_ += k;
    return i_ < n_ && room_for_a_char();
  }

  // Byte `b`, which the table's kernel stopped at, into UTF-8: its form, or a byte the set does
  // not define.
  void byte_to_utf8(unsigned char b) {
    const Utf8Bytes& form = code_page_utf8(source_, b);
    ++i_;
    if (form.length == 0) {
      undefined();
      return;
    }
    std::memcpy(dst_ + w_, form.bytes, 3);  // room is kept for char_max_length
    w_ += form.length;
  }

  // The character at the place at hand, written in the target, as its transliteration, or noted
  // as lacking; gives false to stop before it, where its transliteration needs more room.
  bool one_char() {
    const Decoded d = read_char(source_, src_ + i_, src_ + n_);
    i_ += static_cast<std::size_t>(d.length);
    if (d.c == no_char) {
      undefined();
      return true;
    }
    const int written = write_char(d.c, to_, dst_ + w_);
    if (written >= 0) {
      w_ += static_cast<std::size_t>(written);
      return true;
    }
    std::size_t length = 0;
    const Transliterated t =
        translit_ ? transliterate(d.c, to_, dst_ + w_, room_ - w_, length) : Transliterated::none;
    if (t == Transliterated::written) {
      w_ += length;
      return true;
    }
    if (t == Transliterated::no_room) {
      // Taken up again where there is room for the whole of it.
      i_ -= static_cast<std::size_t>(d.length);
      return false;
    }
    faults_.lacking = true;
    if (replace_) dst_[w_++] = '?';
    return true;
  }

  // A byte that its set does not define: noted, and written as U+FFFD with -r.
  void undefined() {
    note_undefined(faults_, source_);
    if (replace_) w_ += static_cast<std::size_t>(write_replacement(to_, dst_ + w_));
  }

  const unsigned char* const src_;
  const std::size_t n_;
  unsigned char* const dst_;
  const std::size_t room_;
  const CharsetId source_;
  const CharsetId to_;
  const StopBytes& stop_;
  const bool replace_;
  const bool translit_;
  UnicodeFaults& faults_;
  const RunKernel kernel_;
  const bool to_utf8_by_table_;
  const bool from_utf8_by_table_;
  const bool plain_ascii_;
  std::size_t i_ = 0;
  std::size_t w_ = 0;
};

}  // namespace

UnicodeRun convert_unicode_run(const unsigned char* src, std::size_t n, unsigned char* dst,
                               std::size_t room, CharsetId source, CharsetId to,
                               const StopBytes& stop, bool replace, bool translit,
                               UnicodeFaults& faults, RunKernel kernel) {
  return UnicodeRunner(src, n, dst, room, source, to, stop, replace, translit, faults, kernel)
      .convert();
}

}  // namespace morva
