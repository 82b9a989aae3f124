/*
 * Checks how a folder becomes a `FolderListing` and how a name or pattern then picks files out of
 * it. The listing tests build a real folder in a scratch area, read it through a descriptor, and
 * hand the listing to `list_file_area`. What comes back is a list of pointers to entries, so each
 * test keeps its listing in a local for as long as it uses the list. The other tests cover
 * descriptors that cannot be read as folders and the split of a path at its last slash.
 */
#include "filearea/file_area.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "charset/text_match.h"
#include "support/scratch.h"

namespace morva {
namespace {

using test_support::Scratch;

// The brackets make order, spaces inside a name and an empty list (an empty string) visible in one
// comparison.
std::string names(const FileList& list) {
  std::string joined;
  for (const FolderFile* f : list) joined += "[" + f->name + "]";
  return joined;
}

// The listing of a folder of the scratch area.
FolderListing listing_of(const std::string& path) {
  FolderListing listing;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(read_folder(fd, listing).status, FolderRead::Status::listed);
  close(fd);
  return listing;
}

TEST(ListFileArea, OnlyVisibleRegularFilesInByteOrder) {
  Scratch s;
  for (const char* name :
       {"b.pkt", "B.pkt", "a.pkt", "a", "1.pkt", "\xE4.pkt", ".hidden.pkt", "a b.pkt", "note.txt"})
    s.write(std::string("in/") + name, "x");
  // The directory, the FIFO and the dangling link all match `*.pkt` by name, so only the type of
  // file can keep them out.
  s.make_dir("in/dir.pkt");
  mkfifo(s.path("in/fifo.pkt").c_str(), 0666);
  symlink("b.pkt", s.path("in/link.pkt").c_str());
  symlink("nowhere", s.path("in/dangling.pkt").c_str());
  const FolderListing in = listing_of(s.path("in"));
  // Bytes compare as unsigned: B (0x42) comes before a (0x61), the space (0x20) before the dot
  // (0x2E), and 0xE4 last.
  EXPECT_EQ(names(list_file_area(in, "*.pkt")),
            "[1.pkt][B.pkt][a b.pkt][a.pkt][b.pkt][link.pkt][\xE4.pkt]");
  EXPECT_EQ(names(list_file_area(in, "a*")), "[a][a b.pkt][a.pkt]");  // without extension first
  EXPECT_EQ(names(list_file_area(in, "x*")), "");
  // A link is listed as the file it leads to.
  const FileList links = list_file_area(in, "?ink.pkt");
  ASSERT_EQ(links.size(), 1u);
  struct stat b;
  ASSERT_EQ(stat(s.path("in/b.pkt").c_str(), &b), 0);
  EXPECT_EQ(links[0]->inode, b.st_ino);
  EXPECT_EQ(links[0]->device, b.st_dev);
}

TEST(ListFileArea, ANameWithoutWildcardsIsLookedUpFoldingCase) {
  Scratch s;
  for (const char* name : {"a.pkt", "A.PKT", "b.pkt", "\xC4.pkt", "UPPER.PKT"})
    s.write(std::string("in/") + name, "x");
  const FolderListing in = listing_of(s.path("in"));
  EXPECT_EQ(names(list_file_area(in, "a.PkT")), "[A.PKT][a.pkt]");
  EXPECT_EQ(names(list_file_area(in, "b.pkt")), "[b.pkt]");
  EXPECT_EQ(names(list_file_area(in, "B.PKT")), "[b.pkt]");
  EXPECT_EQ(names(list_file_area(in, "upper.pkt")), "[UPPER.PKT]");
  EXPECT_EQ(names(list_file_area(in, "\xE4.pkt")), "");  // only ASCII letters fold
  EXPECT_EQ(names(list_file_area(in, "c.pkt")), "");
  // A name that is there as written names that file alone.
  EXPECT_EQ(names(list_file_area(in, "a.pkt")), "[a.pkt]");
  EXPECT_EQ(names(list_file_area(in, "A.PKT")), "[A.PKT]");
  // Otherwise the same answers as matching every name.
  for (const char* pattern : {"a.PkT", "b.pkt", "\xC4.pkt", "c.pkt"}) {
    // The patterns leave out `a.pkt` and `A.PKT`: as exact names they give one file, while
    // matching every name would give two.
    FileList matched;
    for (const FolderFile& f : in.files)
      if (wildcard_match(pattern, f.name.c_str())) matched.push_back(&f);
    EXPECT_EQ(names(list_file_area(in, pattern)).size(), names(matched).size()) << pattern;
  }
}

TEST(ListFileArea, EntryTextsShowSizeAndLastWrite) {
  // The expected texts hold a local time, so the zone is fixed before the folder is read.
  setenv("TZ", "UTC", 1);
  tzset();
  Scratch s;
  s.write("d/empty", "");
  s.write("d/five", "12345");
  // 3 March 2025, 09:05:59 UTC
  const timeval times[2] = {{1740992759, 0}, {1740992759, 0}};
  // Set after the writes, which would move the times, and before the listing takes them.
  utimes(s.path("d/empty").c_str(), times);
  utimes(s.path("d/five").c_str(), times);
  const FolderListing d = listing_of(s.path("d"));
  const FileList list = list_file_area(d, "*");
  ASSERT_EQ(list.size(), 2u);
  // The seconds are dropped, not rounded: 09:05:59 shows as 09:05.
  EXPECT_EQ(list[0]->text, "empty        0 25-03-03 09:05");
  EXPECT_EQ(list[1]->text, "five        5 25-03-03 09:05");
  unsetenv("TZ");
  tzset();
}

TEST(ReadFolder, AFolderThatCannotBeReadFails) {
  FolderListing listing;
  EXPECT_EQ(read_folder(-1, listing).status, FolderRead::Status::read_failed);
  Scratch s;
  s.write("file", "");
  // Opened without `O_DIRECTORY`, so the descriptor is valid and it is the reading that fails.
  const int fd = open(s.path("file").c_str(), O_RDONLY);
  EXPECT_EQ(read_folder(fd, listing).status, FolderRead::Status::read_failed);
  close(fd);
}

TEST(DirectoryPart, UpToTheLastSlash) {
  EXPECT_EQ(directory_part("C:/IN/*.PKT"), "C:/IN/");
  EXPECT_EQ(directory_part("/*.PKT"), "/");
  EXPECT_EQ(directory_part("*.PKT"), "");
  EXPECT_EQ(directory_part("C:*.PKT"), "");
}

}  // namespace
}  // namespace morva
