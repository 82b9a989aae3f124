/*
 * Checks how folders are derived from the text of paths, and which infiles count as folders.
 */
#include "driver/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morva {
namespace {

TEST(Directories, DerivedFromTheLastSlash) {
  EXPECT_EQ(output_directory("C:/OUT"), "C:/OUT/");
  EXPECT_EQ(output_directory("C:/OUT/"), "C:/OUT/");
  EXPECT_EQ(output_directory("C:"), "C:/");
  EXPECT_EQ(output_directory(""), "");
  // Each folder is listed once, where it first appears: in/b.pkt adds nothing, and a.pkt and c.pkt
  // share the empty one.
  EXPECT_EQ(input_directories({"in/*.pkt", "a.pkt", "in/b.pkt", "x/y/*", "c.pkt"}),
            (std::vector<std::string>{"in/", "", "x/y/"}));
}

TEST(Directories, AFolderAsAnInfile) {
  EXPECT_TRUE(names_folder("in/"));
  EXPECT_TRUE(names_folder("/"));
  EXPECT_TRUE(names_folder("/tmp"));
  // A path with a wildcard is a pattern, not a folder.
  EXPECT_FALSE(names_folder("/tm?"));
  EXPECT_FALSE(names_folder(""));
  EXPECT_FALSE(names_folder("/nonexistent/folder"));
  EXPECT_EQ(folder_infile_line("in\\"),
            "Input in\\ is a folder: give \"in/*.pkt\" to convert the packets in it");
}

}  // namespace
}  // namespace morva
