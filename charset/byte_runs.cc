#include "charset/byte_runs.h"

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

bool run_kernel_available(RunKernel kernel) {
  if (kernel == RunKernel::plain) return true;
#if defined(MORVA_HAVE_AVX2)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

RunKernel choose_run_kernel(bool force_plain) {
  return !force_plain && run_kernel_available(RunKernel::avx2) ? RunKernel::avx2
                                                               : RunKernel::plain;
}

std::size_t translate_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                 const RunTranslation& t, const StopBytes& stop, RunKernel kernel) {
  std::size_t i = 0;
#if defined(MORVA_HAVE_AVX2)
  if (kernel == RunKernel::avx2 && n >= 32) i = translate_blocks_avx2(src, n, dst, t, stop);
#else
  (void)kernel;
#endif
  // The plain loop finishes the tail of the blocks; after a stop found in them it ends at once.
  const ByteMap& map = *t.map;
  for (; i < n && !stop.stops[src[i]]; ++i) dst[i] = map[src[i]];
  return i;
}

std::size_t copy_plain_ascii(const unsigned char* src, std::size_t n, unsigned char* dst,
                             const StopBytes& stop, RunKernel kernel) {
  std::size_t i = 0;
#if defined(MORVA_HAVE_AVX2)
  if (kernel == RunKernel::avx2 && n >= 32) i = copy_ascii_blocks_avx2(src, n, dst, stop);
#else
  (void)kernel;
#endif
  for (; i < n && src[i] < 0x80 && !stop.stops[src[i]]; ++i) dst[i] = src[i];
  return i;
}

}  // namespace morva
