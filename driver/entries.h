#pragma once
// The files of a run as entries: made from the listing, planned, grouped into tasks for the
// workers, and converted one at a time; and how many workers and descriptors a run takes.
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

#include "driver/pool.h"
#include "filearea/infile_listing.h"
#include "packet/conversion.h"
#include "packet/output_file.h"
#include "packet/packet.h"
#include "packet/report.h"

namespace morva {

// One listed file of a run and what the run does with it.
struct Entry {
  enum class Plan { convert, output_written, output_is_later_input };
  // The input folder, borrowed from the run's listing, which holds its descriptor open while a
  // file of it is converted (files.in_folder is set then); nullptr: files.in_folder as it is.
  const ListedFolder* folder = nullptr;
  PacketFiles files;
  bool in_output_folder = false;  // its input folder is the output folder
  bool link = false;              // its name is a symbolic link
  off_t size = 0;                 // the size of the file, as listed
  Plan plan = Plan::convert;
  std::string later_input;  // with output_is_later_input: the later entry's input path
  // The entry before this one that has the same output name: where it put its output in place,
  // this one's output is written already and it is skipped; where it did not (it failed, or was
  // moved aside), this one converts.
  static constexpr std::size_t no_namesake = static_cast<std::size_t>(-1);
  std::size_t namesake = no_namesake;
};

// The entries of a run: one for each file that each infile of `listing` names, in its order,
// with the paths the console shows, into the output folder `out_dir`, open as `out`.
std::vector<Entry> entries_of(const InfileListing& listing, const std::string& out_dir,
                              const struct stat& out);

// Decides, before anything is converted, what each entry does: an output path written earlier in
// the run is not written again, also where a symbolic link in place leads to a file that an
// earlier name of it has replaced; and an entry whose output path is the input of a later
// entry (and not its own) is skipped, so that no input is overwritten before it is read.
void plan_entries(std::vector<Entry>& entries);

// The entries in tasks of their own, but those that touch one file, by device and inode, at
// their input paths or at their output paths in `out_folder`, and those whose output names are
// the same but for the case of their letters (one file where the output folder ignores case),
// which go in one task in the order of the list. Tasks are in the order of their first entries.
std::vector<std::vector<std::size_t>> tasks_of(const std::vector<Entry>& entries,
                                               const OutputFolder& out_folder);

// The conversion of a run's entries by their plan: each file converted from its folder, held
// through `listing`, into `out_folder`, whose lock each worker takes through a descriptor of its
// own but where `caller` covers it. An entry's lines are kept where `keep_lines` asks, or where
// it was not handled (a quiet run prints those alone).
class PacketWork : public EntryWork {
 public:
  PacketWork(const std::vector<Entry>& entries, const InfileListing& listing,
             OutputFolder& out_folder, const Conversion& conversion, bool keep_lines,
             const CallerLocks& caller)
      : entries_(entries),
        listing_(listing),
        out_folder_(out_folder),
        conversion_(conversion),
        keep_lines_(keep_lines),
        caller_(caller),
        wrote_(entries.size()) {}

  WorkerRoom new_room() override;
  FolderLock hold_for_batch(WorkerRoom& room) override;
  EntryResult convert(std::size_t entry, WorkerRoom& room) override;

 private:
  const std::vector<Entry>& entries_;
  const InfileListing& listing_;
  OutputFolder& out_folder_;
  const Conversion& conversion_;
  bool keep_lines_;
  const CallerLocks& caller_;
  // Whether each entry's output name holds what the run wrote there, by it or a namesake before
  // it. An entry and its namesakes are converted one after another on one thread.
  std::vector<std::atomic<bool>> wrote_;
};

// Writes the lines of entry `e`, which gave `r`, to `report`; allocates nothing.
void print_entry(Report& report, const Entry& e, const EntryResult& r);

// The number of workers when the command line names none: one for each online processor, at
// most 8.
int default_jobs();

// How a run shares its descriptors out: its workers, and the folder descriptors its listing may
// keep open at once.
struct DescriptorShares {
  int workers;
  std::size_t folders;
};

// The shares for `jobs` workers within the process's limit of descriptors, where `held` are open
// already: each worker holds an input, an output, a bundle's spool, its own way to the output
// folder's lock and an input folder at once, and the run a few more. Fewer workers where the limit
// leaves too few descriptors for `jobs` (the result is the same whatever their number), and at
// least one.
DescriptorShares share_descriptors(int jobs, int held);

}  // namespace morva
