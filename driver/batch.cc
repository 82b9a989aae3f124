#include "driver/batch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "charset/text_match.h"
#include "packet/outcome.h"
#include "packet/packet.h"

namespace morva {
namespace {

constexpr int most_default_jobs = 8;
// The most tasks a worker takes at once, and converts under one hold of the output folder's lock.
constexpr std::size_t most_in_a_batch = 32;

// convert_entry for an entry that the plan converts: its folder held while it is converted.
PacketResult convert_planned_entry(const Entry& e, const InfileListing& listing,
                                   OutputFolder& out_folder, const Conversion& conversion,
                                   GatheredReport& lines, Workspace& workspace) {
  if (e.folder == nullptr) return convert_packet(e.files, out_folder, conversion, lines, workspace);
  const HeldFolder folder = listing.hold(*e.folder);
  if (folder.changed()) return {PacketOutcome::changed_since_listed};
  if (folder.fd() < 0) {
    const PacketResult result{PacketOutcome::cannot_open_input, folder.error()};
    report_closing(result, e.files, lines);
    return result;
  }
  PacketFiles files = e.files;
  files.in_folder = folder.fd();
  return convert_packet(files, out_folder, conversion, lines, workspace);
}

// Converts the entry. Its lines are kept where `print` asks for them, or where it was not
// handled (a quiet run prints those alone); else they are forgotten, and the worker's room for
// them kept for the next.
EntryResult convert_entry(const Entry& e, const InfileListing& listing, OutputFolder& out_folder,
                          const Conversion& conversion, bool print, Workspace& workspace) {
  EntryResult r;
  GatheredReport& lines = workspace.entry_lines;
  lines.clear();
  try {
    switch (e.plan) {
      case Entry::Plan::output_written:
        r.result = {PacketOutcome::output_written};
        break;
      case Entry::Plan::output_is_later_input:
        r.result = {PacketOutcome::output_is_later_input};
        break;
      case Entry::Plan::convert:
        r.result = convert_planned_entry(e, listing, out_folder, conversion, lines, workspace);
        break;
    }
    if (print || !r.handled()) {
      r.opening = outcome_lines(r.result, e.files, e.later_input).opening;
      r.lines = std::move(lines);
      lines = GatheredReport();
    }
  } catch (const std::bad_alloc&) {
    // Not even the console lines of the packet fit: it fails alone, and its lines are said
    // without memory when they are printed. Moving empty ones in allocates nothing.
    r.opening = std::string();
    r.lines = GatheredReport();
    r.result = {PacketOutcome::out_of_memory, ENOMEM};
  }
  return r;
}

// The entries in tasks of their own, but those that touch one file, by device and inode, at
// their input paths or at their output paths, and those whose output names are the same but for
// the case of their letters (one file where the output folder ignores case), which go in one task
// in the order of the list. Tasks are in the order of their first entries.
std::vector<std::vector<std::size_t>> tasks_of(const std::vector<Entry>& entries,
                                               const OutputFolder& out_folder) {
  std::vector<std::size_t> parent(entries.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto root = [&parent](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::map<std::pair<dev_t, ino_t>, std::size_t> first_to_touch;
  std::unordered_map<std::string, std::size_t> first_to_name;  // by the folded output name
  const auto touch = [&](std::size_t i, dev_t device, ino_t inode) {
    const auto [it, fresh] = first_to_touch.try_emplace({device, inode}, i);
    if (!fresh) parent[root(i)] = root(it->second);
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].plan != Entry::Plan::convert) continue;
    const PacketFiles& files = entries[i].files;
    touch(i, files.listed_device, files.listed_inode);
    const auto [named, fresh] = first_to_name.try_emplace(folded_name(files.out_name), i);
    if (!fresh) parent[root(i)] = root(named->second);
    struct stat st;
    if (out_folder.may_hold(files.out_name) &&
        fstatat(out_folder.fd, files.out_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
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

}  // namespace

void plan_entries(std::vector<Entry>& entries) {
  std::unordered_map<std::string, std::size_t> last_in_output_folder;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].in_output_folder) last_in_output_folder[entries[i].files.in_name] = i;
  std::unordered_set<std::string> written;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    if (written.count(e.files.out_name) != 0) {
      e.plan = Entry::Plan::output_written;
      continue;
    }
    const auto later = last_in_output_folder.find(e.files.out_name);
    if (later != last_in_output_folder.end() && later->second > i && !e.in_output_folder) {
      e.plan = Entry::Plan::output_is_later_input;
      e.later_input = entries[later->second].files.in_path;
      continue;
    }
    written.insert(e.files.out_name);
  }
}

void print_entry(Console& console, const Entry& e, const EntryResult& r) {
  if (r.opening.empty()) {
    report_out_of_memory(e.files, console);
    return;
  }
  console.line(r.opening);
  r.lines.replay(console);
}

DescriptorShares share_descriptors(int jobs, int held) {
  // The output folder, a listing's directory stream, a try of an unnamed file, and some slack.
  constexpr long for_the_run = 16;
  constexpr long per_worker = 4;  // the input folder's among them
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

std::vector<EntryResult> convert_entries(const std::vector<Entry>& entries,
                                         const InfileListing& listing, OutputFolder& out_folder,
                                         const Conversion& conversion, int jobs, bool print,
                                         Console& console, const CallerLocks& caller,
                                         Progress* progress) {
  std::vector<EntryResult> results(entries.size());
  const auto new_workspace = [&out_folder, &caller] {
    Workspace w;
    w.folder_lock = FolderLocking(out_folder.fd, caller);
    return w;
  };
  // With a progress line this thread keeps it up to date, and a worker converts even alone.
  const std::vector<std::vector<std::size_t>> tasks = jobs > 1 || progress != nullptr
                                                          ? tasks_of(entries, out_folder)
                                                          : std::vector<std::vector<std::size_t>>{};
  const int workers = std::min<int>(jobs, static_cast<int>(tasks.size()));
  const auto one_by_one = [&] {
    Workspace workspace = new_workspace();
    for (std::size_t begin = 0; begin < entries.size(); begin += most_in_a_batch) {
      const FolderLock batch_lock = workspace.folder_lock.hold_shared_for_batch();
      for (std::size_t i = begin; i < std::min(entries.size(), begin + most_in_a_batch); ++i) {
        results[i] = convert_entry(entries[i], listing, out_folder, conversion, print, workspace);
        if (print) print_entry(console, entries[i], results[i]);
        if (progress != nullptr) progress->done(static_cast<std::uint64_t>(entries[i].size));
      }
    }
  };
  if (workers < 1 || (workers == 1 && progress == nullptr)) {
    one_by_one();
    return results;
  }

  // Workers take tasks in small batches, so that a small packet costs no wake-up of its own.
  const std::size_t batch = std::clamp<std::size_t>(
      tasks.size() / (static_cast<std::size_t>(workers) * 8), 1, most_in_a_batch);
  std::atomic<std::size_t> next_task{0};
  std::vector<std::atomic<bool>> done(entries.size());
  std::vector<char> again(entries.size(), 0);  // to convert again alone, written before done
  std::mutex mutex;
  std::condition_variable finished;
  const auto work = [&] {
    Workspace workspace = new_workspace();
    for (;;) {
      const std::size_t first = next_task.fetch_add(batch);
      if (first >= tasks.size()) return;
      const std::size_t last = std::min(tasks.size(), first + batch);
      const FolderLock batch_lock = workspace.folder_lock.hold_shared_for_batch();
      for (std::size_t t = first; t < last; ++t) {
        bool deferred = false;
        for (std::size_t i : tasks[t]) {
          if (!deferred) {
            results[i] =
                convert_entry(entries[i], listing, out_folder, conversion, print, workspace);
            deferred = results[i].result.outcome == PacketOutcome::out_of_memory;
          }
          again[i] = deferred ? 1 : 0;
          done[i].store(true, std::memory_order_release);
        }
      }
      { const std::lock_guard<std::mutex> held(mutex); }
      finished.notify_one();
    }
  };
  // Where a thread cannot be made (a limit on processes, memory), those that were made do the
  // work; where none was, this thread does it alone.
  std::vector<std::thread> threads;
  try {
    threads.reserve(static_cast<std::size_t>(workers));
    for (int k = 0; k < workers; ++k) threads.emplace_back(work);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (threads.empty()) {
    one_by_one();
    return results;
  }
  // The lines go out in the order of the list, each entry's as soon as it is done.
  std::optional<Workspace> alone;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!done[i].load(std::memory_order_acquire)) {
      std::unique_lock<std::mutex> held(mutex);
      const auto entry_done = [&] { return done[i].load(std::memory_order_acquire); };
      if (progress == nullptr) {
        finished.wait(held, entry_done);
      } else {
        while (!finished.wait_for(held, Progress::interval, entry_done)) {
          held.unlock();
          progress->tick();
          held.lock();
        }
      }
    }
    if (again[i] != 0) {
      if (!alone) {
        for (std::thread& t : threads) t.join();
        threads.clear();
        alone.emplace(new_workspace());
      }
      results[i] = convert_entry(entries[i], listing, out_folder, conversion, print, *alone);
    }
    if (print) {
      print_entry(console, entries[i], results[i]);
      results[i].lines = GatheredReport();
    }
    if (progress != nullptr) progress->done(static_cast<std::uint64_t>(entries[i].size));
  }
  for (std::thread& t : threads) t.join();
  return results;
}

}  // namespace morva
