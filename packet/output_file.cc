#include "packet/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "filearea/file_area.h"

namespace morva {

int OutputFile::open(const std::string& path) {
  discard();
  path_ = path;
  replaces_regular_ = false;
  struct stat existing;
  if (lstat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    if (S_ISREG(existing.st_mode)) {
      if (access(path.c_str(), W_OK) != 0) return errno;
      replaces_regular_ = true;
      device_ = existing.st_dev;
      inode_ = existing.st_ino;
    }
  }
  // A replaced file's bits may be narrower than the umask's, so its heir starts private.
  const mode_t create_mode = replaces_regular_ ? 0600 : 0666;
  const std::string prefix =
      directory_part(path) + ".morva-tmp-" + std::to_string(getpid()) + "-";
  for (unsigned attempt = 0; !file_.valid(); ++attempt) {
    temp_path_ = prefix + std::to_string(attempt);
    file_ = Descriptor(
        ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
    if (!file_.valid() && errno != EEXIST) {
      const int err = errno;
      temp_path_.clear();
      return err;
    }
  }
  if (replaces_regular_) {
    // The owner first: changing it may clear the set-id bits that the mode then restores.
    if (fchown(file_.get(), existing.st_uid, existing.st_gid) != 0) {
      // Not the owner's to give away: the file stays the process's own.
    }
    fchmod(file_.get(), existing.st_mode & 07777);
  }
  return 0;
}

bool OutputFile::replaces(const struct stat& st) const {
  return replaces_regular_ && st.st_dev == device_ && st.st_ino == inode_;
}

int OutputFile::commit() {
  int err = file_.reset();
  if (err == 0 && std::rename(temp_path_.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    discard();
    return err;
  }
  temp_path_.clear();
  return 0;
}

void OutputFile::discard() {
  file_.reset();
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
}

}  // namespace morva
