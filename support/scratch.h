#pragma once
#include <string>
#include <vector>

namespace morva::testing {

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

}  // namespace morva::testing
