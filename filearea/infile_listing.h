#pragma once
// The listing of the files that a run's infiles name: each folder opened and read once however
// many infiles name it, with the folder's lock held alone while it is read.
#include <sys/types.h>

#include <deque>
#include <string>
#include <vector>

#include "filearea/file_area.h"
#include "os/handles.h"

namespace morva {

// A folder that infiles name, open for as long as the listing lives, so that its files are
// opened by name in the folder that was read.
struct ListedFolder {
  Descriptor fd;
  dev_t device = 0;
  ino_t inode = 0;
  FolderListing listing;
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
// it grows.
struct InfileListing {
  InfileListing() = default;
  InfileListing(const InfileListing&) = delete;
  InfileListing& operator=(const InfileListing&) = delete;

  std::deque<ListedFolder> folders;  // in the order first named
  std::vector<InfileFiles> infiles;  // in the order given, up to one whose folder failed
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
// a lock of the run's own. Stops at the first folder that cannot be opened or read.
[[nodiscard]] InfilesListed list_infiles(const std::vector<std::string>& infiles,
                                         InfileListing& listing,
                                         const CallerLocks& caller = CallerLocks());

}  // namespace morva
