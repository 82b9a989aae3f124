#pragma once
// The sample packets shipped in examples/: written by make_examples, converted by the demo and
// checked by the tests against what make_examples writes.
#include <string>
#include <vector>

namespace morva::test_support {

struct SamplePacket {
  std::string name;
  std::string bytes;
};

// The sample packets shipped in examples/: netmail and echomail in code page 437, with national
// letters, a set kludge and the usual control lines.
std::vector<SamplePacket> sample_packets();

}  // namespace morva::test_support
