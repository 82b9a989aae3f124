#include "packet/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "support/scratch.h"

namespace morva {
namespace {

using test_support::list_dir;
using test_support::read_file;
using test_support::Scratch;

constexpr CommitResult::Status committed = CommitResult::Status::committed;

// An output folder of the scratch area; `unnamed` chooses whether new outputs start unnamed,
// where the file system can make such files at all.
class OutputFileTest : public ::testing::Test {
 protected:
  void open_folder(const std::string& relative, bool unnamed) {
    s.make_dir(relative);
    Descriptor fd(open(s.path(relative).c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(fd.valid());
    holder.emplace(std::move(fd));
    folder().prepare();
    if (!unnamed) folder().make_named_files();
  }
  // A folder of its own for each way of linking an unnamed file, or "" where the file system
  // makes no unnamed files.
  std::string open_unnamed_folder(bool by_descriptor) {
    const std::string dir = by_descriptor ? "out" : "out2";
    open_folder(dir, true);
    folder().links_by_descriptor() = by_descriptor;
    return folder().makes_unnamed_files() ? dir : "";
  }
  // The folder as a run that began now finds it: the names it holds, read again.
  void rescan() {
    const bool unnamed = folder().makes_unnamed_files();
    folder().prepare();
    if (!unnamed) folder().make_named_files();
  }
  static void write_all(const OutputFile& f, const std::string& bytes) {
    ASSERT_EQ(write(f.fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  OutputFolder& folder() { return *holder; }

  Scratch s;
  std::optional<OutputFolder> holder;
};

// A scratch file is read and written and named nowhere, unnamed or not; a dry run makes none.
TEST_F(OutputFileTest, AScratchFileLeavesNoName) {
  for (bool unnamed : {false, true}) {
    open_folder("out", unnamed);
    const Descriptor scratch = make_scratch_file(folder());
    ASSERT_TRUE(scratch.valid());
    EXPECT_EQ(pwrite(scratch.get(), "spooled", 7, 0), 7);
    char back[8] = {};
    EXPECT_EQ(pread(scratch.get(), back, 7, 0), 7);
    EXPECT_EQ(std::string(back), "spooled");
    EXPECT_EQ(list_dir(s.path("out")), "");
  }
  OutputFolder dry(Descriptor(open(s.path("out").c_str(), O_RDONLY | O_DIRECTORY)), true);
  dry.prepare();
  EXPECT_FALSE(make_scratch_file(dry).valid());
}

TEST_F(OutputFileTest, AReplacementWritesUnderAHiddenNameUntilCommitted) {
  for (bool unnamed : {false, true}) {
    open_folder("out", unnamed);
    s.write("out/a.pkt", "before");
    OutputFile output;
    ASSERT_EQ(output.open(folder(), "a.pkt"), 0);
    write_all(output, "after");
    const std::string temp_name =
        list_dir(s.path("out")).substr(0, list_dir(s.path("out")).find(' '));
    EXPECT_EQ(temp_name.rfind(".morva-tmp-" + std::to_string(getpid()) + "-", 0), 0u) << temp_name;
    EXPECT_EQ(read_file(s.path("out/a.pkt")), "before");
    EXPECT_EQ(output.commit().status, committed);
    EXPECT_EQ(read_file(s.path("out/a.pkt")), "after");
    EXPECT_EQ(list_dir(s.path("out")), "a.pkt");
  }
}

// Both ways of linking an unnamed file: by its descriptor, and by its /proc path where the
// kernel does not allow the first.
TEST_F(OutputFileTest, ANewOutputIsUnnamedUntilCommitted) {
  for (const bool by_descriptor : {true, false}) {
    SCOPED_TRACE(by_descriptor ? "linked by its descriptor" : "linked by its /proc path");
    const std::string dir = open_unnamed_folder(by_descriptor);
    if (dir.empty()) GTEST_SKIP() << "this file system makes no unnamed files";
    OutputFile output;
    ASSERT_EQ(output.open(folder(), "new.pkt"), 0);
    write_all(output, "whole");
    EXPECT_EQ(list_dir(s.path(dir)), "");  // nothing to leave behind if the run is killed now
    EXPECT_EQ(output.commit().status, committed);
    EXPECT_EQ(read_file(s.path(dir + "/new.pkt")), "whole");
    struct stat st;
    ASSERT_EQ(stat(s.path(dir + "/new.pkt").c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  }
}

TEST_F(OutputFileTest, ANameTakenSinceIsReplacedWhole) {
  for (const bool by_descriptor : {true, false}) {
    SCOPED_TRACE(by_descriptor ? "linked by its descriptor" : "linked by its /proc path");
    const std::string dir = open_unnamed_folder(by_descriptor);
    if (dir.empty()) GTEST_SKIP() << "this file system makes no unnamed files";
    OutputFile output;
    ASSERT_EQ(output.open(folder(), "a.pkt"), 0);
    write_all(output, "whole");
    s.write(dir + "/a.pkt", "came since");
    EXPECT_EQ(output.commit().status, committed);
    EXPECT_EQ(read_file(s.path(dir + "/a.pkt")), "whole");
    EXPECT_EQ(list_dir(s.path(dir)), "a.pkt");
  }
}

TEST_F(OutputFileTest, DiscardOrScopeLeavesTheNameAsItWas) {
  for (bool unnamed : {false, true}) {
    open_folder("out", unnamed);
    s.write("out/a.pkt", "before");
    {
      OutputFile output;
      ASSERT_EQ(output.open(folder(), "a.pkt"), 0);
      write_all(output, "after");
      output.discard();
      EXPECT_EQ(read_file(s.path("out/a.pkt")), "before");
      EXPECT_EQ(list_dir(s.path("out")), "a.pkt");
      ASSERT_EQ(output.open(folder(), "b.pkt"), 0);
      write_all(output, "never");
    }
    // Not committed: gone with its scope.
    EXPECT_EQ(list_dir(s.path("out")), "a.pkt");
  }
}

TEST(TemporaryFileOwner, OnlyTheNamesARunMakes) {
  const struct {
    const char* name;
    long pid;
  } cases[] = {
      {".morva-tmp-123-0", 123},
      {".morva-tmp-999999998-12", 999999998},
      {".morva-tmp-1-10", 1},
      {".morva-tmp-0999998-0", 0},
      {".morva-tmp-123-00", 0},
      {".morva-tmp-123-01", 0},
      {".morva-tmp-0-1", 0},
      {".morva-tmp-123-", 0},
      {".morva-tmp--1", 0},
      {".morva-tmp-123", 0},
      {".morva-tmp-12a-1", 0},
      {".morva-tmp-123-1x", 0},
      {".morva-tmp-12345678901-1", 0},
      {"morva-tmp-123-1", 0},
      {".morva-tmp-123-1-2", 0},
      {".Morva-tmp-123-1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(temporary_file_owner(c.name), c.pid) << c.name;
}

TEST_F(OutputFileTest, ALeftoverTemporaryNameIsSkipped) {
  open_folder("out", false);
  const std::string leftover = folder().temp_prefix() + "0";
  s.write("out/" + leftover, "from a killed run");
  s.write("out/a.pkt", "before");
  OutputFile output;
  ASSERT_EQ(output.open(folder(), "a.pkt"), 0);
  EXPECT_EQ(output.commit().status, committed);
  EXPECT_EQ(read_file(s.path("out/" + leftover)), "from a killed run");
  EXPECT_EQ(list_dir(s.path("out")), leftover + " a.pkt");
}

TEST_F(OutputFileTest, TellsWhyItCannotBeMade) {
  open_folder("out", true);
  s.make_dir("out/dir.pkt");
  rescan();
  OutputFile output;
  EXPECT_EQ(output.open(folder(), "dir.pkt"), EISDIR);
  // Permissions are tried by the end-to-end tests, which run as an ordinary user.
  EXPECT_EQ(list_dir(s.path("out")), "dir.pkt");
}

TEST_F(OutputFileTest, AReplacedFileHandsOverItsMode) {
  open_folder("out", true);
  for (mode_t mode : {0600u, 0664u, 0640u}) {
    s.write("out/a.pkt", "before");
    chmod(s.path("out/a.pkt").c_str(), mode);
    rescan();
    OutputFile output;
    ASSERT_EQ(output.open(folder(), "a.pkt"), 0);
    struct stat st;
    ASSERT_EQ(fstat(output.fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the heir is private until it is complete";
    write_all(output, "after");
    ASSERT_EQ(output.commit().status, committed);
    ASSERT_EQ(stat(s.path("out/a.pkt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

// A packet converted in place is put in place only while its path still names the file that was
// converted, a file or a link to one: a mailer may rename a new packet over it meanwhile.
TEST_F(OutputFileTest, APathRenamedOverSinceIsLeftAlone) {
  open_folder("out", true);
  for (bool replaced : {true, false})
    for (const char* name : {"a.pkt", "Z.PKT"}) {
      SCOPED_TRACE(std::string(name) + (replaced ? ", replaced" : ""));
      s.write("out/a.pkt", "old");
      if (std::string(name) == "Z.PKT") {
        ASSERT_EQ(symlink("a.pkt", s.path("out/Z.PKT").c_str()), 0);
      }
      struct stat converted;
      ASSERT_EQ(stat(s.path(std::string("out/") + name).c_str(), &converted), 0);
      OutputFile output;
      ASSERT_EQ(output.open(folder(), name), 0);
      output.require_at_name(converted);
      write_all(output, "converted");
      if (replaced) {
        s.write("new", "new");
        ASSERT_EQ(rename(s.path("new").c_str(), s.path(std::string("out/") + name).c_str()), 0);
      }
      EXPECT_EQ(output.commit().status, replaced ? CommitResult::Status::name_replaced : committed);
      EXPECT_EQ(read_file(s.path(std::string("out/") + name)), replaced ? "new" : "converted");
      unlink(s.path("out/Z.PKT").c_str());
      EXPECT_EQ(list_dir(s.path("out")), "a.pkt") << "no temporary file is left";
    }
}

// Two names that reach one file, as on a folder that ignores case: the second output would
// replace what the first put in place, and is left alone.
TEST_F(OutputFileTest, AFileThatTheRunPutInPlaceIsNotReplaced) {
  for (bool unnamed : {false, true}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    s.write("out/old.pkt", "old");
    open_folder("out", unnamed);
    const auto commit_as = [&](const std::string& name, const std::string& bytes) {
      OutputFile output;
      EXPECT_EQ(output.open(folder(), name), 0);
      write_all(output, bytes);
      return output.commit().status;
    };
    ASSERT_EQ(commit_as("msg.pkt", "first"), committed);
    ASSERT_EQ(commit_as("old.pkt", "replaced"), committed);
    // The same file under a second name, by device and inode.
    ASSERT_EQ(link(s.path("out/msg.pkt").c_str(), s.path("out/MSG.PKT").c_str()), 0);
    ASSERT_EQ(link(s.path("out/old.pkt").c_str(), s.path("out/OLD.PKT").c_str()), 0);
    EXPECT_EQ(commit_as("MSG.PKT", "second"), CommitResult::Status::name_written);
    EXPECT_EQ(commit_as("OLD.PKT", "second"), CommitResult::Status::name_written);
    EXPECT_EQ(read_file(s.path("out/msg.pkt")), "first");
    EXPECT_EQ(read_file(s.path("out/OLD.PKT")), "replaced");
    // A file that another program put at a name the run wrote, which the folder reports under
    // the name in another case too.
    s.write("new", "theirs");
    ASSERT_EQ(rename(s.path("new").c_str(), s.path("out/msg.pkt").c_str()), 0);
    ASSERT_EQ(unlink(s.path("out/MSG.PKT").c_str()), 0);
    ASSERT_EQ(link(s.path("out/msg.pkt").c_str(), s.path("out/Msg.Pkt").c_str()), 0);
    EXPECT_EQ(commit_as("Msg.Pkt", "third"), CommitResult::Status::name_written);
    EXPECT_EQ(read_file(s.path("out/Msg.Pkt")), "theirs");
    // Another file at another name is replaced as ever.
    s.write("out/other.pkt", "other");
    EXPECT_EQ(commit_as("other.pkt", "converted"), committed);
    EXPECT_EQ(list_dir(s.path("out")), "Msg.Pkt OLD.PKT msg.pkt old.pkt other.pkt");
    for (const std::string& name : Scratch::split(list_dir(s.path("out"))))
      unlink(s.path("out/" + name).c_str());
  }
}

TEST_F(OutputFileTest, AReplacedFileHandsOverItsAccessControlList) {
  for (bool unnamed : {false, true}) {
    open_folder("out", unnamed);
    s.write("out/a.pkt", "before");
    if (!test_support::give_access_acl(s.path("out/a.pkt"), 65534))
      GTEST_SKIP() << "this file system keeps no access control lists";
    const std::string acl = test_support::access_acl(s.path("out/a.pkt"));
    rescan();
    OutputFile output;
    ASSERT_EQ(output.open(folder(), "a.pkt"), 0);
    write_all(output, "after");
    const CommitResult r = output.commit();
    EXPECT_EQ(r.status, committed);
    EXPECT_EQ(r.acl_error, 0);
    EXPECT_EQ(read_file(s.path("out/a.pkt")), "after");
    EXPECT_EQ(test_support::access_acl(s.path("out/a.pkt")), acl);
    struct stat st;
    ASSERT_EQ(stat(s.path("out/a.pkt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u) << "the group bits are the mask";
  }
}

}  // namespace
}  // namespace morva
