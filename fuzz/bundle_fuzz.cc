// Fuzzes the conversion of a bundle, from a file in memory into another.
//
// Input: the bundle, converted from set 1 to set 2 with a new set kludge.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/handles.h"
#include "packet/bundle.h"
#include "support/memory_stream.h"
#include "support/zip_builder.h"

namespace morva {
namespace {

void check(bool property) {
  if (!property) __builtin_trap();
}

Descriptor memory_file(const std::uint8_t* data, std::size_t size) {
  Descriptor fd = test_support::memory_file({reinterpret_cast<const char*>(data), size});
  check(fd.valid());
  return fd;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
  const Descriptor in = memory_file(data, size);
  const Descriptor out = memory_file(nullptr, 0);
  const Descriptor spool = memory_file(nullptr, 0);
  Conversion c;
  c.kludge = true;
  test_support::SilentReport report;
  Workspace workspace;
  const PacketResult result = convert_bundle(
      {in.get(), static_cast<off_t>(size), out.get(), spool.get()}, c, report, workspace);
  check(result.outcome != StreamOutcome::read_failed);  // files in memory do not fail
  check(result.outcome != StreamOutcome::write_failed);
  if (result.outcome != StreamOutcome::converted && result.outcome != BundleOutcome::in_part)
    return;
  // What is written is a bundle of the same members, by name and in order, each readable.
  const std::vector<test_support::ZipEntry> before =
      test_support::zip_entries(std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<test_support::ZipEntry> after =
      test_support::zip_entries(test_support::file_bytes(out.get()));
  check(after.size() == before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    check(after[i].name == before[i].name);
    check(after[i].readable || !before[i].readable);
  }
}

}  // namespace
}  // namespace morva

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morva::fuzz_one(data, size);
  return 0;
}
