#include "charset/byte_runs.h"

#include <cstring>

#include "charset/code_pages.h"

#if defined(MORVA_HAVE_AVX2)
#include "charset/byte_runs_avx2.h"
#endif
#if defined(MORVA_HAVE_AVX512)
#include "charset/byte_runs_avx512.h"
#endif

namespace morva {
namespace {

constexpr StopBytes make_stop_bytes(bool at_line_end, bool drop_lf, bool drop_soft) {
  StopBytes s{1, {0x01, 0, 0, 0}, {}};
  if (at_line_end) s.bytes[s.count++] = 0x0D;
  if (at_line_end || drop_lf) s.bytes[s.count++] = 0x0A;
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

}  // namespace

const StopBytes& stop_bytes_for(bool at_line_end, bool drop_lf, bool drop_soft) {
  return stop_bytes[at_line_end][drop_lf][drop_soft];
}

RunTranslation make_run_translation(const ByteMap& map, std::uint16_t nibbles) {
  RunTranslation t{&map, 0, {}};
  for (unsigned rest = nibbles; rest != 0; rest &= rest - 1)
    t.nibbles[t.nibble_count++] = static_cast<unsigned char>(__builtin_ctz(rest));
  return t;
}

RunTranslation table_translation(CharsetId from, CharsetId to) {
  return make_run_translation(translation_map(from, to), changed_nibbles_of(from, to));
}

RunTranslation copying_translation() {
  return {&identity_map(), 0, {}};
}

namespace {

// The wide parts of a kernel: the whole blocks of a run, which the plain loop then finishes.
struct WideParts {
  std::size_t (*translate_blocks)(const unsigned char*, std::size_t, unsigned char*,
                                  const RunTranslation&, const StopBytes&);
  std::size_t (*copy_ascii_blocks)(const unsigned char*, std::size_t, unsigned char*,
                                   const StopBytes&);
  std::size_t shortest;  // the shortest run that the two above take: shorter go to the plain loop
  UnicodeRun (*bytes_to_utf8_blocks)(const unsigned char*, std::size_t, unsigned char*, std::size_t,
                                     CharsetId, const StopBytes&);
  UnicodeRun (*utf8_to_bytes_blocks)(const unsigned char*, std::size_t, unsigned char*, std::size_t,
                                     CharsetId, const StopBytes&);
  std::size_t unicode_block;  // the bytes of a block into or out of UTF-8
  std::size_t unicode_room;   // the room that such a block needs
};

#if defined(MORVA_HAVE_AVX2)
constexpr WideParts avx2_parts{&translate_blocks_avx2,     &copy_ascii_blocks_avx2,    32,
                               &bytes_to_utf8_blocks_avx2, &utf8_to_bytes_blocks_avx2, 32,
                               avx2_unicode_room};
#endif
#if defined(MORVA_HAVE_AVX512)
// Mapping and copying take blocks of 64 too, and runs of any length, their tails by a mask:
// mapping through vpermi2b measures more than twice as fast as AVX2's tables of nibbles, copying
// as fast.
constexpr WideParts avx512_parts{&translate_blocks_avx512,     &copy_ascii_blocks_avx512,    1,
                                 &bytes_to_utf8_blocks_avx512, &utf8_to_bytes_blocks_avx512, 64,
                                 avx512_unicode_room};
#endif

// The wide parts of `kernel`, or nullptr for the plain kernel and for a kernel this build lacks.
const WideParts* wide_parts(RunKernel kernel) {
  switch (kernel) {
    case RunKernel::plain:
      return nullptr;
    case RunKernel::avx2:
#if defined(MORVA_HAVE_AVX2)
      return &avx2_parts;
#else
      return nullptr;
#endif
    case RunKernel::avx512:
#if defined(MORVA_HAVE_AVX512)
      return &avx512_parts;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

bool runs_on_this_processor(RunKernel kernel) {
  switch (kernel) {
    case RunKernel::plain:
      return true;
    case RunKernel::avx2:
#if defined(MORVA_HAVE_AVX2)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case RunKernel::avx512:
#if defined(MORVA_HAVE_AVX512)
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
             __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

// Whether the wide parts may look for the stop bytes of a UTF-8 text anywhere: where each is
// ASCII, it cannot stand inside a sequence, and so it is always where a character starts.
bool stops_are_ascii(const StopBytes& stop) {
  for (int k = 0; k < stop.count; ++k)
    if (stop.bytes[k] >= 0x80) return false;
  return true;
}

// The plain step of bytes_to_utf8_until_stop: byte `b` of `source` written at `dst` as its
// form. Gives the bytes written, 0 for the soft carriage return, or -1 to stop before `b`.
int byte_to_utf8(unsigned char b, unsigned char* dst, CharsetId source, const StopBytes& stop) {
  if (stop.stops[b]) return -1;
  if (is_soft_cr(source, b)) return 0;
  const Utf8Bytes& form = code_page_utf8(source, b);
  if (form.length == 0) return -1;
  std::memcpy(dst, form.bytes, 3);  // room is kept for char_max_length
  return form.length;
}

// The plain step of utf8_to_bytes_until_stop: the character that starts at `src` (n > 0 bytes)
// written in set `to` at `dst`, through `tables` (a copy of char_byte_tables, which a write
// through `dst` cannot change); `ascii` where `to` writes ASCII as it stands. Gives the bytes
// taken, or 0 to stop before it: a broken or cut sequence, and a character of four bytes, since
// every character of the single-byte sets is below U+10000.
std::size_t utf8_to_byte(const unsigned char* src, std::size_t n, unsigned char* dst, CharsetId to,
                         const CharByteTables& tables, bool ascii, const StopBytes& stop) {
  const unsigned char b0 = src[0];
  if (stop.stops[b0]) return 0;
  if (b0 < 0x80 && ascii) {
    dst[0] = b0;
    return 1;
  }
  const Decoded d = decode_utf8(src, src + n);
  if (d.c == no_char || d.c >= 0x10000) return 0;
  const unsigned char byte = block_byte(tables, to, d.c);
  if (byte == 0 && d.c != 0) return 0;  // lacking: every set writes U+0000 as 0
  dst[0] = byte;
  return static_cast<std::size_t>(d.length);
}

}  // namespace

std::vector<RunKernel> available_run_kernels() {
  std::vector<RunKernel> kernels;
  for (RunKernel kernel : {RunKernel::plain, RunKernel::avx2, RunKernel::avx512})
    if (runs_on_this_processor(kernel)) kernels.push_back(kernel);
  return kernels;
}

RunKernel choose_run_kernel(bool force_plain) {
  return force_plain ? RunKernel::plain : available_run_kernels().back();
}

std::size_t translate_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                 const RunTranslation& t, const StopBytes& stop, RunKernel kernel) {
  std::size_t i = 0;
  if (const WideParts* wide = wide_parts(kernel); wide != nullptr && n >= wide->shortest)
    i = wide->translate_blocks(src, n, dst, t, stop);
  // The plain loop finishes the tail of the blocks; after a stop found in them it ends at once.
  const ByteMap& map = *t.map;
  for (; i < n && !stop.stops[src[i]]; ++i) dst[i] = map[src[i]];
  return i;
}

std::size_t copy_plain_ascii(const unsigned char* src, std::size_t n, unsigned char* dst,
                             const StopBytes& stop, RunKernel kernel) {
  std::size_t i = 0;
  if (const WideParts* wide = wide_parts(kernel); wide != nullptr && n >= wide->shortest)
    i = wide->copy_ascii_blocks(src, n, dst, stop);
  for (; i < n && src[i] < 0x80 && !stop.stops[src[i]]; ++i) dst[i] = src[i];
  return i;
}

// Both runs through UTF-8 take whole blocks by the wide part while they can, and characters by
// the plain step where it stopped: the one it could not do, which may end the run, and those of
// the tail, where less than a block of the text or of the room is left; after a character it
// could not do the blocks go on.
UnicodeRun bytes_to_utf8_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                    std::size_t room, CharsetId source, const StopBytes& stop,
                                    RunKernel kernel) {
  const WideParts* wide = wide_parts(kernel);
  std::size_t i = 0;
  std::size_t w = 0;
  while (true) {
    if (wide != nullptr && n - i >= wide->unicode_block && room - w >= wide->unicode_room) {
      const UnicodeRun blocks =
          wide->bytes_to_utf8_blocks(src + i, n - i, dst + w, room - w, source, stop);
      i += blocks.taken;
      w += blocks.written;
    }
    do {
      if (i == n || room - w < static_cast<std::size_t>(char_max_length)) return {i, w};
      const int written = byte_to_utf8(src[i], dst + w, source, stop);
      if (written < 0) return {i, w};
      ++i;
      w += static_cast<std::size_t>(written);
    } while (wide == nullptr || n - i < wide->unicode_block || room - w < wide->unicode_room);
  }
}

UnicodeRun utf8_to_bytes_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                    std::size_t room, CharsetId to, const StopBytes& stop,
                                    RunKernel kernel) {
  const WideParts* wide = stops_are_ascii(stop) ? wide_parts(kernel) : nullptr;
  const CharByteTables tables = char_byte_tables;
  const bool ascii = utf8_form_columns[to].high;
  std::size_t i = 0;
  std::size_t w = 0;
  while (true) {
    if (wide != nullptr && n - i >= wide->unicode_block && room - w >= wide->unicode_room) {
      const UnicodeRun blocks =
          wide->utf8_to_bytes_blocks(src + i, n - i, dst + w, room - w, to, stop);
      i += blocks.taken;
      w += blocks.written;
    }
    do {
      if (i == n || room - w < static_cast<std::size_t>(char_max_length)) return {i, w};
      const std::size_t taken = utf8_to_byte(src + i, n - i, dst + w, to, tables, ascii, stop);
      if (taken == 0) return {i, w};
      i += taken;
      ++w;
    } while (wide == nullptr || n - i < wide->unicode_block || room - w < wide->unicode_room);
  }
}

}  // namespace morva
