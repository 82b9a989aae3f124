#include "filearea/infile_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace morva {
namespace {

// The folder of `listing` that `st` describes; nullptr when none is.
const ListedFolder* listed_folder(const InfileListing& listing, const struct stat& st) {
  for (const ListedFolder& folder : listing.folders)
    if (folder.device == st.st_dev && folder.inode == st.st_ino) return &folder;
  return nullptr;
}

// Reads the folder holding its lock alone (FolderLocking).
FolderRead read_alone(ListedFolder& folder, const CallerLocks& caller) {
  const FolderLock held = FolderLocking::hold_alone_while_listing(folder.fd.get(), caller);
  return read_folder(folder.fd.get(), folder.listing);
}

}  // namespace

InfilesListed list_infiles(const std::vector<std::string>& infiles, InfileListing& listing,
                           const CallerLocks& caller) {
  for (const std::string& infile : infiles) {
    const std::string directory = directory_part(infile);
    Descriptor fd(
        open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0) {
      const int err = errno;
      return {InfilesListed::Status::cannot_open_folder, err};
    }
    const ListedFolder* folder = listed_folder(listing, st);
    if (folder == nullptr) {
      ListedFolder read;
      read.fd = std::move(fd);
      read.device = st.st_dev;
      read.inode = st.st_ino;
      if (const FolderRead r = read_alone(read, caller);
          r.status == FolderRead::Status::read_failed)
        return {InfilesListed::Status::cannot_read_folder, r.error};
      folder = &listing.folders.emplace_back(std::move(read));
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
