#include "packet/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace morva {
namespace {

std::string directory_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

int open_output_file(const char* path, OutputFile& output) {
  output = OutputFile{path, {}, nullptr, false, 0, 0};
  struct stat existing;
  if (lstat(path, &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    if (S_ISREG(existing.st_mode)) {
      if (access(path, W_OK) != 0) return errno;
      output.replaces_regular = true;
      output.device = existing.st_dev;
      output.inode = existing.st_ino;
    }
  }
  // A replaced file's bits may be narrower than the umask's, so its heir starts private.
  const mode_t create_mode = output.replaces_regular ? 0600 : 0666;
  const std::string prefix =
      directory_part(output.path) + ".morva-tmp-" + std::to_string(getpid()) + "-";
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    output.temp_path = prefix + std::to_string(attempt);
    fd = open(output.temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (output.replaces_regular) {
    // The owner first: changing it may clear the set-id bits that the mode then restores.
    if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      // Not the owner's to give away: the file stays the process's own.
    }
    fchmod(fd, existing.st_mode & 07777);
  }
  output.file = fdopen(fd, "wb");
  if (output.file == nullptr) {
    const int err = errno;
    close(fd);
    unlink(output.temp_path.c_str());
    return err;
  }
  // The conversion writes in large blocks of its own: a stream buffer would only copy them.
  std::setvbuf(output.file, nullptr, _IONBF, 0);
  return 0;
}

bool is_output_file(const OutputFile& output, const struct stat& st) {
  return output.replaces_regular && st.st_dev == output.device && st.st_ino == output.inode;
}

int commit_output_file(OutputFile& output) {
  int err = 0;
  if (std::fflush(output.file) != 0 || std::ferror(output.file)) err = errno != 0 ? errno : EIO;
  if (std::fclose(output.file) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  output.file = nullptr;
  if (err == 0 && std::rename(output.temp_path.c_str(), output.path.c_str()) != 0) err = errno;
  if (err != 0) unlink(output.temp_path.c_str());
  return err;
}

void discard_output_file(OutputFile& output) {
  if (output.file != nullptr) std::fclose(output.file);
  output.file = nullptr;
  unlink(output.temp_path.c_str());
}

}  // namespace morva
