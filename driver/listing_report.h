#pragma once
// What the console says of the listing of a run's infiles, for a converting run and --info
// alike: a named file that is not there, a folder that cannot be opened or read.
#include "filearea/infile_listing.h"
#include "packet/report.h"

namespace morva {

// Says on `report` that the file `named` names is not there, where it is missing; gives whether
// it was.
[[nodiscard]] bool report_missing_infile(const InfileFiles& named, Report& report);

// Says on `report` why the listing stopped, where it did; gives whether it stopped.
[[nodiscard]] bool report_listing_failure(const InfilesListed& listed, Report& report);

}  // namespace morva
