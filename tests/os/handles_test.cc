#include "os/handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/scratch.h"

namespace morva {
namespace {

using test_support::Scratch;

// Whether another run, through an open file description of its own, could take the lock of the
// folder at `path` now, `how` being LOCK_EX or LOCK_SH. What it takes goes with its descriptor.
bool another_run_could_lock(const std::string& path, int how) {
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY));
  EXPECT_TRUE(fd.valid()) << path;
  return flock(fd.get(), how | LOCK_NB) == 0;
}

// The names a stream reads, without "." and "..".
int entries_read(const DirectoryStream& stream) {
  int count = 0;
  while (const dirent* entry = readdir(stream.get()))
    if (entry->d_name[0] != '.') ++count;
  return count;
}

TEST(FolderLocking, AListingHoldsTheFolderAlone) {
  Scratch s;
  s.make_dir("in");
  const Descriptor folder(open(s.path("in").c_str(), O_RDONLY | O_DIRECTORY));
  {
    const FolderLock held = FolderLocking::hold_alone_while_listing(folder.get());
    EXPECT_FALSE(another_run_could_lock(s.path("in"), LOCK_SH)) << "a commit waits for the listing";
  }
  EXPECT_TRUE(another_run_could_lock(s.path("in"), LOCK_EX)) << "released when the hold ends";
}

// The workers of one run commit into one folder at once: the first to finish must not release
// the lock under the others, which it would if they held it through one open file description.
TEST(FolderLocking, EachWorkerHoldsTheFolderSharedThroughADescriptorOfItsOwn) {
  Scratch s;
  s.make_dir("out");
  const std::string out = s.path("out");
  Descriptor folder(open(out.c_str(), O_RDONLY | O_DIRECTORY));
  const FolderLocking first(folder.get());
  const FolderLocking second(folder.get());
  folder.reset();  // borrowed for the making only
  {
    const FolderLock first_held = first.hold_shared_while_committing();
    {
      const FolderLock second_held = second.hold_shared_while_committing();
      EXPECT_TRUE(another_run_could_lock(out, LOCK_SH)) << "commits go on side by side";
      EXPECT_FALSE(another_run_could_lock(out, LOCK_EX)) << "a listing waits for them";
    }
    EXPECT_FALSE(another_run_could_lock(out, LOCK_EX)) << "the first worker still commits";
  }
  EXPECT_TRUE(another_run_could_lock(out, LOCK_EX));
}

