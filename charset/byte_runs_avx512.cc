// The AVX-512 kernel, compiled for AVX-512 with VBMI and VBMI2 alone and only reached on a
// processor that runs them: mapping, copying and the runs into and out of UTF-8 do a whole run, in
// blocks of 64 bytes and its tail by a mask; the plain loop takes what a block cannot do.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "charset/code_page_tables.h"
#include "charset/wide_kernel.h"

namespace morva {
namespace {

// The room that a block into or out of UTF-8 needs: into UTF-8, the forms of 64 bytes take up to
// 192 places and the last of their stores of 64 bytes starts at most 144 in; out of it, one
// store of 64 bytes.
constexpr std::size_t unicode_room = 144 + 64;

inline __m512i load(const void* p) {
  return _mm512_loadu_si512(p);
}

inline void store(void* p, __m512i v) {
  _mm512_storeu_si512(p, v);
}

inline __m512i bytes_of(unsigned char b) {
  return _mm512_set1_epi8(static_cast<char>(b));
}

template <int stop_count>
inline __mmask64 find_stops(__m512i v, const __m512i (&stops)[4]) {
  __mmask64 hit = 0;
  for (int k = 0; k < stop_count; ++k) hit = _kor_mask64(hit, _mm512_cmpeq_epi8_mask(v, stops[k]));
  return hit;
}

inline void load_stops(const StopBytes& stop, __m512i (&stops)[4]) {
  for (int k = 0; k < 4; ++k) stops[k] = bytes_of(stop.bytes[k]);
}

// The block of a run into or out of UTF-8 at `src`, `left` bytes before the run's end: 64 bytes,
// or a last block shorter than that read by a mask, whose places past the run's end are set in
// `beyond`, to stop it there as a stop byte would.
inline __m512i load_block(const unsigned char* src, std::size_t left, __mmask64& beyond) {
  if (left >= 64) {
    beyond = 0;
    return load(src);
  }
  beyond = ~_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left));
  return _mm512_maskz_loadu_epi8(~beyond, src);
}

// The places before the first one set in `ends`: all 64 where none is.
inline std::uint64_t before_first(std::uint64_t ends) {
  return (ends - 1) & ~ends;
}

inline std::size_t count(std::uint64_t places) {
  return static_cast<std::size_t>(__builtin_popcountll(places));
}

// Maps 64 bytes at once: each half of the map is a table of 128 bytes for vpermi2b, which looks
// up the low seven bits of every byte; the high bit picks the half. A half that the map leaves
// as it is is not looked up.
template <bool low_changes, bool high_changes, int stop_count>
std::size_t translate_blocks(const unsigned char* src, std::size_t n, unsigned char* dst,
                             const RunTranslation& t, const StopBytes& stop) {
  const unsigned char* map = t.map->data();
  const __m512i map0 = load(map);
  const __m512i map1 = load(map + 64);
  const __m512i map2 = load(map + 128);
  const __m512i map3 = load(map + 192);
  __m512i stops[4];
  load_stops(stop, stops);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i v = load(src + i);
    const __mmask64 high = _mm512_movepi8_mask(v);
    __m512i mapped = v;
    if (low_changes)
      mapped = _mm512_mask_mov_epi8(v, ~high, _mm512_permutex2var_epi8(map0, v, map1));
    if (high_changes)
      mapped = _mm512_mask_mov_epi8(mapped, high, _mm512_permutex2var_epi8(map2, v, map3));
    store(dst + i, mapped);
    const std::uint64_t found = find_stops<stop_count>(v, stops);
    if (found != 0) return i + static_cast<std::size_t>(__builtin_ctzll(found));
  }
  if (i == n) return n;
  // The tail, by a mask: its bytes alone are read and written.
  const __mmask64 tail = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n - i));
  const __m512i v = _mm512_maskz_loadu_epi8(tail, src + i);
  const __mmask64 high = _mm512_movepi8_mask(v);
  __m512i mapped = v;
  if (low_changes) mapped = _mm512_mask_mov_epi8(v, ~high, _mm512_permutex2var_epi8(map0, v, map1));
  if (high_changes)
    mapped = _mm512_mask_mov_epi8(mapped, high, _mm512_permutex2var_epi8(map2, v, map3));
  _mm512_mask_storeu_epi8(dst + i, tail, mapped);
  const std::uint64_t found = find_stops<stop_count>(v, stops) & tail;
  return found != 0 ? i + static_cast<std::size_t>(__builtin_ctzll(found)) : n;
}

