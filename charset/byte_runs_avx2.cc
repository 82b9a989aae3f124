// The AVX2 kernel, compiled for AVX2 alone and only reached on a processor that runs it: mapping,
// copying and the runs into and out of UTF-8 in whole blocks of 32 bytes, the tail left to the
// plain loop.
#include <immintrin.h>

#include <array>
#include <cstring>
#include <utility>

#include "charset/code_page_tables.h"
#include "charset/wide_kernel.h"

namespace morva {
namespace {

// The room that a block into or out of UTF-8 needs: 32 bytes stored whole, and a form of up to
// three bytes at most 31 places in, which leave char_max_length places after each character.
constexpr std::size_t unicode_room = 32 + char_max_length;

// Maps 32 bytes at once: each high nibble that the map changes takes its 16 bytes of the map as a
// shuffle table, whose results are blended into the bytes of that nibble.
template <int nibble_count>
inline __m256i map_block(__m256i v, const __m256i (&tables)[nibble_count + 1],
                         const __m256i (&highs)[nibble_count + 1]) {
  if (nibble_count == 0) return v;
  const __m256i low_bits = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_and_si256(v, low_bits);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_bits);
  for (int k = 0; k < nibble_count; ++k)
    v = _mm256_blendv_epi8(v, _mm256_shuffle_epi8(tables[k], lo), _mm256_cmpeq_epi8(hi, highs[k]));
  return v;
}

template <int stop_count>
inline unsigned find_stops(__m256i v, const __m256i (&stops)[4]) {
  if constexpr (stop_count == 0) return 0;
  __m256i hit = _mm256_cmpeq_epi8(v, stops[0]);
  for (int k = 1; k < stop_count; ++k) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, stops[k]));
  return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}

// Maps the blocks of `src`, two a round while they fit, and n of at least 32 whole. A block that
// holds a stop byte is written whole all the same. Returns the position of the first stop byte,
// or the bytes done.
template <int nibble_count, int stop_count>
std::size_t translate_blocks(const unsigned char* src, std::size_t n, unsigned char* dst,
                             const RunTranslation& t, const StopBytes& stop) {
  __m256i tables[nibble_count + 1];
  __m256i highs[nibble_count + 1];
  for (int k = 0; k < nibble_count; ++k) {
    tables[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(
        reinterpret_cast<const __m128i*>(t.map->data() + std::size_t{16} * t.nibbles[k])));
    highs[k] = _mm256_set1_epi8(static_cast<char>(t.nibbles[k]));
  }
  __m256i stops[4];
  for (int k = 0; k < 4; ++k) stops[k] = _mm256_set1_epi8(static_cast<char>(stop.bytes[k]));
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        map_block<nibble_count>(v0, tables, highs));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32),
                        map_block<nibble_count>(v1, tables, highs));
    const std::uint64_t found =
        find_stops<stop_count>(v0, stops) | std::uint64_t{find_stops<stop_count>(v1, stops)} << 32;
    if (found != 0) return i + static_cast<std::size_t>(__builtin_ctzll(found));
  }
  // The last block ends at the run's end, over bytes mapped already where it must: they are read
  // from `src` again and come out the same, and held no stop byte.
  while (i < n) {
    const std::size_t at = i + 32 <= n ? i : n - 32;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at),
                        map_block<nibble_count>(v, tables, highs));
    const unsigned found = find_stops<stop_count>(v, stops);
    if (found != 0) return at + static_cast<std::size_t>(__builtin_ctz(found));
    i = at + 32;
  }
  return i;
}

using BlockTranslator = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*,
                                        const RunTranslation&, const StopBytes&);

template <std::size_t... nibble_counts>
constexpr std::array<std::array<BlockTranslator, 4>, sizeof...(nibble_counts)>
make_block_translators(std::index_sequence<nibble_counts...>) {
  return {{{&translate_blocks<static_cast<int>(nibble_counts), 1>,
            &translate_blocks<static_cast<int>(nibble_counts), 2>,
            &translate_blocks<static_cast<int>(nibble_counts), 3>,
            &translate_blocks<static_cast<int>(nibble_counts), 4>}...}};
}

// A block translator for each number of changed nibbles (0 to 16) and of stop bytes (1 to 4).
constexpr std::array<std::array<BlockTranslator, 4>, 17> block_translators =
    make_block_translators(std::make_index_sequence<17>());

