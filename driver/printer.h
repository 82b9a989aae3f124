#pragma once
// The ordered printer of a run: each entry's lines written in the order of the list as soon as
// the entry is done, and the progress line kept up to date meanwhile.
#include <vector>

#include "driver/entries.h"
#include "driver/pool.h"
#include "driver/progress.h"
#include "packet/report.h"

namespace morva {

// Takes the results of a run's entries in the order of the list: where `print`, writes each
// entry's lines to `report` and lets them go (but, where `keeps_failed`, the lines of an entry
// that was not dealt with, to be shown again); where `progress` is given, counts each entry done
// and keeps the line up to date while it waits.
class OrderedPrinter : public InOrder {
 public:
  OrderedPrinter(const std::vector<Entry>& entries, bool print, bool keeps_failed, Report& report,
                 Progress* progress)
      : entries_(entries),
        print_(print),
        keeps_failed_(keeps_failed),
        report_(report),
        progress_(progress) {}

  void take(std::size_t entry, EntryResult& result) override;
  bool waits() const override { return progress_ != nullptr; }
  void waiting() override { progress_->tick(); }

 private:
  const std::vector<Entry>& entries_;
  bool print_;
  bool keeps_failed_;
  Report& report_;
  Progress* progress_;  // borrowed; nullptr: none
};

}  // namespace morva
