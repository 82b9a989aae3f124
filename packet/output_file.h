#pragma once
// The output folder of a run and the file by which a converted packet reaches its name there
// whole or not at all.
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "os/handles.h"

namespace morva {

// The files that a run has put in place in its output folder, by device and inode, with the size
// and last write they had then (so that a file that another program made later, on the inode of
// one that is gone, is not taken for one of the run's), and the names it gave them; shared by the
// workers.
class WrittenFiles {
 public:
  // Notes the file `st` as put in place at `name`.
  void add(const std::string& name, const struct stat& st);
  // Takes back what add noted, for a file that did not reach its name.
  void remove(const std::string& name, const struct stat& st);
  // Forgets every file.
  void clear();
  // Whether the file `st`, found at `name` in the folder open at `folder`, is one that the run
  // put in place: by device and inode, or because the folder reports `name` and a name that the
  // run wrote, the same but for the case of its letters, as one file (a folder that ignores case).
  bool holds(int folder, const std::string& name, const struct stat& st) const;

 private:
  struct AsWritten {
    off_t size;
    timespec modified;
  };
  mutable std::mutex mutex_;
  std::map<std::pair<dev_t, ino_t>, AsWritten> files_;
  std::unordered_map<std::string, std::vector<std::string>> names_;  // by their folded form
};

// The folder that receives a run's packets, open once at the start, and what every output in
// it shares: the names of temporary files, ".morva-tmp-PID-N", with N counted for the whole run,
// whether new outputs can be made as unnamed files and linked into place when complete, and the
// files the run has put there; and the folder for bad packets, where there is one. It owns the
// descriptors of both.
class OutputFolder {
 public:
  // The folder open at `folder`; in a dry run (`dry_run`) every output is checked as it would be
  // made, but nothing is made, written, linked or renamed, and no bad packet is moved.
  explicit OutputFolder(Descriptor folder = Descriptor(), bool dry_run = false)
      : fd_(std::move(folder)), dry_run_(dry_run) {}
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Takes the folder that takes the packets that cannot be converted for what they hold (--bad),
  // open at `folder`, its path as the console shows it, with its slash, `shown`.
  void take_bad_folder(Descriptor folder, std::string shown) {
    bad_fd_ = std::move(folder);
    bad_dir_ = std::move(shown);
  }

  // Reads what the outputs share before the first is made: the temporary names of this process,
  // a try of an unnamed file (none in a dry run), the names the folder holds; no file is written
  // yet.
  void prepare();

  int fd() const { return fd_.get(); }
  bool dry_run() const { return dry_run_; }
  int bad_fd() const { return bad_fd_.get(); }  // -1 for none
  const std::string& bad_dir() const { return bad_dir_; }

  // Whether a file may stand at `name`: it did at the start, or the names are not known. A name
  // that is new needs no look of its own; where another file has taken it since, a link or a
  // rename onto it finds it so.
  bool may_hold(const std::string& name) const { return !names_known_ || names_.count(name) != 0; }

  // Whether new outputs start as unnamed files; a folder may be told to make them under
  // temporary names instead, as on a file system that makes no unnamed files.
  bool makes_unnamed_files() const { return unnamed_files_; }
  void make_named_files() { unnamed_files_ = false; }
  // The start of this run's temporary names, ".morva-tmp-PID-", once prepared.
  const std::string& temp_prefix() const { return temp_prefix_; }

  // Whether an unnamed file is linked by its descriptor alone (linkat with AT_EMPTY_PATH), which
  // the kernels of today allow; where one did not, the files are linked by their /proc path.
  std::atomic<bool>& links_by_descriptor() { return links_by_descriptor_; }

 private:
  friend class OutputFile;
  friend Descriptor make_scratch_file(OutputFolder& folder);
  // Gives `name` the run's next temporary names until `make(name)` succeeds, or fails for
  // another reason than a name already taken. Gives 0, or that errno with `name` left empty.
  template <typename Make>
  int take_temp_name(std::string& name, Make make);

