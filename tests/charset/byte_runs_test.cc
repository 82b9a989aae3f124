#include "charset/byte_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace morva {
namespace {

struct RunOutcome {
  std::size_t count;
  std::vector<unsigned char> bytes;  // the first `count` of them
};

RunOutcome translate(const std::vector<unsigned char>& src, const RunTranslation& t,
                     const StopBytes& stop, RunKernel kernel) {
  // Exactly as large as the run: a kernel may write up to its end, never beyond.
  std::vector<unsigned char> dst(src.size(), 0xEE);
  const std::size_t count =
      translate_until_stop(src.data(), src.size(), dst.data(), t, stop, kernel);
  dst.resize(count);
  return {count, dst};
}

// What the run must give: the mapped bytes up to the first stop byte.
RunOutcome plain(const std::vector<unsigned char>& src, const ByteMap& map, const StopBytes& stop) {
  RunOutcome want{0, {}};
  while (want.count < src.size() && !stop.stops[src[want.count]])
    want.bytes.push_back(map[src[want.count++]]);
  return want;
}

TEST(TranslateUntilStop, StopBytesOfEachState) {
  EXPECT_EQ(stop_bytes_for(false, false, false).count, 1);
  const StopBytes& all = stop_bytes_for(true, true, true);
  EXPECT_EQ(all.count, 4);
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(all.stops[b], b == 0x01 || b == 0x0D || b == 0x0A || b == 0x8D) << b;
  EXPECT_TRUE(stop_bytes_for(false, true, false).stops[0x0A]);
  EXPECT_FALSE(stop_bytes_for(false, true, false).stops[0x0D]);
  // A line ends at CR or LF, so both stop where a line end matters.
  EXPECT_TRUE(stop_bytes_for(true, false, false).stops[0x0A]);
  EXPECT_EQ(stop_bytes_for(true, true, false).count, 3);
}

std::vector<RunKernel> kernels() {
  return available_run_kernels();
}

TEST(RunKernels, TheChoiceAtStart) {
  const std::vector<RunKernel> all = kernels();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), RunKernel::plain);
  EXPECT_EQ(best_run_kernel(), all.back());
}

// A kernel is found by its name where the processor runs it, and by no other name.
TEST(RunKernels, FoundByName) {
  const std::vector<RunKernel> all = kernels();
  for (const char* name : run_kernel_names()) {
    SCOPED_TRACE(name);
    const std::optional<RunKernel> found = find_run_kernel(name);
    const bool runs = std::any_of(all.begin(), all.end(), [&](RunKernel k) {
      return std::string_view(run_kernel_name(k)) == name;
    });
    EXPECT_EQ(found.has_value(), runs);
    if (found) {
      EXPECT_STREQ(run_kernel_name(*found), name);
    }
  }
  EXPECT_EQ(find_run_kernel("plain"), RunKernel::plain);
  for (const char* name : {"", "PLAIN", "avx", "avx2 ", "sse2", "neon"})
    EXPECT_FALSE(find_run_kernel(name).has_value()) << name;
}

// The wide kernels of the table of kernels are the ones the build compiles, each from a source
// of its own: the table and the build's list name the same kernels, in the same order.
TEST(RunKernels, TheTableNamesTheKernelsTheBuildCompiles) {
  std::string names;
  for (const char* name : run_kernel_names())
    if (std::string_view(name) != "plain") names += names.empty() ? name : std::string(",") + name;
  const std::string built = MORVA_WIDE_KERNELS;
  if (built.empty()) GTEST_SKIP() << "this build compiles no wide kernel";
  EXPECT_EQ(names, built);
}

