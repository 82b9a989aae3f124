/*
 * Prints a finished entry's lines before counting its size as progress.
 */
#include "driver/printer.h"

namespace morva {

void OrderedPrinter::take(std::size_t entry, EntryResult& result) {
  if (print_) {
    print_entry(report_, entries_[entry], result);
    // Lines kept here go back to run_pool's caller.
    if (!keeps_failed_ || result.handled()) result.lines = GatheredReport();
  }
  if (progress_ != nullptr) progress_->done(static_cast<std::uint64_t>(entries_[entry].size));
}

}  // namespace morva
