#include "support/scratch.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace morva::testing {
namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  chmod(path, 0700);  // a test may have taken the permissions away
  return std::remove(path);
}

int open_up(const char* path, const struct stat* st, int, struct FTW*) {
  if (S_ISDIR(st->st_mode)) chmod(path, 0700);
  return 0;
}

}  // namespace

Scratch::Scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/morva-test-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) std::abort();
  dir_ = pattern;
}

Scratch::~Scratch() {
  nftw(dir_.c_str(), open_up, 16, FTW_PHYS);
  nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void Scratch::make_dir(const std::string& relative) const {
  std::string so_far = dir_;
  std::stringstream parts(relative);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    so_far += "/" + part;
    mkdir(so_far.c_str(), 0777);
  }
}

void Scratch::write(const std::string& relative, const std::string& bytes) const {
  const std::size_t slash = relative.rfind('/');
  if (slash != std::string::npos) make_dir(relative.substr(0, slash));
  std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Scratch::split(const std::string& names) {
  std::vector<std::string> words;
  std::stringstream in(names);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string list_dir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

}  // namespace morva::testing
