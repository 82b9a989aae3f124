#pragma once
// How the generators of the committed tables write a header: whole or not at all, so that a
// failed run leaves the committed one as it was. For the generators alone, not the library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace morva {

// Writes `text` to `path`, making its folder where it is missing: under a temporary name first,
// which is then renamed over `path`. Gives false, after a message on stderr that begins with
// `program`, where a step fails; the temporary file is then removed.
inline bool write_generated_file(const char* program, const std::filesystem::path& path,
                                 const std::string& text) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
      std::fprintf(stderr, "%s: can't make folder %s: %s\n", program, path.parent_path().c_str(),
                   ec.message().c_str());
      return false;
    }
  }
  std::filesystem::path temp = path;
  temp += ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) {
    const int err = errno;
    std::fprintf(stderr, "%s: can't open %s for writing: %s\n", program, temp.c_str(),
                 std::strerror(err));
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int write_err = errno;
  if (std::fclose(f) != 0 || !written) {
    const int err = written ? errno : write_err;
    std::fprintf(stderr, "%s: can't write %s: %s\n", program, temp.c_str(), std::strerror(err));
    std::filesystem::remove(temp, ec);
    return false;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::fprintf(stderr, "%s: can't rename %s to %s: %s\n", program, temp.c_str(), path.c_str(),
                 ec.message().c_str());
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace morva