using BlockTranslator = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*,
                                        const RunTranslation&, const StopBytes&);

template <bool low_changes, bool high_changes>
constexpr BlockTranslator block_translators[4] = {&translate_blocks<low_changes, high_changes, 1>,
                                                  &translate_blocks<low_changes, high_changes, 2>,
                                                  &translate_blocks<low_changes, high_changes, 3>,
                                                  &translate_blocks<low_changes, high_changes, 4>};

template <int stop_count>
std::size_t copy_ascii_blocks(const unsigned char* src, std::size_t n, unsigned char* dst,
                              const StopBytes& stop) {
  __m512i stops[4];
  load_stops(stop, stops);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i v = load(src + i);
    store(dst + i, v);
    const std::uint64_t found = find_stops<stop_count>(v, stops) | _mm512_movepi8_mask(v);
    if (found != 0) return i + static_cast<std::size_t>(__builtin_ctzll(found));
  }
  if (i == n) return n;
  const __mmask64 tail = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n - i));
  const __m512i v = _mm512_maskz_loadu_epi8(tail, src + i);
  _mm512_mask_storeu_epi8(dst + i, tail, v);
  const std::uint64_t found = (find_stops<stop_count>(v, stops) | _mm512_movepi8_mask(v)) & tail;
  return found != 0 ? i + static_cast<std::size_t>(__builtin_ctzll(found)) : n;
}

using AsciiCopier = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*,
                                    const StopBytes&);
constexpr AsciiCopier ascii_copiers[5] = {&copy_ascii_blocks<0>, &copy_ascii_blocks<1>,
                                          &copy_ascii_blocks<2>, &copy_ascii_blocks<3>,
                                          &copy_ascii_blocks<4>};

using Places = std::array<unsigned char, 64>;

// Where the forms of half a block stand in pairs: for byte j of the half, its first byte from the
// first table of vpermt2b, then its second from the second.
constexpr Places pair_places(int half) {
  Places places{};
  for (std::size_t j = 0; j < 32; ++j) {
    const std::size_t at = 32 * static_cast<std::size_t>(half) + j;
    places[2 * j] = static_cast<unsigned char>(at);
    places[2 * j + 1] = static_cast<unsigned char>(64 + at);
  }
  return places;
}
constexpr Places pair_places_of[2] = {pair_places(0), pair_places(1)};

// Where the forms of a quarter of a block stand in threes: for byte j of the quarter, its first
// byte and its second as for pairs, and its third, which vpermb takes from the third column by the
// same place's low six bits.
constexpr Places triple_places(int quarter) {
  Places places{};
  for (std::size_t j = 0; j < 16; ++j) {
    const std::size_t at = 16 * static_cast<std::size_t>(quarter) + j;
    places[3 * j] = static_cast<unsigned char>(at);
    places[3 * j + 1] = static_cast<unsigned char>(64 + at);
    places[3 * j + 2] = static_cast<unsigned char>(at);
  }
  return places;
}
constexpr Places triple_places_of[4] = {triple_places(0), triple_places(1), triple_places(2),
                                        triple_places(3)};

// For vpermb: each place but the first takes the byte before it.
constexpr Places back_one_places = [] {
  Places places{};
  for (int k = 1; k < 64; ++k) places[k] = static_cast<unsigned char>(k - 1);
  return places;
}();

