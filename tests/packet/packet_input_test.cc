#include "packet/packet_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/memory_stream.h"

namespace morva {
namespace {

using testing::InputStream;

std::string taken(const InputString& s) {
  EXPECT_EQ(s.data[s.length], 0);
  return std::string(reinterpret_cast<const char*>(s.data), s.length);
}

TEST(PacketInput, TakesRecordsAndStringsAcrossBlocks) {
  // Blocks far smaller than the strings: each string still comes whole.
  const std::string long_string(1000, 'L');
  InputStream in("HEAD" + std::string("a\0", 2) + long_string + '\0' + "tail");
  PacketInput input = make_packet_input(in.get(), 3);
  const unsigned char* head = read_record(input, 4);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), 4), "HEAD");
  EXPECT_EQ(taken(read_string(input)), "a");
  EXPECT_EQ(taken(read_string(input)), long_string);
  EXPECT_EQ(taken(read_string(input)), "tail");  // the end of the input ends it
  EXPECT_EQ(taken(read_string(input)), "");
  EXPECT_EQ(read_record(input, 1), nullptr);
  EXPECT_EQ(input.error, 0);
}

TEST(PacketInput, AShortRecordIsNone) {
  InputStream in("0123456789");
  PacketInput input = make_packet_input(in.get(), 4);
  EXPECT_NE(read_record(input, 8), nullptr);
  EXPECT_EQ(read_record(input, 3), nullptr);
  EXPECT_EQ(read_record(input, 1), nullptr);  // the short rest was taken
}

TEST(PacketInput, AReadErrorEndsTheInputAndIsKept) {
  std::FILE* out_only = std::tmpfile();
  std::FILE* write_only = fdopen(dup(fileno(out_only)), "w");  // reading it fails
  PacketInput input = make_packet_input(write_only, 64);
  EXPECT_EQ(read_record(input, 1), nullptr);
  EXPECT_NE(input.error, 0);
  std::fclose(write_only);
  std::fclose(out_only);
}

}  // namespace
}  // namespace morva
