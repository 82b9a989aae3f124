#include "filearea/file_area.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>


namespace morva {
namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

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

bool wildcard_match(const char* pattern, const char* name) {
  // After a "*", a mismatch goes back to it and lets it take one more byte.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern != '\0' &&
               (*pattern == '?' || ascii_lower(*pattern) == ascii_lower(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

std::string directory_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Listing list_file_area(const std::string& wildcard_path, FileList& list) {
  const std::string directory = directory_part(wildcard_path);
  const std::string pattern = wildcard_path.substr(directory.size());
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return {Listing::Status::cannot_open};
  FileList found;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (name[0] == '.' || !wildcard_match(pattern.c_str(), name)) continue;
    struct stat st;
    // A file that vanished since the directory was read, or that is no regular file, is not listed.
    if (stat((directory + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({name, entry_text(name, st)});
  }
  if (errno != 0) {
    const int err = errno;
    closedir(dir);
    return {Listing::Status::read_failed, 0, err};
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const FileEntry& a, const FileEntry& b) {
    return a.text != b.text ? a.text < b.text : a.name < b.name;
  });
  list.insert(list.end(), found.begin(), found.end());
  return {Listing::Status::listed, static_cast<int>(found.size())};
}

}  // namespace morva