// Every second bit from bit 0 or 1, and every third from bit 0, 1 or 2 (48 of them).
constexpr std::uint64_t every_second = 0x5555555555555555;
constexpr std::uint64_t every_third = 0x0000249249249249;
static_assert(__builtin_popcountll(every_third) == 16 && (every_third << 2) >> 47 == 1,
              "sixteen bits three apart, the last of the third bits at bit 47");

// Writes the forms of a block's bytes, laid out in pairs by vpermt2b, and packed together by
// vpcompressb: `first` and `second` hold their bytes, `second` 0 where a form has one and for the
// bytes not kept. A whole block keeps every byte (a first byte may be 0: U+0000's form); else
// `keep` says which. Gives the bytes written.
template <bool whole>
inline std::size_t write_pairs(unsigned char* out, __m512i first, __m512i second, __mmask64 keep,
                               const __m512i (&pair_places)[2]) {
  std::size_t written = 0;
  for (int half = 0; half < 2; ++half) {
    const __m512i pairs = _mm512_permutex2var_epi8(first, pair_places[half], second);
    const __mmask64 firsts = whole ? every_second : _pdep_u64(keep >> 32 * half, every_second);
    const __mmask64 places =
        _kor_mask64(firsts, _mm512_mask_test_epi8_mask(every_second << 1, pairs, pairs));
    store(out + written, _mm512_maskz_compress_epi8(places, pairs));
    written += count(places);
  }
  return written;
}

// The same in threes, a quarter of the block at a time, where a form of three bytes is among
// them: `third` holds their third bytes, 0 for the others.
template <bool whole>
inline std::size_t write_triples(unsigned char* out, __m512i first, __m512i second, __m512i third,
                                 __mmask64 keep) {
  std::size_t written = 0;
  for (int quarter = 0; quarter < 4; ++quarter) {
    const __m512i places_of = load(triple_places_of[quarter].data());
    const __m512i triples = _mm512_mask_permutexvar_epi8(
        _mm512_permutex2var_epi8(first, places_of, second), every_third << 2, places_of, third);
    const __mmask64 firsts =
        whole ? every_third : _pdep_u64(keep >> 16 * quarter & 0xFFFF, every_third);
    const __mmask64 places = _kor_mask64(
        firsts, _mm512_mask_test_epi8_mask(every_third << 1 | every_third << 2, triples, triples));
    store(out + written, _mm512_maskz_compress_epi8(places, triples));
    written += count(places);
  }
  return written;
}

