/*
 * Opens the folder of each infile, recognises one already read by its device and inode, and
 * matches the infile's last part against what was read. Afterwards hold and release lend out the
 * folder descriptors, with the counts and links kept under one mutex. A folder that is open but
 * not held sits in a linked list ordered by last use, from whose old end descriptors are closed to
 * stay within the bound. A held folder is outside that list, so its descriptor is not closed under
 * its holder.
 */
#include "filearea/infile_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <utility>

namespace morva {
namespace {

// Reads the folder holding its lock alone (FolderLocking).
FolderRead read_alone(ListedFolder& folder, const CallerLocks& caller) {
  // The lock object lives until the function returns, so it covers the whole reading.
  const FolderLock held = FolderLocking::hold_alone_while_listing(folder.fd.get(), caller);
  return read_folder(folder.fd.get(), folder.listing);
}

}  // namespace

HeldFolder::~HeldFolder() {
  if (listing_ != nullptr) listing_->release(*folder_);
}

// The folder must be in the list: with both links null it is taken for the sole member, and
// oldest_ and newest_ would be cleared, losing the others.
void InfileListing::unlink_unheld(const ListedFolder& folder) const {
  (folder.older != nullptr ? folder.older->newer : oldest_) = folder.newer;
  (folder.newer != nullptr ? folder.newer->older : newest_) = folder.older;
  folder.older = folder.newer = nullptr;
}

void InfileListing::link_unheld(const ListedFolder& folder) const {
  folder.older = newest_;
  folder.newer = nullptr;
  (newest_ != nullptr ? newest_->newer : oldest_) = &folder;
  newest_ = &folder;
}

void InfileListing::close_least_recent() const {
  const ListedFolder& least = *oldest_;
  unlink_unheld(least);
  least.fd.reset();
  --open_;
}

void InfileListing::keep_or_close(const ListedFolder& folder) {
  const std::lock_guard<std::mutex> held(mutex_);
  if (open_ < open_bound_) {
    ++open_;
    link_unheld(folder);
  } else {
    folder.fd.reset();
  }
}

HeldFolder InfileListing::hold(const ListedFolder& folder) const {
  const std::lock_guard<std::mutex> held(mutex_);
  if (folder.changed) return HeldFolder(nullptr, nullptr, -1, true, 0);
  if (!folder.fd.valid()) {
    // With every open folder held, the list is empty and the bound is passed for a while: with a
    // bound of 2 and two folders held, a third makes open_ 3, and the first folder to lose its
    // last hold is closed, which brings it back to 2.
    if (open_ >= open_bound_ && oldest_ != nullptr) close_least_recent();
    Descriptor fd(open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0) {
      const int err = errno;
      // A path that leads to no folder no longer leads to the one that was listed.
      if (err != ENOENT && err != ENOTDIR) return HeldFolder(nullptr, nullptr, -1, false, err);
      folder.changed = true;
      return HeldFolder(nullptr, nullptr, -1, true, 0);
    }
    if (st.st_dev != folder.device || st.st_ino != folder.inode) {
      folder.changed = true;
      return HeldFolder(nullptr, nullptr, -1, true, 0);
    }
    folder.fd = std::move(fd);
    ++open_;
  } else if (folder.holders == 0) {
    // The first hold takes the folder off the list, and later ones just count. A folder reopened
    // above was not on it.
    unlink_unheld(folder);
  }
  ++folder.holders;
  return HeldFolder(this, &folder, folder.fd.get(), false, 0);
}

void InfileListing::release(const ListedFolder& folder) const {
  const std::lock_guard<std::mutex> held(mutex_);
  if (--folder.holders == 0) link_unheld(folder);
  // Past the bound by the folders that were all held when another was opened.
  while (open_ > open_bound_ && oldest_ != nullptr) close_least_recent();
}

InfilesListed list_infiles(const std::vector<std::string>& infiles, InfileListing& listing,
                           const CallerLocks& caller) {
  std::map<std::pair<dev_t, ino_t>, const ListedFolder*> by_identity;
  for (const std::string& infile : infiles) {
    const std::string directory = directory_part(infile);
    const std::string path = directory.empty() ? "." : directory;
    Descriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0) {
      const int err = errno;
      return {InfilesListed::Status::cannot_open_folder, err};
    }
    // A new key starts as null and is filled in after a successful read.
    const ListedFolder*& folder = by_identity[{st.st_dev, st.st_ino}];
    if (folder == nullptr) {
      ListedFolder read;
      read.path = path;
      read.fd = std::move(fd);
      read.device = st.st_dev;
      read.inode = st.st_ino;
      if (const FolderRead r = read_alone(read, caller);
          r.status == FolderRead::Status::read_failed)
        return {InfilesListed::Status::cannot_read_folder, r.error};
      // The list links folders by address, so the folder must be in its lasting place in the deque
      // before keep_or_close.
      const ListedFolder& listed = listing.folders.emplace_back(std::move(read));
      listing.keep_or_close(listed);
      folder = &listed;
    }
    InfileFiles& named = listing.infiles.emplace_back();
    named.infile = infile;
    named.directory = directory;
    named.folder = folder;
    const std::string pattern = infile.substr(directory.size());
    named.files = list_file_area(folder->listing, pattern);
    named.missing = named.files.empty() && !has_wildcard(pattern);
  }
  return {};
}

}  // namespace morva
