/*
 * Opens and reads the folders that a run's infiles name, then hands out their descriptors while
 * files are converted. list_infiles reads each distinct folder once and adds it to the listing,
 * which gives it a slot at the same place. Afterwards hold and release count the holders of a
 * slot, and an open slot without holders sits in a list from least to most recently used.
 * Descriptors are closed from the old end of that list to respect the bound. One mutex guards the
 * slots, the list and the open count, and the list helpers expect it to be locked already.
 */
#include "filearea/infile_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <utility>

namespace morva {
namespace {

// Reads the folder open at `fd` into `folder`, holding its lock alone (FolderLocking).
FolderRead read_alone(int fd, ListedFolder& folder, const CallerLocks& caller) {
  const FolderLock held = FolderLocking::hold_alone_while_listing(fd, caller);
  // The result is built before `held` is destroyed, so the lock covers the whole read.
  return read_folder(fd, folder.listing);
}

}  // namespace

HeldFolder::~HeldFolder() {
  if (listing_ != nullptr) listing_->release(*folder_);
}

void InfileListing::unlink_unheld(Slot& slot) const {
  (slot.older != nullptr ? slot.older->newer : oldest_) = slot.newer;
  (slot.newer != nullptr ? slot.newer->older : newest_) = slot.older;
  slot.older = slot.newer = nullptr;
}

void InfileListing::link_unheld(Slot& slot) const {
  slot.older = newest_;
  slot.newer = nullptr;
  (newest_ != nullptr ? newest_->newer : oldest_) = &slot;
  newest_ = &slot;
}

void InfileListing::close_least_recent() const {
  // Callers check first that oldest_ is not null.
  Slot& least = *oldest_;
  unlink_unheld(least);
  least.fd.reset();
  --open_;
}

const ListedFolder& InfileListing::add(ListedFolder folder, Descriptor fd) {
  const std::lock_guard<std::mutex> held(mutex_);
  folder.place = folders.size();
  const ListedFolder& added = folders.emplace_back(std::move(folder));
  Slot& slot = slots_.emplace_back();
  // Past the bound the slot starts without a descriptor. With a bound of 2, the third folder is
  // opened again by path at its first hold.
  if (open_ < open_bound_) {
    slot.fd = std::move(fd);
    ++open_;
    link_unheld(slot);
  }
  return added;
}

int InfileListing::open_descriptor(const ListedFolder& folder) const {
  const std::lock_guard<std::mutex> held(mutex_);
  return slots_[folder.place].fd.get();
}

HeldFolder InfileListing::hold(const ListedFolder& folder) const {
  const std::lock_guard<std::mutex> held(mutex_);
  Slot& slot = slots_[folder.place];
  // Once set, the mark stays, so later holds fail without trying the path again.
  if (slot.changed) return HeldFolder(nullptr, nullptr, -1, true, 0);
  if (!slot.fd.valid()) {
    // When every open folder is held there is none to close, and open_ passes the bound until
    // release brings it down.
    if (open_ >= open_bound_ && oldest_ != nullptr) close_least_recent();
    Descriptor fd(open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0) {
      const int err = errno;
      // A path that leads to no folder no longer leads to the one that was listed.
      if (err != ENOENT && err != ENOTDIR) return HeldFolder(nullptr, nullptr, -1, false, err);
      slot.changed = true;
      return HeldFolder(nullptr, nullptr, -1, true, 0);
    }
    if (st.st_dev != folder.device || st.st_ino != folder.inode) {
      slot.changed = true;
      return HeldFolder(nullptr, nullptr, -1, true, 0);
    }
    slot.fd = std::move(fd);
    ++open_;
  } else if (slot.holders == 0) {
    // Off the list, the descriptor cannot be closed while held; a slot just opened was not on it.
    unlink_unheld(slot);
  }
  ++slot.holders;
  return HeldFolder(this, &folder, slot.fd.get(), false, 0);
}

void InfileListing::release(const ListedFolder& folder) const {
  const std::lock_guard<std::mutex> held(mutex_);
  Slot& slot = slots_[folder.place];
  // The last holder puts the slot at the newest end. With a bound of 1 and two folders held, the
  // first one released is closed at once.
  if (--slot.holders == 0) link_unheld(slot);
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
    // A reference into the map: a new key starts as nullptr, and the assignment below records the
    // folder for later infiles.
    const ListedFolder*& folder = by_identity[{st.st_dev, st.st_ino}];
    if (folder == nullptr) {
      ListedFolder read;
      read.path = path;
      read.device = st.st_dev;
      read.inode = st.st_ino;
      if (const FolderRead r = read_alone(fd.get(), read, caller);
          r.status == FolderRead::Status::read_failed)
        return {InfilesListed::Status::cannot_read_folder, r.error};
      folder = &listing.add(std::move(read), std::move(fd));
    }
    InfileFiles& named = listing.infiles.emplace_back();
    named.infile = infile;
    named.directory = directory;
    named.folder = folder;
    // "in/a*.pkt" splits into "in/" and "a*.pkt".
    const std::string pattern = infile.substr(directory.size());
    named.files = list_file_area(folder->listing, pattern);
    named.missing = named.files.empty() && !has_wildcard(pattern);
  }
  return {};
}

}  // namespace morva
