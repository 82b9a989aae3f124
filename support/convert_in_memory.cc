#include "support/convert_in_memory.h"

#include <cstddef>
#include <utility>

#include "support/memory_stream.h"

namespace morva::test_support {

MemoryConversion convert_in_memory(std::string packet, const Conversion& c) {
  const std::size_t size = packet.size();
  MemorySource source(std::move(packet));
  MemorySink sink;
  // Room for what a conversion adds, such as set kludges and tag lines; pages of it that are
  // never written are never resident.
  sink.reserve(size + size / 8 + 4096);
  RecordingReport report;
  Workspace workspace;
  MemoryConversion converted;
  converted.result = convert_packet_stream(source, sink, c, report, workspace, size);
  converted.bytes = sink.take_bytes();
  converted.out = std::move(report.out);
  converted.err = std::move(report.err);
  return converted;
}

}  // namespace morva::test_support