// Forms of 64 bytes at once. Each byte's form is looked up in the columns (0xFF: undefined) and
// written by write_pairs, or by write_triples where a form of three bytes is among them. A block
// ends before its first stop byte or undefined byte, and the run with it; the soft carriage
// return is left out.
// It stays one loop, above the ceiling of complexity: the masks of a block's stops, undefined
// bytes and soft carriage returns and the packing of its forms share the block's vectors, which
// the loop keeps in registers; the tests hold it to the plain kernel.
template <int stop_count, bool high, bool soft>
UnicodeRun bytes_to_utf8_blocks(  // NOLINT(readability-function-cognitive-complexity)
    const unsigned char* src, std::size_t n, unsigned char* dst, std::size_t room, CharsetId source,
    const StopBytes& stop) {
  const Utf8FormColumns& columns = utf8_form_columns[source];
  const __m512i first0 = load(columns.first);
  const __m512i first1 = load(columns.first + 64);
  const __m512i second0 = load(columns.second);
  const __m512i second1 = load(columns.second + 64);
  const __m512i pair_places[2] = {load(pair_places_of[0].data()), load(pair_places_of[1].data())};
  const __m512i undefined = bytes_of(0xFF);
  __m512i stops[4];
  load_stops(stop, stops);
  std::size_t i = 0;
  std::size_t w = 0;
  while (i < n && room - w >= unicode_room) {
    __mmask64 beyond;
    const __m512i v = load_block(src + i, n - i, beyond);
    const __mmask64 high_bytes = _mm512_movepi8_mask(v);
    const __mmask64 stopped = _kor_mask64(find_stops<stop_count>(v, stops), beyond);
    if (high && _kortestz_mask64_u8(high_bytes, stopped)) {
      store(dst + w, v);
      i += 64;
      w += 64;
      continue;
    }
    // The columns hold the half of the set that is not ASCII: the low seven bits pick the byte,
    // and the other half keeps its bytes.
    const __mmask64 looked_up = high ? high_bytes : _knot_mask64(high_bytes);
    __m512i first = _mm512_mask2_permutex2var_epi8(first0, v, looked_up, first1);
    const __mmask64 skipped = soft ? _mm512_cmpeq_epi8_mask(v, bytes_of(0x8D)) : 0;
    // The commonest block, ASCII with forms of one and two bytes: no stop byte, no undefined
    // byte (0xFF, or any of 0x80 and above in a set of seven bits), no form of three bytes, no
    // soft carriage return. Its places are known before the forms are, and do not wait for them.
    const __mmask64 unusual = _kor_mask64(
        _kor_mask64(stopped, skipped),
        _kor_mask64(_mm512_cmpge_epu8_mask(first, bytes_of(0xE0)), high ? 0 : high_bytes));
    if (_kortestz_mask64_u8(unusual, unusual)) {
      const __m512i second = _mm512_maskz_permutex2var_epi8(looked_up, second0, v, second1);
      w += write_pairs<true>(dst + w, first, second, ~__mmask64{0}, pair_places);
      i += 64;
      continue;
    }
    // Any other block: up to its first end, without its soft carriage returns.
    if (!high) first = _mm512_mask_mov_epi8(first, high_bytes, undefined);
    const __mmask64 ends =
        _kor_mask64(stopped, _mm512_mask_cmpeq_epi8_mask(_knot_mask64(skipped), first, undefined));
    const bool whole = _kortestz_mask64_u8(ends, skipped);
    const __mmask64 keep = whole ? ~__mmask64{0} : before_first(ends) & ~skipped;
    const __mmask64 later = high ? _kand_mask64(keep, high_bytes) : keep;
    const __m512i second = _mm512_maskz_permutex2var_epi8(later, second0, v, second1);
    const __mmask64 thirds = _mm512_mask_cmpge_epu8_mask(keep, first, bytes_of(0xE0));
    if (_kortestz_mask64_u8(thirds, thirds)) {
      w += whole ? write_pairs<true>(dst + w, first, second, keep, pair_places)
                 : write_pairs<false>(dst + w, first, second, keep, pair_places);
    } else {
      const __m512i third =
          _mm512_maskz_permutex2var_epi8(later, load(columns.third), v, load(columns.third + 64));
      w += whole ? write_triples<true>(dst + w, first, second, third, keep)
                 : write_triples<false>(dst + w, first, second, third, keep);
    }
    if (!whole && !_kortestz_mask64_u8(ends, ends)) {
      i += static_cast<std::size_t>(__builtin_ctzll(ends));
      break;
    }
    i += 64;
  }
  return {i, w};
}

// The bytes that the target writes for the sequences of two bytes that start at `leads` of `v`
// (at src), put in `out` at the places of their second bytes: one vpermb by the low six bits of
// the second bytes for each first byte, in the block of 64 characters that it starts.
inline __m512i look_up_pairs(__m512i out, __m512i v, __mmask64 leads, const unsigned char* src,
                             const CharBlock* blocks, const SetBlocks& set) {
  for (__mmask64 left = leads; left != 0;) {
    const unsigned char b0 = src[__builtin_ctzll(left)];
    const __mmask64 same = _mm512_mask_cmpeq_epi8_mask(leads, v, bytes_of(b0));
    out = _mm512_mask_permutexvar_epi8(out, same << 1, v, load(blocks[set.low[b0 & 0x1F]].data()));
    left &= ~same;
  }
  return out;
}

