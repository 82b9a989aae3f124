/*
 * Checks how a list of infile paths is resolved into folders and files, and how the descriptors of
 * those folders are kept afterwards. `list_infiles` fills an `InfileListing`: each folder is
 * stored once, and each infile gets its own entry that points to its folder and files. `hold` then
 * gives a descriptor for a listed folder, opening it again by path if it was closed to keep within
 * the bound. The tests use real folders and compare addresses, or device and inode, to tell the
 * same folder from one that merely has the same path.
 */
#include "filearea/infile_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "support/scratch.h"

namespace morva {
namespace {

using test_support::Scratch;

std::string names(const FileList& list) {
  std::string joined;
  for (const FolderFile* f : list) joined += "[" + f->name + "]";
  return joined;
}

TEST(ListInfiles, EachFolderIsReadOnceHoweverManyInfilesNameIt) {
  Scratch s;
  for (const char* name : {"in/a.pkt", "in/b.pkt", "in/c.txt", "out/x.pkt"}) s.write(name, "x");
  InfileListing listing;
  const InfilesListed listed = list_infiles(
      {s.path("in/*.pkt"), s.path("out/*"), s.path("in/../in/A.PKT"), s.path("in/c.txt")}, listing);
  ASSERT_EQ(listed.status, InfilesListed::Status::listed);
  ASSERT_EQ(listing.folders.size(), 2u);
  ASSERT_EQ(listing.infiles.size(), 4u);
  // Folders stand in the order in which the infiles first name them. Their addresses are compared
  // below, so an equal copy would not pass.
  const ListedFolder* in = &listing.folders[0];
  const ListedFolder* out = &listing.folders[1];
  const struct {
    const char* directory;
    const ListedFolder* folder;
    const char* files;
  } want[] = {
      {"in/", in, "[a.pkt][b.pkt]"},
      {"out/", out, "[x.pkt]"},
      {"in/../in/", in, "[a.pkt]"},  // another path to the same folder
      {"in/", in, "[c.txt]"},
  };
  for (std::size_t i = 0; i < listing.infiles.size(); ++i) {
    const InfileFiles& named = listing.infiles[i];
    SCOPED_TRACE(named.infile);
    // The directory keeps the spelling of its own infile, even where the folder is shared with an
    // infile that spells it otherwise.
    EXPECT_EQ(named.directory, s.path(want[i].directory));
    EXPECT_EQ(named.folder, want[i].folder);
    EXPECT_EQ(names(named.files), want[i].files);
    EXPECT_FALSE(named.missing);
  }
  // A name in two infiles is one file of one listing.
  EXPECT_EQ(listing.infiles[0].files[0], listing.infiles[2].files[0]);
  // The folders stay open for the files to be opened in, and no longer locked.
  for (const ListedFolder& folder : listing.folders)
    EXPECT_GE(fcntl(listing.open_descriptor(folder), F_GETFD), 0);
  for (const char* folder : {"in", "out"}) {
    // A `flock` lock belongs to the open file description, so a separate `open` is needed to
    // notice a lock still held by the listing. `LOCK_NB` makes that a failed check instead of a
    // hang.
    const Descriptor other(open(s.path(folder).c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(flock(other.get(), LOCK_EX | LOCK_NB), 0) << folder;
  }
}

TEST(ListInfiles, ANamedFileThatIsNotThereIsMissing) {
  Scratch s;
  s.write("in/a.pkt", "x");
  InfileListing listing;
  // Neither a missing name nor a pattern without matches ends the listing: the third infile is
  // still resolved.
  ASSERT_EQ(list_infiles({s.path("in/gone.pkt"), s.path("in/*.none"), s.path("in/A.pkt")}, listing)
                .status,
            InfilesListed::Status::listed);
  ASSERT_EQ(listing.infiles.size(), 3u);
  EXPECT_TRUE(listing.infiles[0].missing);
  EXPECT_FALSE(listing.infiles[1].missing) << "a pattern that matches nothing names no file";
  EXPECT_FALSE(listing.infiles[2].missing) << "names match in either case";
}

TEST(ListInfiles, StopsAtAFolderThatCannotBeOpenedKeepingItsErrno) {
  Scratch s;
  s.write("in/a.pkt", "x");
  // The bad folder is the second of three infiles, so the test sees both what is kept before it
  // and that nothing follows. The second case uses a regular file as a folder.
  const struct {
    const char* folder;
    int error;
  } cases[] = {{"nowhere/", ENOENT}, {"in/a.pkt/", ENOTDIR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    InfileListing listing;
    const InfilesListed listed = list_infiles(
        {s.path("in/a.pkt"), s.path(std::string(c.folder) + "*.pkt"), s.path("in/*")}, listing);
    EXPECT_EQ(listed.status, InfilesListed::Status::cannot_open_folder);
    EXPECT_EQ(listed.error, c.error);
    ASSERT_EQ(listing.infiles.size(), 1u) << "the infiles before it, and none after";
    EXPECT_EQ(names(listing.infiles[0].files), "[a.pkt]");
  }
}

// Whether `listing` keeps the descriptor of `folder` open now.
bool is_open(const InfileListing& listing, const ListedFolder& folder) {
  // `F_GETFD` asks the kernel too, since a number that is not negative may already be closed.
  const int fd = listing.open_descriptor(folder);
  return fd >= 0 && fcntl(fd, F_GETFD) >= 0;
}

// The identity of the folder open at `fd`.
std::pair<dev_t, ino_t> identity(int fd) {
  struct stat st;
  EXPECT_EQ(fstat(fd, &st), 0);
  return {st.st_dev, st.st_ino};
}

TEST(ListInfiles, KeepsNoMoreFoldersOpenThanItsBoundAndOpensTheRestAgainByPath) {
  Scratch s;
  for (const char* name : {"a/x.pkt", "b/x.pkt", "c/x.pkt", "d/x.pkt", "other/x.pkt"})
    s.write(name, "x");
  // With a bound of two and four folders, a and b stay open after listing, while c and d are
  // closed and must be opened again by path when held.
  InfileListing listing(2);
  ASSERT_EQ(
      list_infiles({s.path("a/*"), s.path("b/*"), s.path("c/*"), s.path("d/*")}, listing).status,
      InfilesListed::Status::listed);
  ASSERT_EQ(listing.folders.size(), 4u);
  const ListedFolder& a = listing.folders[0];
  const ListedFolder& b = listing.folders[1];
  const ListedFolder& c = listing.folders[2];
  const ListedFolder& d = listing.folders[3];
  EXPECT_TRUE(is_open(listing, a) && is_open(listing, b)) << "the first ones stay open";
  EXPECT_FALSE(is_open(listing, c) || is_open(listing, d));
  {
    const HeldFolder held_c = listing.hold(c);
    ASSERT_GE(held_c.fd(), 0);
    EXPECT_EQ(identity(held_c.fd()), std::make_pair(c.device, c.inode));
    EXPECT_FALSE(is_open(listing, a)) << "the least recently used one gave way";
    // Held folders may pass the bound; it holds again once they are let go.
    const HeldFolder held_b = listing.hold(b);
    // Now c, b and a are all held, three against a bound of two. They are let go in reverse order
    // of declaration: a, then b, then c.
    const HeldFolder held_a = listing.hold(a);
    ASSERT_GE(held_a.fd(), 0);
    EXPECT_GE(fcntl(held_c.fd(), F_GETFD), 0) << "a held descriptor stays open";
  }
  // The last let go are the most recently used.
  EXPECT_FALSE(is_open(listing, a));
  // Since a was let go first, it is the least recently used and is the one closed to get back to
  // two.
  EXPECT_TRUE(is_open(listing, b) && is_open(listing, c));
  EXPECT_FALSE(is_open(listing, d));
  // Paths that lead elsewhere now: another folder, or none. An open folder is the one listed
  // whatever its path leads to.
  ASSERT_EQ(std::rename(s.path("a").c_str(), s.path("a-moved").c_str()), 0);
  // The old a has to be moved away first, because a rename onto a folder that is not empty fails.
  ASSERT_EQ(std::rename(s.path("other").c_str(), s.path("a").c_str()), 0);
  ASSERT_EQ(std::rename(s.path("d").c_str(), s.path("d-moved").c_str()), 0);
  ASSERT_EQ(std::rename(s.path("c").c_str(), s.path("c-moved").c_str()), 0);
  for (const ListedFolder* folder : {&a, &d}) {
    // Both are closed, so holding them goes through the path: a now leads to a folder with another
    // inode, and d leads nowhere. Either way there is no descriptor, so files of a wrong folder
    // cannot be reached through it.
    const HeldFolder held = listing.hold(*folder);
    EXPECT_TRUE(held.changed()) << folder->path;
    EXPECT_EQ(held.fd(), -1);
  }
  // The path of c is gone as well, so this works only because its descriptor was still open: an
  // open descriptor follows the folder through a rename.
  const HeldFolder held = listing.hold(c);
  EXPECT_FALSE(held.changed());
  EXPECT_EQ(identity(held.fd()), std::make_pair(c.device, c.inode));
}

}  // namespace
}  // namespace morva
