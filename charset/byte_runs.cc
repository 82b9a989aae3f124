#include "charset/byte_runs.h"

#if defined(MORVA_HAVE_AVX2)
#include "charset/byte_runs_avx2.h"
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

// The wide part of a kernel: the whole blocks of a run, which the plain loop then finishes.
struct WideParts {
  std::size_t (*translate_blocks)(const unsigned char*, std::size_t, unsigned char*,
                                  const RunTranslation&, const StopBytes&);
  std::size_t (*copy_ascii_blocks)(const unsigned char*, std::size_t, unsigned char*,
                                   const StopBytes&);
  std::size_t block;  // the bytes of a block: shorter runs go to the plain loop alone
};

#if defined(MORVA_HAVE_AVX2)
constexpr WideParts avx2_parts{&translate_blocks_avx2, &copy_ascii_blocks_avx2, 32};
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
  }
  return false;
}

}  // namespace

std::vector<RunKernel> available_run_kernels() {
  std::vector<RunKernel> kernels;
  for (RunKernel kernel : {RunKernel::plain, RunKernel::avx2})
    if (runs_on_this_processor(kernel)) kernels.push_back(kernel);
  return kernels;
}

RunKernel choose_run_kernel(bool force_plain) {
  return force_plain ? RunKernel::plain : available_run_kernels().back();
}

std::size_t translate_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                 const RunTranslation& t, const StopBytes& stop, RunKernel kernel) {
  std::size_t i = 0;
  if (const WideParts* wide = wide_parts(kernel); wide != nullptr && n >= wide->block)
    i = wide->translate_blocks(src, n, dst, t, stop);
  // The plain loop finishes the tail of the blocks; after a stop found in them it ends at once.
  const ByteMap& map = *t.map;
  for (; i < n && !stop.stops[src[i]]; ++i) dst[i] = map[src[i]];
  return i;
}

std::size_t copy_plain_ascii(const unsigned char* src, std::size_t n, unsigned char* dst,
                             const StopBytes& stop, RunKernel kernel) {
  std::size_t i = 0;
  if (const WideParts* wide = wide_parts(kernel); wide != nullptr && n >= wide->block)
    i = wide->copy_ascii_blocks(src, n, dst, stop);
  for (; i < n && src[i] < 0x80 && !stop.stops[src[i]]; ++i) dst[i] = src[i];
  return i;
}

}  // namespace morva
