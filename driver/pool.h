#pragma once
// The worker pool of a run and the order of its console: tasks of entries converted by several
// workers at once, their results taken in the order of the list on the run's own thread.
#include <cstddef>
#include <string>
#include <vector>

#include "os/handles.h"
#include "packet/packet.h"
#include "packet/report.h"
#include "packet/workspace.h"

namespace morva {

// What one entry of a run gave: what became of its file, and its console lines.
struct EntryResult {
  PacketResult result{StreamOutcome::converted};
  // The line that opens its lines; empty where the memory ran out before it was made: then its
  // lines are those of out_of_memory, said without memory (report_out_of_memory).
  std::string opening;
  GatheredReport lines;  // the packet's own lines and the line that closes them
  // Whether its file was dealt with (converted whole, or put aside as a bad packet); else it
  // counts against the run.
  bool handled() const { return morva::handled(result); }
};

// What a worker keeps from one entry to the next: the conversion's buffers and its way to the
// output folder's lock, and the room where an entry's lines are gathered until it is known
// whether they are printed.
struct WorkerRoom {
  Workspace workspace;
  GatheredReport entry_lines;
};

// The work of a run's entries as the pool sees it: what a worker keeps, and the conversion of
// one entry. A test gives one that touches no file.
class EntryWork {
 public:
  virtual ~EntryWork() = default;
  // A worker's own room, made on the thread that uses it.
  virtual WorkerRoom new_room() = 0;
  // Holds what a batch of entries shares, until the result ends: the output folder's lock.
  [[nodiscard]] virtual FolderLock hold_for_batch(WorkerRoom& room) = 0;
  // Converts entry `entry`. Throws nothing: a failure, for want of memory too, is its result.
  virtual EntryResult convert(std::size_t entry, WorkerRoom& room) = 0;
};

// What takes the results, in the order of the list, on the run's own thread.
class InOrder {
 public:
  virtual ~InOrder() = default;
  // Entry `entry` is done with `result`; each entry once, in the order of the list. Allocates
  // nothing, so that it cannot fail.
  virtual void take(std::size_t entry, EntryResult& result) = 0;
  // Whether it has work of its own while it waits for the next entry (a progress line to keep up
  // to date): then even one worker is a thread of its own.
  virtual bool waits() const { return false; }
  // Called every Progress::interval while the next entry is not done, where it waits.
  virtual void waiting() {}
};

// The entries, numbered 0 to `count` - 1, by up to `workers` workers, in `tasks`: each task's
// entries one after another in its order, the tasks in any order and at once. With one worker
// and an `in_order` that does not wait, this thread converts them in the order of the list and
// `tasks` is not read. Each result goes to
// `in_order` in the order of the list as soon as it and those before it are done, and is given
// back too. An entry that ran out of memory beside other workers is converted again, with the
// entries of its task after it, on this thread alone once the workers are done, so that the
// results are those of one worker. Where threads cannot be made, those that were made do the
// work; where none was, this thread alone. Nothing this thread does while the workers run can end
// the program.
[[nodiscard]] std::vector<EntryResult> run_pool(const std::vector<std::vector<std::size_t>>& tasks,
                                                std::size_t count, int workers, EntryWork& work,
                                                InOrder& in_order);

}  // namespace morva
