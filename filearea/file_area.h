#pragma once
#include <string>
#include <vector>

namespace morva {

// One listed file: its whole name, and the entry text "%s%9ld %02d-%02d-%02d %02d:%02d" of its
// name, size and last write (year in two digits), by which the list is sorted.
struct FileEntry {
  std::string name;
  std::string text;
};
using FileList = std::vector<FileEntry>;

// Lists the regular files (a symbolic link to one included) of the directory part of
// `wildcard_path` (up to its last slash; the current directory without one) whose names match its
// last component, where "*" and "?" are wildcards and ASCII letters match in either case. Names
// that begin with "." are never listed. Appends the entries to `list`, sorted by their texts
// in unsigned byte order.
struct Listing {
  enum class Status { listed, cannot_open, read_failed } status;
  int count = 0;  // the entries appended
  int error = 0;  // with read_failed: the errno of the failed read
};
Listing list_file_area(const std::string& wildcard_path, FileList& list);

// The directory part of `path`: up to and including its last slash; empty without one.
std::string directory_part(const std::string& path);

// Whether `name` matches the wildcard `pattern`, as list_file_area matches them.
bool wildcard_match(const char* pattern, const char* name);

}  // namespace morva
