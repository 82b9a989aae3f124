#pragma once
// The files of a run as entries with their plan, and their conversion by a pool of workers with
// the console kept in the order of the list.
#include <string>
#include <vector>

#include "driver/console.h"
#include "packet/conversion.h"
#include "packet/output_file.h"
#include "packet/packet.h"

namespace morva {

// One listed file of a run and what the run does with it.
struct Entry {
  enum class Plan { convert, output_written, output_is_later_input };
  PacketFiles files;
  bool in_output_folder = false;  // its input folder is the output folder
  Plan plan = Plan::convert;
  std::string later_input;  // with output_is_later_input: the later entry's input path
};

// What one entry gave: whether its file was converted whole, and its console lines, the first of
// which says what was done with it.
struct EntryResult {
  bool converted = false;
  bool counts_against = false;  // not converted, or only in part
  std::string first_line;
  GatheredReport lines;
};

// Decides, before anything is converted, what each entry does: an output path written earlier in
// the run is not written again, and an entry whose output path is the input of a later entry
// (and not its own) is skipped, so that no input is overwritten before it is read.
void plan_entries(std::vector<Entry>& entries);

// Converts the entries with `jobs` workers (one: on this thread alone) and gives their results.
// Entries that touch the same file (by device and inode, at an input or an output path) are
// converted one after another in the order of the list; the rest in any order. With `print`,
// each entry's lines go to `console` in the order of the list as soon as it and those before it
// are done, so that the console is the same whatever the number of workers.
[[nodiscard]] std::vector<EntryResult> convert_entries(const std::vector<Entry>& entries,
                                                       OutputFolder& out_folder,
                                                       const Conversion& conversion, int jobs,
                                                       bool print, Console& console);

// Writes an entry's lines to `console`.
void print_entry(Console& console, const EntryResult& r);

// The number of workers when the command line names none: one for each online processor, at
// most 8.
int default_jobs();

}  // namespace morva
