#pragma once
// Scratch folders for tests, removed with their contents, and the file helpers that go with them:
// reading, listing, comparing bytes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace morva::test_support {

// A directory of its own for one test, removed with everything in it at the end.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& dir() const { return dir_; }
  // `relative` under the scratch directory.
  std::string path(const std::string& relative) const { return dir_ + "/" + relative; }
  // Writes `bytes` to `relative`, creating the directories on the way.
  void write(const std::string& relative, const std::string& bytes) const;
  void make_dir(const std::string& relative) const;
  // The words of a list_dir result.
  static std::vector<std::string> split(const std::string& names);

 private:
  std::string dir_;
};

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::string list_dir(const std::string& dir);

// Empty when `got` and `want` are the same bytes; else a short account of where they part: the
// offset and a few bytes around it of each, in hex, so that a failing test does not print two
// whole packets.
std::string first_difference(const std::string& got, const std::string& want);

// `console` with its "Execution time N seconds" line made "Execution time 0 seconds": a short
// run takes a second when a second of the clock ends in it.
std::string without_run_time(std::string console);

// Copies the program `path` into `dir` (mode 0755) and gives the copy's path: a user who cannot
// reach the build tree can run the copy.
std::string copy_program(const std::string& path, const std::string& dir);

// The access control list of the file at `path` in the form the kernel keeps it (the attribute
// system.posix_acl_access); empty where it has none.
std::string access_acl(const std::string& path);

// Gives the file at `path` the access control list user::rw-, user:`user`:rw-, group::r--,
// mask::rw-, other::r--; false where its file system keeps none.
bool give_access_acl(const std::string& path, uid_t user);

}  // namespace morva::test_support
