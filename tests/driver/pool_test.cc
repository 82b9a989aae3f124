#include "driver/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace morva {
namespace {

// A conversion that touches no file: each entry "converts" to a result whose error is its
// number, after a pause of its own; entries in `short_of_memory` run out of memory on a worker's
// thread and convert on the pool's own. It notes on which thread and in what order each entry
// was converted.
class FakeWork : public EntryWork {
 public:
  explicit FakeWork(std::size_t count) : pauses(count, 0) {}

  WorkerRoom new_room() override { return WorkerRoom(); }
  FolderLock hold_for_batch(WorkerRoom& room) override {
    return room.workspace.folder_lock.hold_shared_for_batch();
  }
  EntryResult convert(std::size_t entry, WorkerRoom&) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(pauses[entry]));
    const bool alone = std::this_thread::get_id() == pool_thread;
    EntryResult r;
    r.result = {StreamOutcome::converted, static_cast<int>(entry)};
    if (!alone && short_of_memory.count(entry) != 0) r.result = {StreamOutcome::out_of_memory};
    const std::lock_guard<std::mutex> held(mutex);
    converted.push_back(entry);
    if (!alone) ++on_workers;
    if (alone) alone_after_workers.push_back(on_workers);
    threads.insert(std::this_thread::get_id());
    return r;
  }

  std::vector<int> pauses;  // milliseconds, by entry
  std::set<std::size_t> short_of_memory;
  std::thread::id pool_thread = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<std::size_t> converted;            // in the order converted
  std::size_t on_workers = 0;                    // conversions on workers' threads
  std::vector<std::size_t> alone_after_workers;  // on_workers at each conversion alone
  std::set<std::thread::id> threads;
};

// Takes the results and notes their order, and how often it was called while waiting.
class Recorder : public InOrder {
 public:
  explicit Recorder(bool waits) : waits_(waits) {}
  void take(std::size_t entry, EntryResult& result) override {
    taken.push_back(entry);
    errors.push_back(result.result.error);
  }
  bool waits() const override { return waits_; }
  void waiting() override { ++waited; }

  std::vector<std::size_t> taken;
  std::vector<int> errors;
  int waited = 0;

 private:
  bool waits_;
};

std::vector<std::vector<std::size_t>> one_task_each(std::size_t count) {
  std::vector<std::vector<std::size_t>> tasks;
  for (std::size_t i = 0; i < count; ++i) tasks.push_back({i});
  return tasks;
}

std::vector<std::size_t> zero_to(std::size_t count) {
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < count; ++i) all.push_back(i);
  return all;
}

// Whatever the number of workers and however long each entry takes, the results are taken in
// the order of the list, each once, and given back in it.
TEST(RunPool, ResultsInTheOrderOfTheList) {
  constexpr std::size_t count = 40;
  for (int workers : {1, 2, 3, 8}) {
    SCOPED_TRACE(workers);
    FakeWork work(count);
    for (std::size_t i = 0; i < count; ++i) work.pauses[i] = static_cast<int>((count - i) % 4);
    Recorder in_order(false);
    const std::vector<EntryResult> results =
        run_pool(one_task_each(count), count, workers, work, in_order);
    EXPECT_EQ(in_order.taken, zero_to(count));
    ASSERT_EQ(results.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(in_order.errors[i], static_cast<int>(i));
      EXPECT_EQ(results[i].result.error, static_cast<int>(i));
    }
    if (workers == 1) {
      EXPECT_EQ(work.converted, zero_to(count)) << "one worker: in order";
    }
  }
}

// The entries of one task are converted one after another in its order, whichever worker
// takes it.
TEST(RunPool, ATaskInItsOrder) {
  FakeWork work(9);
  work.pauses = {3, 0, 0, 2, 0, 0, 1, 0, 0};
  const std::vector<std::vector<std::size_t>> tasks = {{0, 4, 8}, {1, 2}, {3}, {5, 6, 7}};
  Recorder in_order(false);
  const std::vector<EntryResult> results = run_pool(tasks, 9, 4, work, in_order);
  EXPECT_EQ(in_order.taken, zero_to(9));
  for (const std::vector<std::size_t>& task : tasks) {
    std::ptrdiff_t previous = -1;
    for (std::size_t entry : task) {
      const std::ptrdiff_t place =
          std::find(work.converted.begin(), work.converted.end(), entry) - work.converted.begin();
      EXPECT_GT(place, previous) << "entry " << entry;
      previous = place;
    }
  }
}

// An entry that runs out of memory beside other workers, and the entries of its task after it,
// are converted again on the pool's own thread once every worker is done.
TEST(RunPool, OutOfMemoryBesideOtherWorkersIsConvertedAgainAlone) {
  FakeWork work(8);
  work.short_of_memory = {2, 5};
  const std::vector<std::vector<std::size_t>> tasks = {{0}, {1}, {2, 3}, {4}, {5}, {6, 7}};
  Recorder in_order(false);
  const std::vector<EntryResult> results = run_pool(tasks, 8, 3, work, in_order);
  EXPECT_EQ(in_order.taken, zero_to(8));
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(results[i].result.outcome, StreamOutcome::converted) << "entry " << i;
  // 2 and 5 failed on a worker; 3 waited behind 2; the other five converted there.
  EXPECT_EQ(work.on_workers, 7u);
  ASSERT_EQ(work.alone_after_workers.size(), 3u);
  for (std::size_t on_workers : work.alone_after_workers) EXPECT_EQ(on_workers, 7u);
}

// With work of its own while it waits, even one worker is a thread of its own, and the pool's
// thread is called while the entries take their time.
TEST(RunPool, OneWorkerBesideAWaitingThread) {
  FakeWork work(3);
  work.pauses = {0, 250, 0};
  Recorder in_order(true);
  const std::vector<EntryResult> results = run_pool(one_task_each(3), 3, 1, work, in_order);
  EXPECT_EQ(in_order.taken, zero_to(3));
  EXPECT_EQ(work.threads.count(work.pool_thread), 0u);
  EXPECT_GE(in_order.waited, 1);
}

// With one worker and nothing to do while waiting, the pool's own thread converts, and the
// tasks are not needed.
TEST(RunPool, OneWorkerIsThePoolsOwnThread) {
  FakeWork work(5);
  Recorder in_order(false);
  const std::vector<EntryResult> results = run_pool({}, 5, 1, work, in_order);
  EXPECT_EQ(in_order.taken, zero_to(5));
  EXPECT_EQ(work.threads, std::set<std::thread::id>{work.pool_thread});
}

}  // namespace
}  // namespace morva
