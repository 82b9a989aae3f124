#pragma once
// The files of one folder as a run lists them, and the matching of names and wildcard patterns
// against them.
#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace morva {

// A regular file of a folder as the listing saw it: its whole name, the entry text
// "%s%9ld %02d-%02d-%02d %02d:%02d" of its name, size and last write (year in two digits), by
// which lists are sorted, and the device and inode of the file (a link's target for a link).
struct FolderFile {
  std::string name;
  std::string text;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  bool link = false;  // the name is a symbolic link
};

// The files of one folder that a run may convert: its regular files (a symbolic link to one
// included) whose names do not begin with ".", in the order the folder gave them, and an index
// of their names with ASCII letters folded to small ones.
struct FolderListing {
  std::vector<FolderFile> files;
  std::unordered_map<std::string, std::vector<std::size_t>> by_folded_name;
};

// How the reading of a folder ended.
struct FolderRead {
  enum class Status { listed, read_failed } status = Status::listed;
  int error = 0;  // with read_failed: the errno of the failed read
};

// Reads the folder open at `folder` into `listing`. The descriptor stays open and in place.
[[nodiscard]] FolderRead read_folder(int folder, FolderListing& listing);

// One listed file: the matching file of a folder listing.
using FileList = std::vector<const FolderFile*>;

// The files of `folder` whose names match `pattern`, where "*" and "?" are wildcards and ASCII
// letters match in either case, sorted by their entry texts in unsigned byte order (then by
// name). A pattern without wildcards is looked up in the index, not matched against every name:
// where the folder holds it as written it names that file alone.
FileList list_file_area(const FolderListing& folder, const std::string& pattern);

// Whether `pattern` holds a wildcard.
bool has_wildcard(const std::string& pattern);

// The directory part of `path`: up to and including its last slash; empty without one.
std::string directory_part(const std::string& path);

}  // namespace morva
