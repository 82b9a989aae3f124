#include "charset/byte_runs.h"

#include <array>
#include <cstring>
#include <iterator>

#include "charset/code_page_tables.h"
#include "charset/wide_kernel.h"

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
  // Made once: every message asks for the translation of the set it is read in.
  using Row = std::array<RunTranslation, table_set_count + 1>;
  static const std::array<Row, table_set_count> translations = [] {
    std::array<Row, table_set_count> made{};
    for (CharsetId f = 0; f < table_set_count; ++f)
      for (CharsetId t = -1; t < table_set_count; ++t)
        made[f][t + 1] = make_run_translation(translation_map(f, t), changed_nibbles_of(f, t));
    return made;
  }();
  return translations[from][to + 1];
}

RunTranslation copying_translation() {
  return {&identity_map(), 0, {}};
}

namespace {

bool runs_everywhere() {
  return true;
}

#if defined(MORVA_HAVE_AVX2)
bool runs_avx2() {
  return __builtin_cpu_supports("avx2");
}
#endif

#if defined(MORVA_HAVE_AVX512)
bool runs_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}
#endif

// A kernel: its name, its wide parts (none for the plain one), and whether this processor runs
// it. A kernel that this build lacks has neither parts nor a processor that runs it.
struct KernelRow {
  RunKernel kernel;
  const char* name;
  const WideKernel* wide;
  bool (*runs_here)();
};

// Every kernel, in the order of RunKernel, which is also their order of priority: the last that
// this processor runs is the one chosen.
// clang-format off
constexpr KernelRow kernel_rows[] = {
  // kernel, name, wide parts, runs here
  {RunKernel::plain, "plain", nullptr, runs_everywhere},
#if defined(MORVA_HAVE_AVX2)
  {RunKernel::avx2, "avx2", &avx2_kernel, runs_avx2},
#else
  {RunKernel::avx2, "avx2", nullptr, [] { return false; }},
#endif
#if defined(MORVA_HAVE_AVX512)
  {RunKernel::avx512, "avx512", &avx512_kernel, runs_avx512},
#else
  {RunKernel::avx512, "avx512", nullptr, [] { return false; }},
#endif
};
// clang-format on

constexpr bool rows_are_in_kernel_order() {
  for (std::size_t i = 0; i < std::size(kernel_rows); ++i)
    if (static_cast<std::size_t>(kernel_rows[i].kernel) != i) return false;
  return true;
}
static_assert(rows_are_in_kernel_order(), "a kernel's row stands out of its place");
static_assert(kernel_rows[0].kernel == RunKernel::plain && kernel_rows[0].wide == nullptr,
              "the plain kernel comes first and has no wide parts");

const KernelRow& row_of(RunKernel kernel) {
  return kernel_rows[static_cast<std::size_t>(kernel)];
}

// The wide parts of `kernel`, or nullptr for the plain kernel and for a kernel this build lacks.
const WideKernel* wide_parts(RunKernel kernel) {
  return row_of(kernel).wide;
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
  for (const KernelRow& row : kernel_rows)
    if (row.runs_here()) kernels.push_back(row.kernel);
  return kernels;
}

std::vector<const char*> run_kernel_names() {
  std::vector<const char*> names;
  for (const KernelRow& row : kernel_rows) names.push_back(row.name);
  return names;
}

const char* run_kernel_name(RunKernel kernel) {
  return row_of(kernel).name;
}

RunKernel best_run_kernel() {
  return available_run_kernels().back();
}

std::optional<RunKernel> find_run_kernel(std::string_view name) {
  for (const KernelRow& row : kernel_rows)
    if (name == row.name && row.runs_here()) return row.kernel;
  return std::nullopt;
}

std::size_t translate_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                 const RunTranslation& t, const StopBytes& stop, RunKernel kernel) {
  std::size_t i = 0;
  if (const WideKernel* wide = wide_parts(kernel); wide != nullptr && n >= wide->shortest)
    i = wide->translate_blocks(src, n, dst, t, stop);
  // The plain loop finishes the tail of the blocks; after a stop found in them it ends at once.
  const ByteMap& map = *t.map;
  for (; i < n && !stop.stops[src[i]]; ++i) dst[i] = map[src[i]];
  return i;
}

std::size_t copy_plain_ascii(const unsigned char* src, std::size_t n, unsigned char* dst,
                             const StopBytes& stop, RunKernel kernel) {
  std::size_t i = 0;
  if (const WideKernel* wide = wide_parts(kernel); wide != nullptr && n >= wide->shortest)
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
  const WideKernel* wide = wide_parts(kernel);
  std::size_t i = 0;
  std::size_t w = 0;
  while (true) {
    if (wide != nullptr && n - i >= wide->to_utf8_block && room - w >= wide->unicode_room) {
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
    } while (wide == nullptr || n - i < wide->to_utf8_block || room - w < wide->unicode_room);
  }
}

UnicodeRun utf8_to_bytes_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                    std::size_t room, CharsetId to, const StopBytes& stop,
                                    RunKernel kernel) {
  const WideKernel* wide = stops_are_ascii(stop) ? wide_parts(kernel) : nullptr;
  const CharByteTables tables = char_byte_tables;
  const bool ascii = utf8_form_columns[to].high;
  std::size_t i = 0;
  std::size_t w = 0;
  while (true) {
    if (wide != nullptr && n - i >= wide->from_utf8_block && room - w >= wide->unicode_room) {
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
    } while (wide == nullptr || n - i < wide->from_utf8_block || room - w < wide->unicode_room);
  }
}

}  // namespace morva
