#include "driver/entries.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <new>
#include <numeric>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "charset/text_match.h"
#include "packet/outcome.h"

namespace morva {
namespace {

constexpr int most_default_jobs = 8;

// The conversion of an entry that the plan converts: its folder held while it is converted.
PacketResult convert_planned(const Entry& e, const InfileListing& listing, OutputFolder& out_folder,
                             const Conversion& conversion, GatheredReport& lines,
                             Workspace& workspace) {
  if (e.folder == nullptr) return convert_packet(e.files, out_folder, conversion, lines, workspace);
  const HeldFolder folder = listing.hold(*e.folder);
  if (folder.changed()) return {FileOutcome::changed_since_listed};
  if (folder.fd() < 0) {
    PacketResult result{FileOutcome::cannot_open_input, folder.error()};
    report_closing(result, e.files, lines);
    return result;
  }
  PacketFiles files = e.files;
  files.in_folder = folder.fd();
  return convert_packet(files, out_folder, conversion, lines, workspace);
}

// What the plan gives an entry before anything is converted; converted: it is to be converted.
PacketResult planned_result(const Entry& e) {
  switch (e.plan) {
    case Entry::Plan::output_written:
      return {PlanOutcome::output_written};
    case Entry::Plan::output_is_later_input:
      return {PlanOutcome::output_is_later_input};
    case Entry::Plan::convert:
      break;
  }
  return {StreamOutcome::converted};
}

}  // namespace

std::vector<Entry> entries_of(const InfileListing& listing, const std::string& out_dir,
                              const struct stat& out) {
  std::vector<Entry> entries;
  const std::string out_shown = console_safe(out_dir);
  for (const InfileFiles& named : listing.infiles) {
    const std::string directory_shown = console_safe(named.directory);
    for (const FolderFile* file : named.files) {
      const std::string shown = console_safe(file->name);
      Entry& e = entries.emplace_back();
      e.folder = named.folder;
      e.files.in_name = file->name;
      e.files.in_path = directory_shown + shown;
      e.files.listed_device = file->device;
      e.files.listed_inode = file->inode;
      e.files.out_name = file->name;
      e.files.out_path = out_shown + shown;
      e.in_output_folder = named.folder->device == out.st_dev && named.folder->inode == out.st_ino;
      e.size = file->size;
      e.link = file->link;
      e.files.in_place = e.in_output_folder;  // the output name is the input name
    }
  }
  return entries;
}

void plan_entries(std::vector<Entry>& entries) {
  std::unordered_map<std::string, std::size_t> last_in_output_folder;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].in_output_folder) last_in_output_folder[entries[i].files.in_name] = i;
  // The output names taken, with the last entry to take each.
  std::unordered_map<std::string, std::size_t> written;
  // The files converted in place, by device and inode.
  std::set<std::pair<dev_t, ino_t>> in_place;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    if (const auto taken = written.find(e.files.out_name); taken != written.end()) {
      e.namesake = taken->second;
      taken->second = i;
      continue;
    }
    if (e.in_output_folder) {
      // A link in place leads to the file that an earlier name of it has replaced: its output is
      // written already. (A link converted first is replaced itself, and the file it led to
      // converts under its own name; hard links are names of their own, each replaced alone.)
      const bool fresh = in_place.insert({e.files.listed_device, e.files.listed_inode}).second;
      if (!fresh && e.link) {
        e.plan = Entry::Plan::output_written;
        continue;
      }
    }
    const auto later = last_in_output_folder.find(e.files.out_name);
    if (later != last_in_output_folder.end() && later->second > i && !e.in_output_folder) {
      e.plan = Entry::Plan::output_is_later_input;
      e.later_input = entries[later->second].files.in_path;
      continue;
    }
    written.emplace(e.files.out_name, i);
  }
}