// Copies the blocks of `src` up to the first byte of 0x80 or above or a stop byte; a block that
// holds one is written whole all the same.
template <int stop_count>
std::size_t copy_ascii_blocks(const unsigned char* src, std::size_t n, unsigned char* dst,
                              const StopBytes& stop) {
  __m256i stops[4];
  for (int k = 0; k < 4; ++k) stops[k] = _mm256_set1_epi8(static_cast<char>(stop.bytes[k]));
  // The last block ends at the run's end, over bytes copied already, as translate_blocks does.
  for (std::size_t i = 0; i < n;) {
    const std::size_t at = i + 32 <= n ? i : n - 32;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), v);
    // The sign bit of each byte is its high bit: movemask gives the bytes of 0x80 and above.
    const unsigned found =
        find_stops<stop_count>(v, stops) | static_cast<unsigned>(_mm256_movemask_epi8(v));
    if (found != 0) return at + static_cast<std::size_t>(__builtin_ctz(found));
    i = at + 32;
  }
  return n;
}

using AsciiCopier = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*,
                                    const StopBytes&);
constexpr AsciiCopier ascii_copiers[4] = {&copy_ascii_blocks<1>, &copy_ascii_blocks<2>,
                                          &copy_ascii_blocks<3>, &copy_ascii_blocks<4>};

// The bytes of `v` below 0x80 that `bits` (LowByteBits, in both lanes) marks; bytes of 0x80 and
// above come out at random and are to be found otherwise.
inline unsigned find_marked_low_bytes(__m256i v, __m256i bits) {
  const __m256i bit_values =
      _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                       32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i row =
      _mm256_shuffle_epi8(bits, _mm256_srli_epi16(_mm256_andnot_si256(_mm256_set1_epi8(7), v), 3));
  const __m256i bit = _mm256_shuffle_epi8(bit_values, _mm256_and_si256(v, _mm256_set1_epi8(7)));
  return static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit)));
}

inline __m256i load_low_byte_bits(const LowByteBits& bits) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits.data())));
}

// A block of 32 bytes is stored as it stands, and the first byte that is not ASCII as it stands,
// if any, is then written over its place; the next block starts after it.
template <int stop_count, bool ascii_low>
UnicodeRun bytes_to_utf8_blocks(const unsigned char* src, std::size_t n, unsigned char* dst,
                                std::size_t room, CharsetId source, const StopBytes& stop) {
  __m256i stops[4];
  for (int k = 0; k < 4; ++k) stops[k] = _mm256_set1_epi8(static_cast<char>(stop.bytes[k]));
  const __m256i unlike_ascii = load_low_byte_bits(unlike_ascii_bytes[source]);
  const Utf8Bytes* const forms = code_page_utf8_forms[source].data();
  const bool soft_cr = is_soft_cr(source, 0x8D);
  std::size_t i = 0;
  std::size_t w = 0;
  while (n - i >= 32 && room - w >= unicode_room) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + w), v);
    unsigned special =
        find_stops<stop_count>(v, stops) | static_cast<unsigned>(_mm256_movemask_epi8(v));
    if (!ascii_low) special |= find_marked_low_bytes(v, unlike_ascii);
    if (special == 0) {
      i += 32;
      w += 32;
      continue;
    }
    const unsigned at = static_cast<unsigned>(__builtin_ctz(special));
    i += at;
    w += at;
    const unsigned char b = src[i];
    if (stop.stops[b]) break;
    if (soft_cr && b == 0x8D) {
      ++i;
      continue;
    }
    const Utf8Bytes& form = forms[b];
    if (form.length == 0) break;
    std::memcpy(dst + w, form.bytes, 3);
    ++i;
    w += form.length;
  }
  return {i, w};
}

