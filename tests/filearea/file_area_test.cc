#include "filearea/file_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/scratch.h"

namespace morva {
namespace {

using testing::Scratch;

std::string names(const FileList& list) {
  std::string joined;
  for (const FileEntry& e : list) joined += "[" + e.name + "]";
  return joined;
}

TEST(WildcardMatch, Cases) {
  const struct {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"*.PKT", "a.pkt", true},   {"*.pkt", "A.PKT", true},
      {"*.pkt", "a.pk", false},   {"*", "anything", true},
      {"?.pkt", "a.pkt", true},   {"?.pkt", "ab.pkt", false},
      {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYbZ", false},
      {"*.*", "noext", false},    {"", "", true},
      {"", "a", false},           {"x", "X", true},
      {"?", "\xE4", true},        {"\xC4", "\xE4", false},
      {"**a", "a", true},         {"a b.pkt", "A B.PKT", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.want) << c.pattern << " / " << c.name;
}

TEST(ListFileArea, OnlyVisibleRegularFilesInByteOrder) {
  Scratch s;
  for (const char* name :
       {"b.pkt", "B.pkt", "a.pkt", "a", "1.pkt", "\xE4.pkt", ".hidden.pkt", "a b.pkt", "note.txt"})
    s.write(std::string("in/") + name, "x");
  s.make_dir("in/dir.pkt");
  mkfifo(s.path("in/fifo.pkt").c_str(), 0666);
  symlink("b.pkt", s.path("in/link.pkt").c_str());
  symlink("nowhere", s.path("in/dangling.pkt").c_str());
  FileList list;
  EXPECT_EQ(list_file_area(s.path("in/*.pkt"), list).count, 7);
  EXPECT_EQ(names(list), "[1.pkt][B.pkt][a b.pkt][a.pkt][b.pkt][link.pkt][\xE4.pkt]");
  list.clear();
  EXPECT_EQ(list_file_area(s.path("in/a*"), list).count, 3);
  EXPECT_EQ(names(list), "[a][a b.pkt][a.pkt]");  // without the extension first
}

TEST(ListFileArea, EntryTextsShowSizeAndLastWrite) {
  setenv("TZ", "UTC", 1);
  tzset();
  Scratch s;
  s.write("empty", "");
  s.write("five", "12345");
  // 3 March 2025, 09:05:59 UTC
  const timeval times[2] = {{1740992759, 0}, {1740992759, 0}};
  utimes(s.path("empty").c_str(), times);
  utimes(s.path("five").c_str(), times);
  FileList list;
  ASSERT_EQ(list_file_area(s.path("*"), list).count, 2);
  EXPECT_EQ(list[0].text, "empty        0 25-03-03 09:05");
  EXPECT_EQ(list[1].text, "five        5 25-03-03 09:05");
  unsetenv("TZ");
  tzset();
}

TEST(ListFileArea, TheCurrentDirectoryWithoutASlash) {
  Scratch s;
  s.write("a.pkt", "x");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(s.dir().c_str()), 0);
  FileList list;
  EXPECT_EQ(list_file_area("*.PKT", list).count, 1);
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(names(list), "[a.pkt]");
}

TEST(ListFileArea, NoMatchAndFailedSearches) {
  Scratch s;
  s.make_dir("in");
  FileList list;
  const Listing none = list_file_area(s.path("in/*.pkt"), list);
  EXPECT_EQ(none.status, Listing::Status::listed);
  EXPECT_EQ(none.count, 0);
  EXPECT_TRUE(list.empty());
  s.write("file", "");
  for (const std::string& wildcard_path : {s.path("missing/*.pkt"), s.path("file/*.pkt")})
    EXPECT_EQ(list_file_area(wildcard_path, list).status, Listing::Status::cannot_open)
        << wildcard_path;
}

TEST(ListFileArea, AppendsToTheList) {
  Scratch s;
  s.write("one/b", "x");
  s.write("two/a", "x");
  FileList list;
  list_file_area(s.path("one/*"), list);
  list_file_area(s.path("two/*"), list);
  EXPECT_EQ(names(list), "[b][a]");
}

}  // namespace
}  // namespace morva
