// Writes the sample packets and the sample bundle into the folder given as the only argument.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/sample_packets.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_examples FOLDER\n");
    return 2;
  }
  std::vector<morva::test_support::SamplePacket> samples = morva::test_support::sample_packets();
  samples.push_back(morva::test_support::sample_bundle());
  for (const morva::test_support::SamplePacket& p : samples) {
    const std::string path = std::string(argv[1]) + "/" + p.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(p.bytes.data(), static_cast<std::streamsize>(p.bytes.size()));
    if (!out) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