std::vector<std::vector<std::size_t>> tasks_of(const std::vector<Entry>& entries,
                                               const OutputFolder& out_folder) {
  std::vector<std::size_t> parent(entries.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto root = [&parent](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  const auto join = [&](std::size_t a, std::size_t b) { parent[root(a)] = root(b); };
  std::map<std::pair<dev_t, ino_t>, std::size_t> first_to_touch;
  std::unordered_map<std::string, std::size_t> first_to_name;  // by the folded output name
  const auto touch = [&](std::size_t i, dev_t device, ino_t inode) {
    const auto [it, fresh] = first_to_touch.try_emplace({device, inode}, i);
    if (!fresh) join(i, it->second);
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].plan != Entry::Plan::convert) continue;
    const PacketFiles& files = entries[i].files;
    touch(i, files.listed_device, files.listed_inode);
    const auto [named, fresh] = first_to_name.try_emplace(folded_name(files.out_name), i);
    if (!fresh) join(i, named->second);
    struct stat st;
    if (out_folder.may_hold(files.out_name) &&
        fstatat(out_folder.fd(), files.out_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
      touch(i, st.st_dev, st.st_ino);
  }
  std::vector<std::vector<std::size_t>> tasks;
  std::unordered_map<std::size_t, std::size_t> task_of_root;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto [it, fresh] = task_of_root.try_emplace(root(i), tasks.size());
    if (fresh) tasks.emplace_back();
    tasks[it->second].push_back(i);
  }
  return tasks;
}

WorkerRoom PacketWork::new_room() {
  WorkerRoom room;
  room.workspace.folder_lock = FolderLocking(out_folder_.fd(), caller_);
  return room;
}

FolderLock PacketWork::hold_for_batch(WorkerRoom& room) {
  return room.workspace.folder_lock.hold_shared_for_batch();
}

EntryResult PacketWork::convert(std::size_t entry, WorkerRoom& room) {
  const Entry& e = entries_[entry];
  EntryResult r;
  GatheredReport& lines = room.entry_lines;
  lines.clear();
  bool dealt_with = false;  // the file became what r.result says, put in place or not
  try {
    r.result = planned_result(e);
    if (e.plan == Entry::Plan::convert && e.namesake != Entry::no_namesake &&
        wrote_[e.namesake].load(std::memory_order_relaxed))
      r.result = {PlanOutcome::output_written};
    else if (e.plan == Entry::Plan::convert)
      r.result = convert_planned(e, listing_, out_folder_, conversion_, lines, room.workspace);
    dealt_with = true;
    wrote_[entry].store(
        has_output(r.result.outcome) || r.result.outcome == PlanOutcome::output_written,
        std::memory_order_relaxed);
    if (r.result.lines_lost) {
      lines.clear();
      return r;  // with no opening: its opening is said without memory
    }
    if (keep_lines_ || !r.handled()) {
      r.opening = outcome_lines(r.result, e.files, e.later_input).opening;
      r.lines = std::move(lines);
      lines = GatheredReport();
    }
  } catch (const std::bad_alloc&) {
    // Not even the console lines of the packet fit: they are said without memory when they are
    // printed, and where the file was not dealt with yet it fails alone. Moving empty ones in
    // allocates nothing.
    r.opening = std::string();
    r.lines = GatheredReport();
    if (!dealt_with) r.result = {StreamOutcome::out_of_memory, ENOMEM};
  }
  return r;
}

void print_entry(Report& report, const Entry& e, const EntryResult& r) {
  if (r.opening.empty()) {
    if (r.result.outcome == StreamOutcome::out_of_memory)
      report_out_of_memory(e.files, report);
    else
      report_opening_in_pieces(r.result, e.files, e.later_input, report);
    return;
  }
  report.line(r.opening);
  r.lines.replay(report);
}

DescriptorShares share_descriptors(int jobs, int held) {
  // The output folder, a listing's directory stream, a try of an unnamed file, and some slack.
  constexpr long for_the_run = 16;
  constexpr long per_worker = 5;  // the input folder's, and a bundle's spool, among them
  rlimit limit;
  long most = 1024;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
    most = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1 << 30
               ? 1L << 30
               : static_cast<long>(limit.rlim_cur);
  const long spare = most - held - for_the_run;
  // Room for a few folders besides the workers' own.
  constexpr long few_folders = 16;
  const long workers = std::clamp<long>((spare - few_folders) / per_worker, 1, std::max(jobs, 1));
  const long folders = std::max<long>(spare - (per_worker - 1) * workers, 1);
  return {static_cast<int>(workers), static_cast<std::size_t>(folders)};
}

int default_jobs() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online < 1 ? 1 : online > most_default_jobs ? most_default_jobs : static_cast<int>(online);
}

}  // namespace morva
