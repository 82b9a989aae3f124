/*
 * Turns the outcome of a listing into console lines, returning a bool that callers fold into the
 * exit status: a missing infile lets the run continue, a stopped listing refuses it.
 */
#include "driver/listing_report.h"

#include <cerrno>
#include <string>

namespace morva {

bool report_missing_infile(const InfileFiles& named, Report& report) {
  if (named.missing)
    report.error("Can't open file " + console_safe(named.infile) + " for reading", ENOENT);
  return named.missing;
}

bool report_listing_failure(const InfilesListed& listed, Report& report) {
  switch (listed.status) {
    case InfilesListed::Status::listed:
      return false;
    case InfilesListed::Status::cannot_open_folder:
      // The line tells no reason: the errno stays in the result.
      report.line("Error in the directory handling.");
      return true;
    case InfilesListed::Status::cannot_read_folder:
      report.error("Fel i hanteringen.\n", listed.error);
      return true;
  }
  // A status that no case names counts as a stop.
  return true;
}

}  // namespace morva
