#pragma once
// The files of a run as entries with their plan, and their conversion by a pool of workers with
// the console kept in the order of the list.
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/progress.h"
#include "filearea/infile_listing.h"
#include "packet/conversion.h"
#include "packet/outcome.h"
#include "packet/output_file.h"
#include "packet/packet.h"

namespace morva {

// One listed file of a run and what the run does with it.
struct Entry {
  enum class Plan { convert, output_written, output_is_later_input };
  // The input folder, borrowed from the run's listing, which holds its descriptor open while a
  // file of it is converted (files.in_folder is set then); nullptr: files.in_folder as it is.
  const ListedFolder* folder = nullptr;
  PacketFiles files;
  bool in_output_folder = false;  // its input folder is the output folder
  off_t size = 0;                 // the size of the file, as listed
  Plan plan = Plan::convert;
  std::string later_input;  // with output_is_later_input: the later entry's input path
};

// What one entry gave: what became of its file, and its console lines.
struct EntryResult {
  PacketResult result{PacketOutcome::converted};
  // The line that opens its lines; empty where the memory ran out before it was made: then its
  // lines are those of out_of_memory, said without memory (report_out_of_memory).
  std::string opening;
  GatheredReport lines;  // the packet's own lines and the line that closes them
  // Whether its file was dealt with (converted whole, or put aside as a bad packet); else it
  // counts against the run.
  bool handled() const { return morva::handled(result); }
};

// Decides, before anything is converted, what each entry does: an output path written earlier in
// the run is not written again, and an entry whose output path is the input of a later entry
// (and not its own) is skipped, so that no input is overwritten before it is read.
void plan_entries(std::vector<Entry>& entries);

// Converts the entries with `jobs` workers (one: on this thread alone) and gives their results,
// every allocation of an entry's work its own: where one fails, that entry alone fails for want
// of memory. An entry that runs out of memory beside other workers is converted again, with the
// entries of its task after it, on this thread alone once the workers are done, so that the
// results are those of one worker.
// Entries that touch the same file (by device and inode, at an input or an output path), or
// whose output names are the same but for case, are converted one after another in the order of
// the list; the rest in any order. With `print`,
// each entry's lines go to `console` in the order of the list as soon as it and those before it
// are done, so that the console is the same whatever the number of workers.
// Each worker locks the output folder through a descriptor of its own, but where `caller` covers
// it. The entries' folders are held through `listing`, whose folders they are. Where `progress` is
// given, this thread keeps it up to date while the entries are converted.
[[nodiscard]] std::vector<EntryResult> convert_entries(
    const std::vector<Entry>& entries, const InfileListing& listing, OutputFolder& out_folder,
    const Conversion& conversion, int jobs, bool print, Console& console,
    const CallerLocks& caller = CallerLocks(), Progress* progress = nullptr);

// Writes the lines of entry `e`, which gave `r`, to `console`.
void print_entry(Console& console, const Entry& e, const EntryResult& r);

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
// already: each worker holds an input, an output, its own way to the output folder's lock and an
// input folder at once, and the run a few more. Fewer workers where the limit leaves too few
// descriptors for `jobs` (the result is the same whatever their number), and at least one.
DescriptorShares share_descriptors(int jobs, int held);

}  // namespace morva
