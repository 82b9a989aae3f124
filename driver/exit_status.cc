#include "driver/exit_status.h"

#include <algorithm>

namespace morva {

void Tally::count(const std::vector<Entry>& entries, const std::vector<EntryResult>& results) {
  dealt_with_.clear();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (results[i].handled())
      dealt_with_.emplace_back(entries[i].files.listed_device, entries[i].files.listed_inode);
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

}  // namespace morva
