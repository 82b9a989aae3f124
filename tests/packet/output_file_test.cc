#include "packet/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/scratch.h"

namespace morva {
namespace {

using testing::list_dir;
using testing::read_file;
using testing::Scratch;

TEST(OutputFile, WritesBesideThePathUnderAHiddenNameUntilCommitted) {
  Scratch s;
  s.write("out/a.pkt", "before");
  OutputFile output;
  ASSERT_EQ(open_output_file(s.path("out/a.pkt").c_str(), output), 0);
  std::fputs("after", output.file);
  const std::string temp_name = output.temp_path.substr(output.temp_path.rfind('/') + 1);
  EXPECT_EQ(temp_name.rfind(".morva-tmp-" + std::to_string(getpid()) + "-", 0), 0u) << temp_name;
  EXPECT_EQ(list_dir(s.path("out")), temp_name + " a.pkt");
  EXPECT_EQ(read_file(s.path("out/a.pkt")), "before");
  EXPECT_EQ(commit_output_file(output), 0);
  EXPECT_EQ(read_file(s.path("out/a.pkt")), "after");
  EXPECT_EQ(list_dir(s.path("out")), "a.pkt");
}

TEST(OutputFile, DiscardLeavesThePathAsItWas) {
  Scratch s;
  s.write("out/a.pkt", "before");
  OutputFile output;
  ASSERT_EQ(open_output_file(s.path("out/a.pkt").c_str(), output), 0);
  std::fputs("after", output.file);
  discard_output_file(output);
  EXPECT_EQ(read_file(s.path("out/a.pkt")), "before");
  EXPECT_EQ(list_dir(s.path("out")), "a.pkt");
}

TEST(OutputFile, ALeftoverTemporaryNameIsSkipped) {
  Scratch s;
  const std::string leftover = ".morva-tmp-" + std::to_string(getpid()) + "-0";
  s.write("out/" + leftover, "from a killed run");
  OutputFile output;
  ASSERT_EQ(open_output_file(s.path("out/a.pkt").c_str(), output), 0);
  EXPECT_EQ(commit_output_file(output), 0);
  EXPECT_EQ(read_file(s.path("out/" + leftover)), "from a killed run");
  EXPECT_EQ(list_dir(s.path("out")), leftover + " a.pkt");
}

TEST(OutputFile, TellsWhyItCannotBeMade) {
  Scratch s;
  s.make_dir("out/dir.pkt");
  OutputFile output;
  EXPECT_EQ(open_output_file(s.path("out/dir.pkt").c_str(), output), EISDIR);
  EXPECT_EQ(open_output_file(s.path("missing/a.pkt").c_str(), output), ENOENT);
  // Permissions are tried by the end-to-end tests, which run as an ordinary user.
  EXPECT_EQ(list_dir(s.path("out")), "dir.pkt");
}

}  // namespace
}  // namespace morva
