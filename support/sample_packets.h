#pragma once
// The sample packets and the sample bundle shipped in examples/: written by make_examples,
// converted by the demo and checked by the tests against what make_examples writes.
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

// The sample bundle shipped in examples/, named as a bundle of a Monday: the two sample packets
// under the names a tosser gives them, stored, so that its bytes do not hang on a version of zlib.
SamplePacket sample_bundle();

}  // namespace morva::test_support