// The same for sequences of three bytes, by their first two bytes and the pages.
inline __m512i look_up_threes(__m512i out, __m512i v, __mmask64 leads, const unsigned char* src,
                              const CharBlock* blocks, const BlockPage* pages,
                              const SetBlocks& set) {
  for (__mmask64 left = leads; left != 0;) {
    const int at = __builtin_ctzll(left);
    const unsigned char b0 = src[at];
    const unsigned char b1 = src[at + 1];
    const __mmask64 same = _mm512_mask_cmpeq_epi8_mask(leads, v, bytes_of(b0)) &
                           _mm512_cmpeq_epi8_mask(v, bytes_of(b1)) >> 1;
    const CharBlock& block = blocks[pages[set.pages[b0 & 0x0F]][b1 & 0x3F]];
    out = _mm512_mask_permutexvar_epi8(out, same << 2, v, load(block.data()));
    left &= ~same;
  }
  return out;
}

// Characters of 64 bytes at once. A sequence of two bytes (0xC2 to 0xDF, then 0x80 to 0xBF) is
// looked up in the block of its first byte, of three (0xE1 to 0xEC or 0xEE to 0xEF, then two of
// 0x80 to 0xBF) in the block of its first two, by vpermb with the low six bits of its last byte:
// one lookup for all the characters of a block. The first bytes go, and vpcompressb packs the
// rest. A block ends before the first stop byte, character that the target lacks, or other
// sequence; one whose sequence runs past the block's end starts the next block.
template <int stop_count, bool ascii_target>
UnicodeRun utf8_to_bytes_blocks(const unsigned char* src, std::size_t n, unsigned char* dst,
                                std::size_t room, CharsetId to, const StopBytes& stop) {
  const CharBlock* const blocks = char_byte_tables.blocks;
  const BlockPage* const pages = char_byte_tables.pages;
  const SetBlocks& set = char_byte_tables.sets[to];
  const __m512i ascii0 = load(blocks[set.low[0]].data());
  const __m512i ascii1 = load(blocks[set.low[1]].data());
  const __m512i back_one = load(back_one_places.data());
  // The blocks of a pair of first bytes, 2k and 2k + 1, for vpermi2b, kept from block to block:
  // the letters of one language mostly start with one pair (0xC2 and 0xC3 for Latin-1, 0xD0
  // and 0xD1 for Cyrillic). None at first: no first byte is 0.
  __m512i pair_first = _mm512_setzero_si512();
  __m512i pair0 = pair_first;
  __m512i pair1 = pair_first;
  __m512i stops[4];
  load_stops(stop, stops);
  std::size_t i = 0;
  std::size_t w = 0;
  while (i < n && room - w >= unicode_room) {
    // A sequence that the run's end cuts is left to the plain step.
    __mmask64 beyond;
    const __m512i v = load_block(src + i, n - i, beyond);
    const __mmask64 high_bytes = _mm512_movepi8_mask(v);
    const __mmask64 stopped = _kor_mask64(find_stops<stop_count>(v, stops), beyond);
    if (ascii_target && _kortestz_mask64_u8(high_bytes, stopped)) {
      store(dst + w, v);
      i += 64;
      w += 64;
      continue;
    }
    const __mmask64 nexts = _mm512_mask_cmplt_epu8_mask(high_bytes, v, bytes_of(0xC0));
    const __mmask64 firsts2 =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, bytes_of(0xC2)), bytes_of(0xDF - 0xC2));
    const __mmask64 leads2 = firsts2 & nexts >> 1;
    const __mmask64 lasts2 = leads2 << 1;
    __m512i out = ascii_target ? v : _mm512_permutex2var_epi8(ascii0, v, ascii1);
    // A 0 looked up is a character that the target lacks; U+0000 is written as 0 by every set.
    const __mmask64 nuls = ascii_target ? 0 : _mm512_testn_epi8_mask(v, v);
    // The commonest block beyond ASCII: sequences of two bytes alone, all whole, no stop byte.
    if (stopped == 0 && high_bytes == (leads2 | lasts2)) {
      // Those of the pair are looked up by their second byte, the low bit of the first byte
      // put in as bit 6, which picks the block; any others by look_up_pairs.
      const __m512i even = _mm512_and_si512(v, bytes_of(0xFE));
      __mmask64 in_pair = _mm512_mask_cmpeq_epi8_mask(leads2, even, pair_first);
      if (in_pair != leads2) {
        const unsigned char b0 = src[i + __builtin_ctzll(leads2 & ~in_pair)] & 0xFE;
        pair_first = bytes_of(b0);
        pair0 = load(blocks[set.low[b0 & 0x1F]].data());
        pair1 = load(blocks[set.low[(b0 & 0x1F) + 1]].data());
        in_pair = _mm512_mask_cmpeq_epi8_mask(leads2, even, pair_first);
      }
      const __m512i before = _mm512_maskz_permutexvar_epi8(~__mmask64{1}, back_one, v);
      const __m512i low_bit = _mm512_and_si512(before, bytes_of(1));
      const __m512i places = _mm512_or_si512(v, _mm512_slli_epi16(low_bit, 6));
      out = _mm512_mask_mov_epi8(out, in_pair << 1, _mm512_permutex2var_epi8(pair0, places, pair1));
      out = look_up_pairs(out, v, leads2 & ~in_pair, src + i, blocks, set);
      const __mmask64 zeros = _mm512_testn_epi8_mask(out, out);
      const __mmask64 lacking =
          (ascii_target ? 0 : zeros & ~high_bytes & ~nuls) | (zeros & lasts2) >> 1;
      // Where nothing is lacking, the commonest case, the places kept do not wait for the lookups.
      if (lacking == 0) {
        store(dst + w, _mm512_maskz_compress_epi8(~leads2, out));
        w += 64 - count(leads2);
        i += 64;
        continue;
      }
      const __mmask64 keep = before_first(lacking) & ~leads2;
      store(dst + w, _mm512_maskz_compress_epi8(keep, out));
      w += count(keep);
      i += static_cast<std::size_t>(__builtin_ctzll(lacking));
      break;
    }
    const __mmask64 firsts3 =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, bytes_of(0xE1)), bytes_of(0xEF - 0xE1)) &
        ~_mm512_cmpeq_epi8_mask(v, bytes_of(0xED));
    const __mmask64 leads3 = firsts3 & nexts >> 1 & nexts >> 2;
    const __mmask64 lasts3 = leads3 << 2;
    out = look_up_pairs(out, v, leads2, src + i, blocks, set);
    out = look_up_threes(out, v, leads3, src + i, blocks, pages, set);
    const __mmask64 inner = lasts2 | leads3 << 1 | lasts3;  // the bytes after a first byte
    const __mmask64 zeros = _mm512_testn_epi8_mask(out, out);
    const __mmask64 lacking = (ascii_target ? 0 : zeros & ~high_bytes & ~nuls) |
                              (zeros & lasts2) >> 1 | (zeros & lasts3) >> 2;
    // Every other byte of 0x80 and above is in a sequence of four bytes, or broken.
    const __mmask64 other = high_bytes & ~leads2 & ~leads3 & ~inner;
    const __mmask64 ends = stopped | lacking | other;
    const __mmask64 keep = before_first(ends) & ~(leads2 | leads3 | leads3 << 1);
    store(dst + w, _mm512_maskz_compress_epi8(keep, out));
    w += count(keep);
    if (ends == 0) {
      i += 64;
      continue;
    }
    const int at = __builtin_ctzll(ends);
    i += static_cast<std::size_t>(at);
    // A sequence that the block's end cuts starts the next block; any other end is the run's.
    const bool cut = (at == 63 && (firsts2 >> 63) != 0) || (at >= 62 && (firsts3 >> at & 1) != 0);
    if (!cut) break;
  }
  return {i, w};
}

