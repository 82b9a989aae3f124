#include "driver/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "driver/progress.h"

namespace morva {
namespace {

// The most tasks a worker takes at once, and converts under one hold of what a batch shares.
constexpr std::size_t most_in_a_batch = 32;

using Tasks = std::vector<std::vector<std::size_t>>;

// The entries converted on this thread alone, in the order of the list, in batches.
void convert_alone(std::vector<EntryResult>& results, EntryWork& work, InOrder& in_order) {
  WorkerRoom room = work.new_room();
  for (std::size_t begin = 0; begin < results.size(); begin += most_in_a_batch) {
    const FolderLock batch_lock = work.hold_for_batch(room);
    for (std::size_t i = begin; i < std::min(results.size(), begin + most_in_a_batch); ++i) {
      results[i] = work.convert(i, room);
      in_order.take(i, results[i]);
    }
  }
}

// What the workers and this thread share while the workers run.
class Shared {
 public:
  Shared(const Tasks& tasks, std::vector<EntryResult>& results, EntryWork& work, int workers)
      : tasks_(tasks),
        results_(results),
        work_(work),
        // Tasks are taken in small batches, so that a small packet costs no wake-up of its own.
        batch_(std::clamp<std::size_t>(tasks.size() / (static_cast<std::size_t>(workers) * 8), 1,
                                       most_in_a_batch)),
        done_(results.size()),
        again_(results.size(), 0) {}

  // A worker: takes batches of tasks until there are none, or it is asked to stop.
  void work(const std::stop_token& stop) {
    WorkerRoom room = work_.new_room();
    while (!stop.stop_requested()) {
      const std::size_t first = next_task_.fetch_add(batch_);
      if (first >= tasks_.size()) return;
      const std::size_t last = std::min(tasks_.size(), first + batch_);
      {
        const FolderLock batch_lock = work_.hold_for_batch(room);
        for (std::size_t t = first; t < last; ++t) convert_task(tasks_[t], room);
      }
      { const std::lock_guard<std::mutex> held(mutex_); }
      finished_.notify_one();
    }
  }

  // Waits until entry `i` is done, calling in_order.waiting() meanwhile where it waits.
  void wait_for(std::size_t i, InOrder& in_order) {
    if (done_[i].load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> held(mutex_);
    const auto entry_done = [&] { return done_[i].load(std::memory_order_acquire); };
    if (!in_order.waits()) {
      finished_.wait(held, entry_done);
      return;
    }
    while (!finished_.wait_for(held, Progress::interval, entry_done)) {
      held.unlock();
      try {
        in_order.waiting();
      } catch (const std::exception&) {
        // What it shows while waiting is no part of the result.
      }
      held.lock();
    }
  }

  // Whether entry `i`, done, is to be converted again alone.
  bool again(std::size_t i) const { return again_[i] != 0; }

 private:
  // The entries of a task one after another; after one that ran out of memory the rest wait to
  // be converted again alone, in their order.
  void convert_task(const std::vector<std::size_t>& task, WorkerRoom& room) {
    bool deferred = false;
    for (std::size_t i : task) {
      if (!deferred) {
        results_[i] = work_.convert(i, room);
        deferred = results_[i].result.outcome == StreamOutcome::out_of_memory;
      }
      again_[i] = deferred ? 1 : 0;  // written before done, which publishes it
      done_[i].store(true, std::memory_order_release);
    }
  }

  const Tasks& tasks_;
  std::vector<EntryResult>& results_;
  EntryWork& work_;
  const std::size_t batch_;
  std::atomic<std::size_t> next_task_{0};
  std::vector<std::atomic<bool>> done_;
  std::vector<char> again_;
  std::mutex mutex_;
  std::condition_variable finished_;
};

// Starts up to `workers` threads on `shared`; as many as could be made.
std::vector<std::jthread> start_workers(Shared& shared, int workers) {
  std::vector<std::jthread> threads;
  try {
    threads.reserve(static_cast<std::size_t>(workers));
    for (int k = 0; k < workers; ++k)
      threads.emplace_back([&shared](const std::stop_token& stop) { shared.work(stop); });
  } catch (const std::system_error&) {
    // A limit on processes or memory: those that were made do the work.
  } catch (const std::bad_alloc&) {
  }
  return threads;
}

void join_all(std::vector<std::jthread>& threads) {
  for (std::jthread& t : threads) t.join();
  threads.clear();
}

}  // namespace

std::vector<EntryResult> run_pool(const Tasks& tasks, std::size_t count, int workers,
                                  EntryWork& work, InOrder& in_order) {
  std::vector<EntryResult> results(count);
  const int wanted = workers <= 1 && !in_order.waits()
                         ? 1
                         : std::min<int>(workers, static_cast<int>(tasks.size()));
  if (wanted < 1 || (wanted == 1 && !in_order.waits())) {
    convert_alone(results, work, in_order);
    return results;
  }
  Shared shared(tasks, results, work, wanted);
  // Declared after what they use, so that on the way out they stop and are joined first.
  std::vector<std::jthread> threads = start_workers(shared, wanted);
  if (threads.empty()) {
    convert_alone(results, work, in_order);
    return results;
  }
  // The results go out in the order of the list, each as soon as it is done.
  std::optional<WorkerRoom> alone;
  for (std::size_t i = 0; i < count; ++i) {
    shared.wait_for(i, in_order);
    if (shared.again(i)) {
      if (!alone) {
        join_all(threads);
        alone.emplace(work.new_room());
      }
      results[i] = work.convert(i, *alone);
    }
    in_order.take(i, results[i]);
  }
  join_all(threads);
  return results;
}

}  // namespace morva
