#include "packet/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <string_view>

#include "charset/text_match.h"

namespace morva {
namespace {

// How the name of every temporary file of a run begins: ".morva-tmp-PID-N".
constexpr std::string_view temp_name_start = ".morva-tmp-";

// Where a file system keeps a file's access control list, beyond what its mode shows.
constexpr const char* access_acl_name = "system.posix_acl_access";

// The path by which the kernel names a descriptor's file, to link an unnamed file by.
std::string descriptor_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Reads an extended attribute into `value` by `get(buffer, size)`, which works as getxattr does.
// Gives 0, with `value` empty where the file has none or its file system keeps none, or the errno
// of the failed read.
template <typename Get>
int read_attribute(std::vector<char>& value, Get get) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // else it grew since: again
  }
}

// Reads the access control list of the file `name` of the folder open at `folder` into `acl`, as
// read_attribute gives it: through the folder's name in /proc, which needs no permission on the
// file, and where that fails (no /proc), through the file itself.
int read_access_acl(int folder, const std::string& name, std::vector<char>& acl) {
  const std::string path = descriptor_path(folder) + "/" + name;
  const int err = read_attribute(
      acl, [&](void* p, std::size_t n) { return lgetxattr(path.c_str(), access_acl_name, p, n); });
  if (err == 0) return 0;
  const Descriptor file(
      openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return err;
  return read_attribute(
      acl, [&](void* p, std::size_t n) { return fgetxattr(file.get(), access_acl_name, p, n); });
}

}  // namespace

void WrittenFiles::add(const std::string& name, const struct stat& st) {
  const std::lock_guard<std::mutex> held(mutex_);
  files_[{st.st_dev, st.st_ino}] = {st.st_size, st.st_mtim};
  names_[folded_name(name)].push_back(name);
}

void WrittenFiles::remove(const std::string& name, const struct stat& st) {
  const std::lock_guard<std::mutex> held(mutex_);
  files_.erase({st.st_dev, st.st_ino});
  const auto it = names_.find(folded_name(name));
  if (it == names_.end()) return;
  const auto at = std::find(it->second.begin(), it->second.end(), name);
  if (at != it->second.end()) it->second.erase(at);
}

void WrittenFiles::clear() {
  const std::lock_guard<std::mutex> held(mutex_);
  files_.clear();
  names_.clear();
}