// A folder that the caller holds locked, as `flock DIR morva ...` does through a descriptor that
// the run inherits, is not locked again: the run would wait on its caller's lock for ever.
TEST(FolderLocking, AFolderThatTheCallerHoldsLockedIsNotLockedAgain) {
  Scratch s;
  for (const char* name : {"alone", "shared", "unlocked"}) s.make_dir(name);
  s.write("file", "");
  const Descriptor alone(open(s.path("alone").c_str(), O_RDONLY | O_DIRECTORY));
  const Descriptor shared(open(s.path("shared").c_str(), O_RDONLY | O_DIRECTORY));
  const Descriptor file(open(s.path("file").c_str(), O_RDONLY));
  ASSERT_EQ(flock(alone.get(), LOCK_EX), 0);
  ASSERT_EQ(flock(shared.get(), LOCK_SH), 0);
  ASSERT_EQ(flock(file.get(), LOCK_EX), 0);
  const CallerLocks caller = CallerLocks::inherited();
  const struct {
    const char* folder;
    bool covered;
  } cases[] = {{"alone", true}, {"shared", true}, {"unlocked", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Another descriptor on the folder, as the run opens its own.
    const Descriptor folder(open(s.path(c.folder).c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(caller.covers(folder.get()), c.covered);
    if (!c.covered) continue;
    {
      const FolderLock listing = FolderLocking::hold_alone_while_listing(folder.get(), caller);
      const FolderLocking worker(folder.get(), caller);
      const FolderLock committing = worker.hold_shared_while_committing();
    }
    EXPECT_EQ(another_run_could_lock(s.path(c.folder), LOCK_SH), std::string(c.folder) == "shared")
        << "the caller's lock is held as it was";
  }
  EXPECT_FALSE(caller.covers(file.get())) << "a file is no folder";
}

TEST(DirectoryStream, ReadsFromTheFirstEntryAndKeepsTheErrnoOfAFailedOpen) {
  Scratch s;
  s.write("in/a", "");
  s.write("in/b", "");
  s.write("file", "");
  const Descriptor folder(open(s.path("in").c_str(), O_RDONLY | O_DIRECTORY));
  {
    const DirectoryStream first(folder.get());
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(first.error(), 0);
    EXPECT_EQ(entries_read(first), 2);
  }
  // The first stream moved the offset that its duplicate shares with the folder's descriptor.
  const DirectoryStream again(folder.get());
  EXPECT_EQ(entries_read(again), 2);
  EXPECT_GE(fcntl(folder.get(), F_GETFD), 0) << "the folder's own descriptor stays open";
  const Descriptor file(open(s.path("file").c_str(), O_RDONLY));
  EXPECT_EQ(DirectoryStream(file.get()).error(), ENOTDIR);
  EXPECT_EQ(DirectoryStream(-1).error(), EBADF);
}

// Into a file, where the kernel copies, and into a pipe, where it reads and writes; the source's
// position is left alone.
TEST(CopyBytes, CopiesTheFirstBytesToWhereTheTargetStands) {
  Scratch s;
  std::string bytes;
  for (int i = 0; bytes.size() < 300000; ++i) bytes += std::to_string(i) + ",";
  s.write("from", bytes);
  const Descriptor from(open(s.path("from").c_str(), O_RDONLY));
  ASSERT_EQ(lseek(from.get(), 5, SEEK_SET), 5);
  {
    const Descriptor to(open(s.path("to").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ASSERT_EQ(write(to.get(), "x", 1), 1);
    const CopyResult r = copy_bytes(from.get(), 200000, to.get());
    EXPECT_EQ(r.status, CopyResult::Status::copied);
  }
  EXPECT_EQ(test_support::read_file(s.path("to")), "x" + bytes.substr(0, 200000));
  EXPECT_EQ(lseek(from.get(), 0, SEEK_CUR), 5);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const Descriptor reader(pipe_ends[0]);
  Descriptor writer(pipe_ends[1]);
  EXPECT_EQ(copy_bytes(from.get(), 1000, writer.get()).status, CopyResult::Status::copied);
  writer.reset();
  std::string piped;
  ASSERT_EQ(read_all(reader.get(), piped), 0);
  EXPECT_EQ(piped, bytes.substr(0, 1000));
}

TEST(CopyBytes, TellsAFailedReadFromAFailedWrite) {
  Scratch s;
  s.write("from", "short");
  const Descriptor from(open(s.path("from").c_str(), O_RDONLY));
  const Descriptor to(open(s.path("to").c_str(), O_WRONLY | O_CREAT, 0600));
  CopyResult r = copy_bytes(from.get(), 10, to.get());
  EXPECT_EQ(r.status, CopyResult::Status::read_failed) << "the file ends before its size";
  EXPECT_EQ(r.error, EIO);
  const Descriptor full(open("/dev/full", O_WRONLY));
  ASSERT_TRUE(full.valid());
  r = copy_bytes(from.get(), 5, full.get());
  EXPECT_EQ(r.status, CopyResult::Status::write_failed);
  EXPECT_EQ(r.error, ENOSPC);
  const Descriptor folder(open(s.dir().c_str(), O_RDONLY | O_DIRECTORY));
  r = copy_bytes(folder.get(), 5, to.get());
  EXPECT_EQ(r.status, CopyResult::Status::read_failed);
  EXPECT_EQ(r.error, EISDIR);
}

}  // namespace
}  // namespace morva
