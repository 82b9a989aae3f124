#pragma once
// The listing of the files that a run's infiles name: each folder opened and read once however
// many infiles name it, with the folder's lock held alone while it is read.
#include <sys/types.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "filearea/file_area.h"
#include "os/handles.h"

namespace morva {

// A folder that infiles name, with what was read of it. The listing keeps its descriptor open
// for as long as it lives, so that its files are opened by name in the folder that was read, where
// it may keep that many open; else it opens the folder again by its path while a file of it is
// converted (InfileListing::hold).
struct ListedFolder {
  std::string path;  // as it was opened: the infiles' directory, "." for none
  dev_t device = 0;
  ino_t inode = 0;
  FolderListing listing;
  std::size_t place = 0;  // its place among the listing's folders
};

class InfileListing;

// A listed folder's descriptor, held open until the hold ends.
class HeldFolder {
 public:
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // The folder's descriptor; -1 where it cannot be had.
  int fd() const { return fd_; }
  // Whether the folder's path, opened again, leads to another folder than the one listed (or to
  // none): its files are no longer the files that were listed.
  bool changed() const { return changed_; }
  // With fd -1 and not changed: the errno of the open that failed.
  int error() const { return error_; }

 private:
  friend class InfileListing;
  HeldFolder(const InfileListing* listing, const ListedFolder* folder, int fd, bool changed,
             int error)
      : listing_(listing), folder_(folder), fd_(fd), changed_(changed), error_(error) {}

  const InfileListing* listing_;  // borrowed, with folder_: nullptr where nothing is held
  const ListedFolder* folder_;
  int fd_;
  bool changed_;
  int error_;
};

// What one infile names: the files of its folder that match its last part, in list order.
struct InfileFiles {
  std::string infile;     // as the run was given it, backslashes made slashes
  std::string directory;  // the infile up to its last slash: the start of its files' paths
  const ListedFolder* folder = nullptr;  // borrowed from the listing, which holds it as it lives
  FileList files;                        // borrowed from folder->listing, as long
  bool missing = false;  // it names a file without wildcards, and the folder has none of that name
};

// The listing of a run's infiles. What it holds points into it, so it is filled in place and
// never copied or moved; its folders are in a deque, whose elements stay where they are while
// it grows. It keeps at most `open_bound` folder descriptors open at once, those held aside, so
// that a run over more folders than it has descriptors for reaches them all; its holds may be
// taken by several threads at once.
class InfileListing {
 public:
  // A listing that keeps at most `open_bound` (at least 1) folder descriptors open at once.
  explicit InfileListing(std::size_t open_bound = static_cast<std::size_t>(-1))
      : open_bound_(open_bound < 1 ? 1 : open_bound) {}
  InfileListing(const InfileListing&) = delete;
  InfileListing& operator=(const InfileListing&) = delete;

  std::deque<ListedFolder> folders;  // in the order first named
  std::vector<InfileFiles> infiles;  // in the order given, up to one whose folder failed

  // Holds the descriptor of `folder`, one of this listing's, open until the result ends: the one
  // it has, or else its path opened again, which must lead to the folder that was listed, by
  // device and inode. The descriptor is the least recently used one's where the bound is met.
  [[nodiscard]] HeldFolder hold(const ListedFolder& folder) const;

  // The descriptor that the listing keeps open for `folder` now, without a hold; -1 where it
  // keeps none.
  int open_descriptor(const ListedFolder& folder) const;

  // Takes `folder`, just read through `fd`, as the listing's next folder; keeps `fd` open where
  // the bound allows, else closes it. Gives the folder as the listing holds it.
  const ListedFolder& add(ListedFolder folder, Descriptor fd);

 private:
  friend class HeldFolder;
  // The descriptor of a folder and its bookkeeping, under the lock.
  struct Slot {
    Descriptor fd;         // while open
    int holders = 0;       // holds on the descriptor that have not ended
    bool changed = false;  // opened again, its path led to another folder
    // The folders open and not held, from the least recently used on.
    Slot* older = nullptr;
    Slot* newer = nullptr;
  };

  void release(const ListedFolder& folder) const;
  void unlink_unheld(Slot& slot) const;
  void link_unheld(Slot& slot) const;
  // Closes the descriptor of the folder that has been open and not held the longest.
  void close_least_recent() const;

  std::size_t open_bound_;
  mutable std::mutex mutex_;
  mutable std::deque<Slot> slots_;  // by the folders' places
  mutable std::size_t open_ = 0;    // folder descriptors open, held or not
  mutable Slot* oldest_ = nullptr;  // of those open and not held
  mutable Slot* newest_ = nullptr;
};

// How a listing of infiles ended.
struct InfilesListed {
  enum class Status {
    listed,              // every infile
    cannot_open_folder,  // an infile's folder could not be opened
    cannot_read_folder,  // an infile's folder could not be read
  } status = Status::listed;
  int error = 0;  // the errno of the failed open or read
};

// Lists into `listing`, which starts empty, the files that `infiles` name, where the last part of
// each is a name or a wildcard pattern (list_file_area). A folder is known by its device and
// inode, so that two paths to one folder read it once; one that `caller` covers is read without
// a lock of the run's own. The folders stay open up to the listing's bound. Stops at the first
// folder that cannot be opened or read.
[[nodiscard]] InfilesListed list_infiles(const std::vector<std::string>& infiles,
                                         InfileListing& listing,
                                         const CallerLocks& caller = CallerLocks());

}  // namespace morva