using Utf8Writer = UnicodeRun (*)(const unsigned char*, std::size_t, unsigned char*, std::size_t,
                                  CharsetId, const StopBytes&);

template <bool ascii, bool soft>
constexpr Utf8Writer to_utf8_writers[5] = {
    &bytes_to_utf8_blocks<0, ascii, soft>, &bytes_to_utf8_blocks<1, ascii, soft>,
    &bytes_to_utf8_blocks<2, ascii, soft>, &bytes_to_utf8_blocks<3, ascii, soft>,
    &bytes_to_utf8_blocks<4, ascii, soft>};
template <bool ascii>
constexpr Utf8Writer from_utf8_writers[5] = {
    &utf8_to_bytes_blocks<0, ascii>, &utf8_to_bytes_blocks<1, ascii>,
    &utf8_to_bytes_blocks<2, ascii>, &utf8_to_bytes_blocks<3, ascii>,
    &utf8_to_bytes_blocks<4, ascii>};

// Maps the `n` bytes of `src`, 64 at a time and the tail by a mask.
std::size_t translate_run(const unsigned char* src, std::size_t n, unsigned char* dst,
                          const RunTranslation& t, const StopBytes& stop) {
  bool low = false;
  bool high = false;
  for (int k = 0; k < t.nibble_count; ++k) (t.nibbles[k] < 8 ? low : high) = true;
  const BlockTranslator* translators =
      low    ? (high ? block_translators<true, true> : block_translators<true, false>)
      : high ? block_translators<false, true>
             : block_translators<false, false>;
  return translators[stop.count - 1](src, n, dst, t, stop);
}