#if defined(__x86_64__)
// Every kernel that the processor runs is listed, so that none goes untested where it runs.
TEST(RunKernels, EveryKernelThatTheProcessorRunsIsListed) {
  const std::vector<RunKernel> all = kernels();
  const auto listed = [&](RunKernel k) {
    return std::find(all.begin(), all.end(), k) != all.end();
  };
  EXPECT_EQ(listed(RunKernel::avx2), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(listed(RunKernel::avx512), __builtin_cpu_supports("avx512vbmi2") &&
                                           __builtin_cpu_supports("avx512vbmi") &&
                                           __builtin_cpu_supports("avx512bw"));
}
#endif

TEST(TranslateUntilStop, EveryKernelAgreesWithThePlainLoopForEveryPairOfSets) {
  std::mt19937 rng(7);
  for (CharsetId from = 0; from <= 10; ++from) {
    for (CharsetId to = 0; to <= 10; ++to) {
      const ByteMap& map = translation_map(from, to);
      const RunTranslation t = table_translation(from, to);
      for (int round = 0; round < 60; ++round) {
        const StopBytes& stop = stop_bytes_for(rng() % 2, rng() % 2, rng() % 2);
        // Lengths around the block sizes, stop bytes rare or frequent, anywhere in the run.
        std::vector<unsigned char> src(rng() % 200);
        const unsigned stop_odds = 1 + rng() % 300;
        for (unsigned char& b : src) {
          b = static_cast<unsigned char>(rng());
          if (stop.stops[b] && rng() % stop_odds != 0) b = 'x';
        }
        const RunOutcome want = plain(src, map, stop);
        for (RunKernel kernel : kernels()) {
          const RunOutcome got = translate(src, t, stop, kernel);
          ASSERT_EQ(got.count, want.count) << from << " to " << to << ", length " << src.size();
          ASSERT_EQ(got.bytes, want.bytes) << from << " to " << to << " kernel " << int(kernel);
        }
      }
    }
  }
}

TEST(TranslateUntilStop, EveryByteInEveryPlaceOfABlock) {
  // Each byte value at each place of two blocks of 64 and a tail, wide and plain alike.
  const ByteMap& map = translation_map(1, 2);
  const RunTranslation t = table_translation(1, 2);
  const StopBytes& stop = stop_bytes_for(true, true, true);
  for (int b = 0; b < 256; ++b) {
    for (std::size_t place = 0; place < 140; ++place) {
      std::vector<unsigned char> src(140, 'a');
      src[place] = static_cast<unsigned char>(b);
      const RunOutcome want = plain(src, map, stop);
      for (RunKernel kernel : kernels()) {
        const RunOutcome got = translate(src, t, stop, kernel);
        ASSERT_EQ(got.count, want.count) << "byte " << b << " at " << place;
        ASSERT_EQ(got.bytes, want.bytes) << "byte " << b << " at " << place;
      }
    }
  }
}

TEST(CopyPlainAscii, EveryKernelStopsAtTheFirstHighOrStopByte) {
  std::mt19937 rng(11);
  constexpr StopBytes no_stops{0, {0, 0, 0, 0}, {}};  // as for a header string
  for (int round = 0; round < 3000; ++round) {
    const StopBytes& stop =
        round % 9 == 0 ? no_stops : stop_bytes_for(rng() % 2, rng() % 2, rng() % 2);
    std::vector<unsigned char> src(rng() % 150);
    const unsigned odds = 1 + rng() % 200;
    for (unsigned char& b : src) b = rng() % odds == 0 ? static_cast<unsigned char>(rng()) : 'a';
    std::size_t want = 0;
    while (want < src.size() && src[want] < 0x80 && !stop.stops[src[want]]) ++want;
    for (RunKernel kernel : kernels()) {
      std::vector<unsigned char> dst(src.size(), 0xEE);  // a kernel writes up to its end at most
      const std::size_t got = copy_plain_ascii(src.data(), src.size(), dst.data(), stop, kernel);
      ASSERT_EQ(got, want) << "length " << src.size() << " kernel " << int(kernel);
      ASSERT_TRUE(std::equal(src.begin(), src.begin() + static_cast<long>(got), dst.begin()));
    }
  }
}

}  // namespace
}  // namespace morva