  Descriptor fd_;
  bool dry_run_;
  Descriptor bad_fd_;
  std::string bad_dir_;
  std::string temp_prefix_;  // ".morva-tmp-PID-"
  bool unnamed_files_ = false;
  std::atomic<bool> links_by_descriptor_{true};
  std::atomic<unsigned> next_temp_{0};
  WrittenFiles written_;
  // Every name that the folder held when the run began, of files of any kind: a name not among
  // them is a new output, and needs no look of its own. Where the folder could not be read,
  // `names_known_` is false.
  bool names_known_ = false;
  std::unordered_set<std::string> names_;
};

// How the commit of an output ended.
struct CommitResult {
  enum class Status {
    committed,      // the file is at its name
    failed,         // a step failed (`error`); the name is as it was
    name_replaced,  // the name no longer names the file it named when the output was made (a
                    // packet converted in place, renamed over meanwhile): the name is as it was
    name_written,   // a file that the run put in place stands at the name: the name is as it was
  } status = Status::committed;
  int error = 0;  // with failed: the errno of the step that failed
  // With committed: 0, or the errno that kept the replaced file's access control list from
  // passing to its heir.
  int acl_error = 0;
};

// Links the unnamed file open at `file` (O_TMPFILE) as `name` in the folder open at `folder`, where
// nothing stands at that name: by its descriptor while `by_descriptor` says the kernel allows it
// (cleared where it did not), else by its /proc path. Gives whether it did, with errno set where
// not (EEXIST: the name is taken).
[[nodiscard]] bool link_unnamed_file(int file, int folder, const std::string& name,
                                     std::atomic<bool>& by_descriptor);

// Whether `name` is a temporary file of a run, ".morva-tmp-PID-N" with both numbers in decimal
// without leading zeros: gives the run's process id, or 0 for any other name.
long temporary_file_owner(const char* name);

// The temporary files in the folder open at `folder` of runs whose process no longer exists on
// this machine (a run killed, or stopped by a crash), sorted by name. Those of a process that is
// alive are not among them, whoever it belongs to.
std::vector<std::string> leftover_temporary_files(int folder);

// An empty file in `folder`, to be read and written, that no name reaches: unnamed where the
// folder makes such files, else created under a temporary name that is removed at once (a run
// killed between the two leaves it for the next run to remove). In a dry run, none. An invalid
// descriptor, with errno set, where none could be made.
[[nodiscard]] Descriptor make_scratch_file(OutputFolder& folder);

// A converted packet on its way to its name in the output folder. Where nothing stands at the
// name, it is an unnamed file that is linked into place when complete; otherwise it is written
// to a temporary file, created exclusively, and renamed onto the name when complete. Either way
// the name holds what stood there before or the whole packet, and the temporary file removes
// itself unless it was committed.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file that will become `name` in `folder` (in a dry run, checks only that it could
  // be made, and creates nothing: fd() is -1). Gives 0, or the errno that tells why the output
  // cannot be made: the name is a directory, or a regular file there may not be written, or no
  // file can be created.
  [[nodiscard]] int open(OutputFolder& folder, const std::string& name);

  // The file to write the packet to.
  int fd() const { return file_.get(); }

  // Gives the file its first `bytes` bytes of blocks at once, where the file system can: its
  // writes into blocks given before cost it about a third less than writes that grow the file.
  // The file's length stays what is written; trim() gives back what the writes leave unused.
  void reserve(off_t bytes);

  // After the last write: the blocks that reserve() gave beyond the bytes written go back to
  // the file system. Where they cannot, the file keeps them, its bytes as written.
  void trim();

  // Whether the regular file at the output name is the file that `st` describes.
  bool replaces(const struct stat& st) const;

  // Makes the commit go ahead only while the name still names the file that `st` describes,
  // through a symbolic link or not: the packet converted in place, which another program may
  // replace by a rename while it is converted.
  void require_at_name(const struct stat& st);

  // Puts the file in place: a replaced regular file hands it its permission bits, where the
  // process may, its owner and group (after the last write, which would clear set-id bits), and
  // its access control list; then it is closed and linked or renamed onto the name, with the
  // folder's lock held shared through `locking` (by default none). Under the lock, a name that no
  // longer names the file that require_at_name gave, or that names a file the run put in place,
  // is left alone. Where the file does not reach its name, the temporary file is removed and the
  // name left as it was.
  [[nodiscard]] CommitResult commit(const FolderLocking& locking = FolderLocking());

  // Closes and removes the temporary file; the name is left as it was.
  void discard();

 private:
  int make_temporary();
  // Links the unnamed file at the name, or where the name was taken since, renames it over that
  // unless name_status forbids; gives how it ended, with the errno of a failure in `err`.
  CommitResult::Status link_unnamed(int& err);
  // Whether the name may be replaced now, as commit decides it.
  CommitResult::Status name_status() const;

  OutputFolder* folder_ = nullptr;
  std::string name_;
  std::string temp_name_;  // empty while the file has no name
  Descriptor file_;
  bool unnamed_ = false;
  bool reserved_ = false;          // reserve() asked for blocks, which it may have got in part
  bool replaces_regular_ = false;  // a regular file stands at name_; as it stood:
  struct stat replaced_ {};
  std::vector<char> acl_;  // its access control list, as the file system keeps it; empty: none
  int acl_error_ = 0;      // the errno of a failed read of it
  bool required_ = false;  // require_at_name was given:
  dev_t required_device_ = 0;
  ino_t required_inode_ = 0;
};

}  // namespace morva
