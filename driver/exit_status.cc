/*
 * Judges a finished run in two ways: the tally goes by file and decides the exit status, while the
 * run count goes by entry and fills the closing line. The two can differ: a file converted under
 * one name and skipped under another adds one to failed, yet leaves the status at done.
 */
#include "driver/exit_status.h"

#include <algorithm>

namespace morva {

void Tally::count(const std::vector<Entry>& entries, const std::vector<EntryResult>& results) {
  // Clearing keeps the capacity reserved by the constructor.
  dealt_with_.clear();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (results[i].handled())
      dealt_with_.emplace_back(entries[i].files.listed_device, entries[i].files.listed_inode);
  // The binary search below needs this order.
  std::sort(dealt_with_.begin(), dealt_with_.end());
  against_.assign(entries.size(), false);
  any_ = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::pair file{entries[i].files.listed_device, entries[i].files.listed_inode};
    against_[i] =
        !results[i].handled() && !std::binary_search(dealt_with_.begin(), dealt_with_.end(), file);
    any_ = any_ || against_[i];
  }
}

ExitStatus Tally::status(bool missing) const {
  return any_ || missing ? ExitStatus::failed : ExitStatus::done;
}

void RunCount::add(const PacketResult& result) {
  if (result.outcome == StreamOutcome::converted)
    ++converted;
  else if (result.outcome == FileOutcome::moved_to_bad)
    ++moved_to_bad;
  else
    ++failed;
  // Added whatever the outcome, failed packets included.
  messages_left_unchanged += result.messages_left_unchanged;
}

void RunCount::add(const std::vector<EntryResult>& results) {
  for (const EntryResult& r : results) add(r.result);
}

std::string RunCount::line() const {
  return "Done: " + std::to_string(converted) + " converted, " + std::to_string(moved_to_bad) +
         " moved to bad, " + std::to_string(failed) + " failed, " +
         std::to_string(messages_left_unchanged) + " messages left unchanged";
}

}  // namespace morva