bool WrittenFiles::holds(int folder, const std::string& name, const struct stat& st) const {
  const std::string key = folded_name(name);
  const std::lock_guard<std::mutex> held(mutex_);
  if (const auto file = files_.find({st.st_dev, st.st_ino});
      file != files_.end() && file->second.size == st.st_size &&
      file->second.modified.tv_sec == st.st_mtim.tv_sec &&
      file->second.modified.tv_nsec == st.st_mtim.tv_nsec)
    return true;
  const auto it = names_.find(key);
  if (it == names_.end()) return false;
  for (const std::string& written : it->second) {
    struct stat other;
    if (written != name && fstatat(folder, written.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 &&
        other.st_dev == st.st_dev && other.st_ino == st.st_ino)
      return true;
  }
  return false;
}

long temporary_file_owner(const char* name) {
  const std::string_view n = name;
  if (n.substr(0, temp_name_start.size()) != temp_name_start) return 0;
  // The end of the number at `i`, written as a run writes it: decimal, without leading zeros;
  // 0 where there is none.
  const auto number_end = [&n](std::size_t i) -> std::size_t {
    std::size_t end = i;
    while (end < n.size() && n[end] >= '0' && n[end] <= '9') ++end;
    return end == i || (n[i] == '0' && end - i > 1) ? 0 : end;
  };
  const std::size_t pid_start = temp_name_start.size();
  const std::size_t pid_end = number_end(pid_start);
  constexpr std::size_t most_pid_digits = 10;
  if (pid_end == 0 || pid_end - pid_start > most_pid_digits || n[pid_start] == '0' ||
      pid_end == n.size() || n[pid_end] != '-' || number_end(pid_end + 1) != n.size())
    return 0;
  long pid = 0;
  for (std::size_t i = pid_start; i < pid_end; ++i) pid = pid * 10 + (n[i] - '0');
  return pid;
}

std::vector<std::string> leftover_temporary_files(int folder) {
  std::vector<std::string> names;
  const DirectoryStream stream(folder);
  if (stream.get() == nullptr) return names;
  while (const dirent* entry = readdir(stream.get())) {
    const long pid = temporary_file_owner(entry->d_name);
    // A process that another user runs answers EPERM: it is alive all the same.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() ||
        kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
      continue;
    struct stat st;
    if (fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

template <typename Make>
int OutputFolder::take_temp_name(std::string& name, Make make) {
  for (;;) {
    name = temp_prefix_ + std::to_string(next_temp_++);
    if (make(name)) return 0;
    if (errno != EEXIST) {
      const int err = errno;
      name.clear();
      return err;
    }
  }
}

void OutputFolder::prepare() {
  temp_prefix_ = std::string(temp_name_start) + std::to_string(getpid()) + "-";
  written_.clear();
  names_.clear();
  const DirectoryStream stream(fd_.get());
  names_known_ = stream.get() != nullptr;
  if (names_known_) {
    errno = 0;
    while (const dirent* entry = readdir(stream.get())) names_.emplace(entry->d_name);
    if (errno != 0) names_known_ = false;
  }
  if (dry_run_) {
    unnamed_files_ = false;
    return;
  }
  // An unnamed file needs a file system that makes one and a /proc that names it for linkat.
  Descriptor probe(openat(fd_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  unnamed_files_ = probe.valid() && access(descriptor_path(probe.get()).c_str(), F_OK) == 0;
}

Descriptor make_scratch_file(OutputFolder& folder) {
  if (folder.dry_run_) {
    errno = EROFS;
    return Descriptor();
  }
  if (folder.unnamed_files_) {
    Descriptor file(openat(folder.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file.valid()) return file;
  }
  Descriptor file;
  std::string name;
  const int err = folder.take_temp_name(name, [&](const std::string& temp) {
    file =
        Descriptor(openat(folder.fd(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return file.valid();
  });
  if (err != 0) {
    errno = err;
    return Descriptor();
  }
  unlinkat(folder.fd(), name.c_str(), 0);
  return file;
}

int OutputFile::make_temporary() {
  const mode_t mode = replaces_regular_ ? 0600 : 0666;
  return folder_->take_temp_name(temp_name_, [&](const std::string& temp) {
    file_ = Descriptor(
        openat(folder_->fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    return file_.valid();
  });
}

int OutputFile::open(OutputFolder& folder, const std::string& name) {
  discard();
  folder_ = &folder;
  name_ = name;
  unnamed_ = false;
  replaces_regular_ = false;
  acl_.clear();
  acl_error_ = 0;
  required_ = false;
  struct stat existing;
  const bool exists = folder.may_hold(name) &&
                      fstatat(folder.fd(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return EISDIR;
  if (exists && S_ISREG(existing.st_mode)) {
    if (faccessat(folder.fd(), name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    replaces_regular_ = true;
    replaced_ = existing;
    acl_error_ = read_access_acl(folder.fd(), name, acl_);
  }
  if (folder.dry_run_) return 0;
  if (!exists && folder.unnamed_files_) {
    file_ = Descriptor(openat(folder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file_.valid()) {
      unnamed_ = true;
      return 0;
    }
  }
  return make_temporary();
}

bool OutputFile::replaces(const struct stat& st) const {
  return replaces_regular_ && st.st_dev == replaced_.st_dev && st.st_ino == replaced_.st_ino;
}

void OutputFile::require_at_name(const struct stat& st) {
  required_ = true;
  required_device_ = st.st_dev;
  required_inode_ = st.st_ino;
}

CommitResult::Status OutputFile::name_status() const {
  struct stat now;
  if (required_ && (fstatat(folder_->fd(), name_.c_str(), &now, 0) != 0 ||
                    now.st_dev != required_device_ || now.st_ino != required_inode_))
    return CommitResult::Status::name_replaced;
  if (fstatat(folder_->fd(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(now.st_mode) && folder_->written_.holds(folder_->fd(), name_, now))
    return CommitResult::Status::name_written;
  return CommitResult::Status::committed;
}

bool link_unnamed_file(int file, int folder, const std::string& name,
                       std::atomic<bool>& by_descriptor) {
  const bool by_fd = by_descriptor.load(std::memory_order_relaxed);
  if (by_fd) {
    if (linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    // A kernel that does not let this process link by a descriptor says ENOENT or EPERM.
    if (errno != ENOENT && errno != EPERM) return false;
  }
  if (linkat(AT_FDCWD, descriptor_path(file).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return false;
  if (by_fd) by_descriptor.store(false, std::memory_order_relaxed);
  return true;
}

CommitResult::Status OutputFile::link_unnamed(int& err) {
  const auto link_as = [&](const std::string& name) {
    return link_unnamed_file(file_.get(), folder_->fd(), name, folder_->links_by_descriptor_);
  };
  err = 0;
  // The link is tried first: a new output's name is free but for a file put there since.
  if (link_as(name_)) {
    unnamed_ = false;
    return CommitResult::Status::committed;
  }
  if (errno != EEXIST) {
    err = errno;
    return CommitResult::Status::failed;
  }
  // The name was taken since: unless it may not be replaced, give the file a temporary name and
  // rename it over.
  if (const CommitResult::Status status = name_status(); status != CommitResult::Status::committed)
    return status;
  if ((err = folder_->take_temp_name(temp_name_, link_as)) != 0)
    return CommitResult::Status::failed;
  unnamed_ = false;
  if (renameat(folder_->fd(), temp_name_.c_str(), folder_->fd(), name_.c_str()) != 0) err = errno;
  return err == 0 ? CommitResult::Status::committed : CommitResult::Status::failed;
}

CommitResult OutputFile::commit(const FolderLocking& locking) {
  CommitResult result;
  if (folder_->dry_run_) {
    // Decided as it would be, and nothing more.
    const FolderLock lock = locking.hold_shared_while_committing();
    result.status = name_status();
    return result;
  }
  if (replaces_regular_) {
    // The owner first: changing it clears set-id bits that the mode then restores. Where the
    // pair may not be given, the group alone may, to a user who belongs to it.
    if (fchown(file_.get(), replaced_.st_uid, replaced_.st_gid) != 0 &&
        fchown(file_.get(), static_cast<uid_t>(-1), replaced_.st_gid) != 0) {
      // Neither: the file stays the process's own.
    }
    fchmod(file_.get(), replaced_.st_mode & 07777);
    // The list after the mode, whose group bits it sets again as its mask.
    result.acl_error = acl_error_;
    if (result.acl_error == 0 && !acl_.empty() &&
        fsetxattr(file_.get(), access_acl_name, acl_.data(), acl_.size(), 0) != 0)
      result.acl_error = errno;
  }
  const auto fail = [&](CommitResult::Status status, int err) {
    discard();
    return CommitResult{status, err, 0};
  };
  struct stat own;
  if (fstat(file_.get(), &own) != 0) return fail(CommitResult::Status::failed, errno);
  const FolderLock lock = locking.hold_shared_while_committing();
  // A new output looks at its name only where the link finds it taken.
  if (!unnamed_)
    if (const CommitResult::Status status = name_status();
        status != CommitResult::Status::committed)
      return fail(status, 0);
  // Noted before it reaches the name, so that nothing is left to allocate once it is there.
  folder_->written_.add(name_, own);
  int err = 0;
  if (unnamed_) {
    const CommitResult::Status status = link_unnamed(err);
    if (status != CommitResult::Status::committed && status != CommitResult::Status::failed) {
      folder_->written_.remove(name_, own);
      return fail(status, 0);
    }
    if (err == 0) {
      temp_name_.clear();
      err = file_.reset();
      if (err != 0) unlinkat(folder_->fd(), name_.c_str(), 0);
    }
  } else {
    err = file_.reset();
    if (err == 0 && renameat(folder_->fd(), temp_name_.c_str(), folder_->fd(), name_.c_str()) != 0)
      err = errno;
    if (err == 0) temp_name_.clear();
  }
  if (err != 0) {
    folder_->written_.remove(name_, own);
    return fail(CommitResult::Status::failed, err);
  }
  return result;
}

void OutputFile::reserve(off_t bytes) {
  // The blocks come without changing the length, so that a file system that gives only some of
  // them leaves the file as it was. Where it gives none, or has no such call, the file grows as
  // it is written (fallocate, not posix_fallocate, which would write zeros instead).
  reserved_ = true;
  fallocate(file_.get(), FALLOC_FL_KEEP_SIZE, 0, bytes);
}

void OutputFile::trim() {
  if (!reserved_) return;
  reserved_ = false;
  // Cutting a file to its own length frees what lies beyond it.
  struct stat st;
  if (fstat(file_.get(), &st) == 0) ftruncate(file_.get(), st.st_size);
}

void OutputFile::discard() {
  file_.reset();
  unnamed_ = false;
  if (!temp_name_.empty() && folder_ != nullptr) unlinkat(folder_->fd(), temp_name_.c_str(), 0);
  temp_name_.clear();
}

}  // namespace morva