std::size_t copy_ascii_run(const unsigned char* src, std::size_t n, unsigned char* dst,
                           const StopBytes& stop) {
  return ascii_copiers[stop.count](src, n, dst, stop);
}

// Writes the bytes of `src`, read in `source`, in UTF-8, 64 at a time: each byte's form looked up
// in the columns of its set, and the forms packed together.
UnicodeRun bytes_to_utf8_run(const unsigned char* src, std::size_t n, unsigned char* dst,
                             std::size_t room, CharsetId source, const StopBytes& stop) {
  // `source` is a single-byte set of the table: said here, so that the compiler does not take
  // the path of a negative one through is_soft_cr for an index out of bounds.
  if (source < 0 || source >= charset_count) __builtin_unreachable();
  // The soft carriage return needs looking for only where it is no stop byte.
  const bool soft = is_soft_cr(source, 0x8D) && !stop.stops[0x8D];
  const bool high = utf8_form_columns[source].high;
  const Utf8Writer* writers =
      high ? (soft ? to_utf8_writers<true, true> : to_utf8_writers<true, false>)
           : (soft ? to_utf8_writers<false, true> : to_utf8_writers<false, false>);
  return writers[stop.count](src, n, dst, room, source, stop);
}

// Writes the UTF-8 characters of `src` in `to`, 64 bytes at a time: sequences of two bytes
// through the blocks of U+0000 to U+07FF, of three through the pages, each block of 64
// characters looked up for all its characters at once; those of three bytes that start with 0xE0
// or 0xED are left to the plain step, which checks their second byte's narrower range.
UnicodeRun utf8_to_bytes_run(const unsigned char* src, std::size_t n, unsigned char* dst,
                             std::size_t room, CharsetId to, const StopBytes& stop) {
  const Utf8Writer write = utf8_form_columns[to].high ? from_utf8_writers<true>[stop.count]
                                                      : from_utf8_writers<false>[stop.count];
  return write(src, n, dst, room, to, stop);
}

}  // namespace

// Mapping and copying take blocks of 64 too, and runs of any length, their tails by a mask:
// mapping through vpermi2b measures more than twice as fast as AVX2's tables of nibbles, copying
// as fast.
const WideKernel avx512_kernel{
    &translate_run, &copy_ascii_run, 1, &bytes_to_utf8_run, 1, &utf8_to_bytes_run, 1, unicode_room};

}  // namespace morva
