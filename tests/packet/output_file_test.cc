#include "packet/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/scratch.h"

namespace morva {
namespace {

using testing::list_dir;
using testing::read_file;
using testing::Scratch;

TEST(OutputFile, WritesBesideThePathUnderAHiddenNameUntilCommitted) {
  Scratch s;
  s.write("out/a.pkt", "before");
  OutputFile output;
  ASSERT_EQ(output.open(s.path("out/a.pkt")), 0);
  ASSERT_EQ(write(output.fd(), "after", 5), 5);
  const std::string temp_name = list_dir(s.path("out")).substr(0, list_dir(s.path("out")).find(' '));
  EXPECT_EQ(temp_name.rfind(".morva-tmp-" + std::to_string(getpid()) + "-", 0), 0u) << temp_name;
  EXPECT_EQ(list_dir(s.path("out")), temp_name + " a.pkt");
  EXPECT_EQ(read_file(s.path("out/a.pkt")), "before");
  EXPECT_EQ(output.commit(), 0);
  EXPECT_EQ(read_file(s.path("out/a.pkt")), "after");
  EXPECT_EQ(list_dir(s.path("out")), "a.pkt");
}

TEST(OutputFile, DiscardOrScopeLeavesThePathAsItWas) {
  Scratch s;
  s.write("out/a.pkt", "before");
  {
    OutputFile output;
    ASSERT_EQ(output.open(s.path("out/a.pkt")), 0);
    ASSERT_EQ(write(output.fd(), "after", 5), 5);
    output.discard();
    EXPECT_EQ(read_file(s.path("out/a.pkt")), "before");
    EXPECT_EQ(list_dir(s.path("out")), "a.pkt");
    ASSERT_EQ(output.open(s.path("out/b.pkt")), 0);
  }
  // Not committed: gone with its scope.
  EXPECT_EQ(list_dir(s.path("out")), "a.pkt");
}

TEST(OutputFile, ALeftoverTemporaryNameIsSkipped) {
  Scratch s;
  const std::string leftover = ".morva-tmp-" + std::to_string(getpid()) + "-0";
  s.write("out/" + leftover, "from a killed run");
  OutputFile output;
  ASSERT_EQ(output.open(s.path("out/a.pkt")), 0);
  EXPECT_EQ(output.commit(), 0);
  EXPECT_EQ(read_file(s.path("out/" + leftover)), "from a killed run");
  EXPECT_EQ(list_dir(s.path("out")), leftover + " a.pkt");
}

TEST(OutputFile, TellsWhyItCannotBeMade) {
  Scratch s;
  s.make_dir("out/dir.pkt");
  OutputFile output;
  EXPECT_EQ(output.open(s.path("out/dir.pkt")), EISDIR);
  EXPECT_EQ(output.open(s.path("missing/a.pkt")), ENOENT);
  // Permissions are tried by the end-to-end tests, which run as an ordinary user.
  EXPECT_EQ(list_dir(s.path("out")), "dir.pkt");
}

}  // namespace
}  // namespace morva
