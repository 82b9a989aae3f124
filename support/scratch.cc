/*
 * Gives a test a folder that the constructor creates and the destructor empties and removes, along
 * with free functions that read, list, compare and copy files. The destructor opens the root by
 * its path, and remove_contents works down from that descriptor. Reads and listings that fail come
 * back empty instead of raising an error.
 */
#include "support/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace morva::test_support {
namespace {

// Removes everything in the folder open at `folder`, by names relative to it, so that no path
// length matters; a test may have taken the permissions away.
void remove_contents(int folder) {
  // closedir also closes the descriptor that fdopendir took over, so it gets a duplicate; `folder`
  // stays open for the calls below, and the caller closes it.
  const int listing = dup(folder);
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    struct stat st;
    // A link counts as itself, not as its target: a link to a directory goes to the plain unlinkat
    // below, and what it points to stays.
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      fchmodat(folder, name.c_str(), 0700, 0);
      const int sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub >= 0) {
        remove_contents(sub);
        close(sub);
      }
      // Removes only an empty directory, so it has to come after the recursion.
      unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(folder, name.c_str(), 0);
    }
  }
}

}  // namespace

Scratch::Scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/morva-test-XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer, and dir_ is
  // set only afterwards.
  if (mkdtemp(&pattern[0]) == nullptr) std::abort();
  dir_ = pattern;
}

Scratch::~Scratch() {
  chmod(dir_.c_str(), 0700);
  const int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    remove_contents(folder);
    close(folder);
  }
  rmdir(dir_.c_str());
}

void Scratch::make_dir(const std::string& relative) const {
  std::string so_far = dir_;
  std::stringstream parts(relative);
  std::string part;
  while (std::getline(parts, part, '/')) {
    // a//b gives an empty part, skipped here. The result of mkdir is ignored, so a directory that
    // is already there is simply passed over.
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
  // An empty file inserts nothing and sets failbit on `bytes`, yet str() still gives the empty
  // string. A missing file gives the same; file_exists tells the two apart.
  bytes << in.rdbuf();
  return bytes.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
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

namespace {

std::string hex_around(const std::string& s, std::size_t at) {
  const std::size_t from = at < 8 ? 0 : at - 8;
  std::string out;
  // Room for a blank or bracket, two hex digits and the NUL. The cast to unsigned char below keeps
  // 0x84 from printing as ffffff84.
  char byte[4];
  for (std::size_t i = from; i < s.size() && i < at + 8; ++i) {
    std::snprintf(byte, sizeof byte, i == at ? "[%02x" : " %02x", static_cast<unsigned char>(s[i]));
    out += byte;
    if (i == at) out += "]";
  }
  return at >= s.size() ? out + " [end]" : out;
}

}  // namespace

std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  // Where one is a prefix of the other, `at` stops at its size: ab against abc gives offset 2,
  // then got 61 62 [end], want 61 62[63].
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "differ at offset " + std::to_string(at) + " (got " + std::to_string(got.size()) +
         " bytes, want " + std::to_string(want.size()) + "): got" + hex_around(got, at) + ", want" +
         hex_around(want, at);
}

std::string without_run_time(std::string console) {
  const std::string line = "Execution time ";
  const std::size_t at = console.rfind(line);
  if (at == std::string::npos) return console;
  const std::size_t digits = at + line.size();
  std::size_t end = digits;
  while (end < console.size() && console[end] >= '0' && console[end] <= '9') ++end;
  if (end > digits) console.replace(digits, end - digits, "0");
  return console;
}

std::string copy_program(const std::string& path, const std::string& dir) {
  const std::string copy = dir + "/" + path.substr(path.rfind('/') + 1);
  std::ofstream out(copy, std::ios::binary | std::ios::trunc);
  out << read_file(path);
  // Closed before the path is returned, so that the bytes are flushed; Linux also refuses to run a
  // file that is still open for writing.
  out.close();
  chmod(copy.c_str(), 0755);
  return copy;
}

std::string access_acl(const std::string& path) {
  char value[1024];
  // A negative result also covers a list larger than the buffer; 1024 bytes hold the 4-byte
  // version and 127 entries of 8.
  const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
  return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
}

bool give_access_acl(const std::string& path, uid_t user) {
  // A version, then entries of a tag, the permissions and an id, sorted by tag and id, each
  // field low byte first.
  std::string bytes("\x02\0\0\0", 4);
  // An id of 1000, 0x3E8, goes in as E8 03 00 00. With the version, the five entries below make 44
  // bytes.
  const auto entry = [&bytes](unsigned tag, unsigned perm, std::uint32_t id) {
    const unsigned char e[8] = {
        static_cast<unsigned char>(tag),      0,
        static_cast<unsigned char>(perm),     0,
        static_cast<unsigned char>(id),       static_cast<unsigned char>(id >> 8),
        static_cast<unsigned char>(id >> 16), static_cast<unsigned char>(id >> 24)};
    bytes.append(reinterpret_cast<const char*>(e), sizeof e);
  };
  constexpr std::uint32_t no_id = 0xFFFFFFFF;
  entry(0x01, 6, no_id);  // user::rw-
  entry(0x02, 6, user);   // user:USER:rw-
  entry(0x04, 4, no_id);  // group::r--
  // A list that names a user must have a mask, which caps what named users and the group get.
  entry(0x10, 6, no_id);  // mask::rw-
  entry(0x20, 4, no_id);  // other::r--
  return setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

}  // namespace morva::test_support