// A block of 32 bytes is stored as it stands, and the first byte that is not ASCII as the target
// writes it, if any, is then written over by the character that starts there, where it is ASCII
// or of two bytes; the next block starts after it.
template <int stop_count, bool ascii_target>
UnicodeRun utf8_to_bytes_blocks(const unsigned char* src, std::size_t n, unsigned char* dst,
                                std::size_t room, CharsetId to, const StopBytes& stop) {
  __m256i stops[4];
  for (int k = 0; k < 4; ++k) stops[k] = _mm256_set1_epi8(static_cast<char>(stop.bytes[k]));
  const __m256i unlike_ascii = load_low_byte_bits(unlike_ascii_bytes[to]);
  const CharBlock* const blocks = char_byte_tables.blocks;
  const SetBlocks& set = char_byte_tables.sets[to];
  std::size_t i = 0;
  std::size_t w = 0;
  while (n - i >= 32 && room - w >= unicode_room) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + w), v);
    unsigned special =
        find_stops<stop_count>(v, stops) | static_cast<unsigned>(_mm256_movemask_epi8(v));
    if (!ascii_target) special |= find_marked_low_bytes(v, unlike_ascii);
    if (special == 0) {
      i += 32;
      w += 32;
      continue;
    }
    const unsigned at = static_cast<unsigned>(__builtin_ctz(special));
    i += at;
    w += at;
    const unsigned char b0 = src[i];
    unsigned char byte = 0;
    std::size_t length = 1;
    if (b0 < 0x80) {
      if (stop.stops[b0]) break;
      byte = blocks[set.low[b0 >> 6]][b0 & 0x3F];
    } else {
      if (b0 < 0xC2 || b0 > 0xDF || n - i < 2 || (src[i + 1] & 0xC0) != 0x80) break;
      byte = blocks[set.low[b0 & 0x1F]][src[i + 1] & 0x3F];
      length = 2;
    }
    if (byte == 0) break;
    dst[w++] = byte;
    i += length;
  }
  return {i, w};
}

using Utf8Writer = UnicodeRun (*)(const unsigned char*, std::size_t, unsigned char*, std::size_t,
                                  CharsetId, const StopBytes&);

template <bool ascii>
constexpr Utf8Writer to_utf8_writers[5] = {
    &bytes_to_utf8_blocks<0, ascii>, &bytes_to_utf8_blocks<1, ascii>,
    &bytes_to_utf8_blocks<2, ascii>, &bytes_to_utf8_blocks<3, ascii>,
    &bytes_to_utf8_blocks<4, ascii>};
template <bool ascii>
constexpr Utf8Writer from_utf8_writers[5] = {
    &utf8_to_bytes_blocks<0, ascii>, &utf8_to_bytes_blocks<1, ascii>,
    &utf8_to_bytes_blocks<2, ascii>, &utf8_to_bytes_blocks<3, ascii>,
    &utf8_to_bytes_blocks<4, ascii>};

// Writes the bytes of `src`, read in `source`, in UTF-8: each block of ASCII whole, and the other
// bytes one at a time.
UnicodeRun bytes_to_utf8_run(const unsigned char* src, std::size_t n, unsigned char* dst,
                             std::size_t room, CharsetId source, const StopBytes& stop) {
  const Utf8Writer write = utf8_form_columns[source].high ? to_utf8_writers<true>[stop.count]
                                                          : to_utf8_writers<false>[stop.count];
  return write(src, n, dst, room, source, stop);
}

// Writes the UTF-8 characters of `src` in `to`: each block of ASCII whole, and the other
// characters one at a time; sequences of three bytes and more are left to the plain step.
UnicodeRun utf8_to_bytes_run(const unsigned char* src, std::size_t n, unsigned char* dst,
                             std::size_t room, CharsetId to, const StopBytes& stop) {
  const Utf8Writer write = utf8_form_columns[to].high ? from_utf8_writers<true>[stop.count]
                                                      : from_utf8_writers<false>[stop.count];
  return write(src, n, dst, room, to, stop);
}

std::size_t copy_ascii_run(const unsigned char* src, std::size_t n, unsigned char* dst,
                           const StopBytes& stop) {
  // Without stop bytes the first slot, a 0, stops nothing that comes before the text's end.
  return ascii_copiers[stop.count == 0 ? 0 : stop.count - 1](src, n, dst, stop);
}

std::size_t translate_run(const unsigned char* src, std::size_t n, unsigned char* dst,
                          const RunTranslation& t, const StopBytes& stop) {
  return block_translators[t.nibble_count][stop.count - 1](src, n, dst, t, stop);
}

}  // namespace

const WideKernel avx2_kernel{
    &translate_run, &copy_ascii_run, 32, &bytes_to_utf8_run, 32, &utf8_to_bytes_run, 32,
    unicode_room};

}  // namespace morva
