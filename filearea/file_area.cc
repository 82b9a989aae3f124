#include "filearea/file_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "charset/text_match.h"
#include "os/handles.h"

namespace morva {
namespace {

std::string entry_text(const std::string& name, const struct stat& st) {
  struct tm when {};
  localtime_r(&st.st_mtime, &when);
  char tail[96];
  std::snprintf(tail, sizeof tail, "%9lld %02d-%02d-%02d %02d:%02d",
                static_cast<long long>(st.st_size), when.tm_year % 100, when.tm_mon + 1,
                when.tm_mday, when.tm_hour, when.tm_min);
  return name + tail;
}

}  // namespace

std::string directory_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool has_wildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

FolderRead read_folder(int folder, FolderListing& listing) {
  const DirectoryStream stream(folder);
  if (stream.get() == nullptr) return {FolderRead::Status::read_failed, stream.error()};
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream.get());
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (name[0] == '.') continue;
    struct stat st;
    // A file that vanished since the directory was read, or that is no regular file, is not
    // listed; a link counts as the file it leads to.
    if (fstatat(folder, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    listing.by_folded_name[folded_name(name)].push_back(listing.files.size());
    // d_type tells a link from a file on most file systems; where it does not, lstat does.
    struct stat own;
    const bool link =
        entry->d_type == DT_LNK ||
        (entry->d_type == DT_UNKNOWN && fstatat(folder, name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(own.st_mode));
    listing.files.push_back({name, entry_text(name, st), st.st_dev, st.st_ino, st.st_size, link});
  }
  if (errno != 0) return {FolderRead::Status::read_failed, errno};
  return {};
}

FileList list_file_area(const FolderListing& folder, const std::string& pattern) {
  FileList found;
  if (has_wildcard(pattern)) {
    for (const FolderFile& file : folder.files)
      if (wildcard_match(pattern.c_str(), file.name.c_str())) found.push_back(&file);
  } else if (const auto it = folder.by_folded_name.find(folded_name(pattern));
             it != folder.by_folded_name.end()) {
    // A name that the folder holds as written names that file alone; else every name that is
    // the same but for case, as a folder that ignores case would take it.
    for (std::size_t i : it->second)
      if (folder.files[i].name == pattern) found.push_back(&folder.files[i]);
    if (found.empty())
      for (std::size_t i : it->second) found.push_back(&folder.files[i]);
  }
  std::sort(found.begin(), found.end(), [](const FolderFile* a, const FolderFile* b) {
    return a->text != b->text ? a->text < b->text : a->name < b->name;
  });
  return found;
}

}  // namespace morva
