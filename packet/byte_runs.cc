#include "packet/byte_runs.h"

#include <array>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace morva {
namespace {

constexpr StopBytes make_stop_bytes(bool at_cr, bool drop_lf, bool drop_soft) {
  StopBytes s{1, {0x01, 0, 0, 0}, {}};
  if (at_cr) s.bytes[s.count++] = 0x0D;
  if (drop_lf) s.bytes[s.count++] = 0x0A;
  if (drop_soft) s.bytes[s.count++] = 0x8D;
  for (int k = 0; k < s.count; ++k) s.stops[s.bytes[k]] = true;
  return s;
}

constexpr StopBytes stop_bytes[2][2][2] = {
    {{make_stop_bytes(false, false, false), make_stop_bytes(false, false, true)},
     {make_stop_bytes(false, true, false), make_stop_bytes(false, true, true)}},
    {{make_stop_bytes(true, false, false), make_stop_bytes(true, false, true)},
     {make_stop_bytes(true, true, false), make_stop_bytes(true, true, true)}},
};

#if defined(__x86_64__)

// Maps 32 bytes at once: each high nibble that the map changes takes its 16 bytes of the map as a
// shuffle table, whose results are blended into the bytes of that nibble.
template <int nibble_count>
__attribute__((target("avx2"), always_inline)) inline __m256i map_block(
    __m256i v, const __m256i (&tables)[nibble_count + 1],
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
__attribute__((target("avx2"), always_inline)) inline unsigned find_stops(
    __m256i v, const __m256i (&stops)[4]) {
  __m256i hit = _mm256_cmpeq_epi8(v, stops[0]);
  for (int k = 1; k < stop_count; ++k) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, stops[k]));
  return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}

// translate_until_stop for at least 32 bytes, in blocks of 32. A block that holds a stop byte is
// written whole all the same; the last block overlaps the one before it rather than running
// past `n`. Returns the position of the first stop byte, or `n`.
template <int nibble_count, int stop_count>
__attribute__((target("avx2"))) std::size_t translate_blocks(const unsigned char* src,
                                                             std::size_t n, unsigned char* dst,
                                                             const RunTranslation& t,
                                                             const StopBytes& stop) {
  __m256i tables[nibble_count + 1];
  __m256i highs[nibble_count + 1];
  for (int k = 0; k < nibble_count; ++k) {
    tables[k] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.map->data() + 16 * t.nibbles[k])));
    highs[k] = _mm256_set1_epi8(static_cast<char>(t.nibbles[k]));
  }
  __m256i stops[4];
  for (int k = 0; k < 4; ++k) stops[k] = _mm256_set1_epi8(static_cast<char>(stop.bytes[k]));
  std::size_t i = 0;
  // Two blocks a round while they fit, then one at a time.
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
  for (;;) {
    if (i == n) return n;
    // Past the whole blocks, the last one ends at `n`; its bytes before `i` hold no stop byte.
    const bool last = i + 32 > n;
    if (last) i = n - 32;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        map_block<nibble_count>(v, tables, highs));
    const unsigned found = find_stops<stop_count>(v, stops);
    if (found != 0) return i + static_cast<std::size_t>(__builtin_ctz(found));
    if (last) return n;
    i += 32;
  }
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

#endif

}  // namespace

const StopBytes& stop_bytes_for(bool at_cr, bool drop_lf, bool drop_soft) {
  return stop_bytes[at_cr][drop_lf][drop_soft];
}

RunTranslation make_run_translation(const ByteMap& map, std::uint16_t nibbles) {
  RunTranslation t{&map, 0, {}};
  for (unsigned rest = nibbles; rest != 0; rest &= rest - 1)
    t.nibbles[t.nibble_count++] = static_cast<unsigned char>(__builtin_ctz(rest));
  return t;
}

bool wide_runs_available() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

std::size_t translate_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                 const RunTranslation& t, const StopBytes& stop, bool wide) {
#if defined(__x86_64__)
  if (wide && n >= 32)
    return block_translators[t.nibble_count][stop.count - 1](src, n, dst, t, stop);
#else
  (void)wide;
#endif
  const ByteMap& map = *t.map;
  std::size_t i = 0;
  for (; i < n && !stop.stops[src[i]]; ++i) dst[i] = map[src[i]];
  return i;
}

}  // namespace morva
