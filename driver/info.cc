/*
 * Checks the whole command line first, refusing the run at the first fault before any folder is
 * listed. The patterns are then listed into `listing`, and each file found is opened relative to
 * its held folder and passed to `inspect_packet`, which reports on the console. A missing,
 * unopenable or bad packet sets `bad` and the loop goes on, so one failure doesn't hide the
 * packets after it.
 */
#include "driver/info.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "charset/code_pages.h"
#include "driver/batch.h"
#include "driver/conversion_options.h"
#include "driver/listing_report.h"
#include "filearea/infile_listing.h"
#include "os/handles.h"
#include "packet/inspect.h"
#include "packet/io.h"

namespace morva {

ExitStatus info_run(const CommandLine& line, Console& console, const CallerLocks& caller) {
  if (line.has_unknown_long) {
    console.line("Unknown option " + line.unknown_long);
    return ExitStatus::refused;
  }
  if (line.positional.empty()) {
    console.line("Syntax : MORVA --info packet... [--from set]");
    return ExitStatus::refused;
  }
  // Without --from the set is 1. A negative result is refused along with numbers from
  // `charset_count` up, which makes the cast to `CharsetId` below stay in range.
  const long from = line.info_from.empty() ? 1 : read_set_argument(line.info_from);
  if (from < 0 || from >= charset_count) {
    console.line("Illegal from character set.");
    return ExitStatus::refused;
  }
  // Messages are read as a conversion reads them, and with --to judged as it would judge them.
  Conversion c;
  c.from = static_cast<CharsetId>(from);
  if (line.has_info_to && !read_option_set(line.info_to, true, c.to, console))
    return ExitStatus::refused;
  if (!read_conversion_options(line, c, console)) return ExitStatus::refused;
  std::vector<std::string> paths;
  for (const std::string& raw : line.positional) {
    paths.push_back(with_slashes(raw));
    if (names_folder(paths.back())) {
      console.line(folder_infile_line(console_safe(raw)));
      return ExitStatus::refused;
    }
  }
  // Packets are read one after another, so the share is asked for one job; the 3 stands for the
  // standard descriptors, which are open besides those the caller passed on.
  InfileListing listing(share_descriptors(1, 3 + caller.descriptors_seen()).folders);
  const InfilesListed listed = list_infiles(paths, listing, caller);
  bool bad = false;
  Workspace workspace;
  for (const InfileFiles& named : listing.infiles) {
    // The call stands before `||` so that it still runs, and prints its line, once `bad` is true.
    bad = report_missing_infile(named, console) || bad;
    const std::string directory_shown = console_safe(named.directory);
    if (named.files.empty()) continue;
    // A folder whose path leads elsewhere now has none of the files that were listed.
    const HeldFolder folder = listing.hold(*named.folder);
    const int folder_error = folder.changed() ? ENOENT : folder.error();
    for (const FolderFile* file : named.files) {
      const std::string path = directory_shown + console_safe(file->name);
      // O_NONBLOCK keeps the open from waiting for a writer if the name is now a FIFO; the S_ISREG
      // test then turns it away.
      Descriptor in(folder.fd() < 0 ? -1
                                    : openat(folder.fd(), file->name.c_str(),
                                             O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      struct stat st;
      if (!in.valid() || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Picks the reason by the step that failed: the folder's own error, EINVAL for something
        // opened that isn't a regular file, or the errno that `openat` left.
        const int err = folder.fd() < 0 ? folder_error : in.valid() ? EINVAL : errno;
        console.error("Can't open file " + path + " for reading", err);
        bad = true;
        continue;
      }
      console.line("Packet " + path + ", " + std::to_string(st.st_size) + " bytes");
      DescriptorSource source(in.get());
      const Inspection found = inspect_packet(source, c, line.has_info_to, console, workspace);
      // In pieces: after a message too large for the memory, there may be none to join them.
      if (found.read_error != 0) {
        const std::string_view what[] = {"Can't read file ", path};
        console.error_in_pieces(what, found.read_error);
      }
      bad = bad || found.bad || found.read_error != 0;
    }
  }
  // Tested after the loop, so what was listed is still inspected; a stopped listing gives refused
  // even where `bad` is set.
  if (report_listing_failure(listed, console)) return ExitStatus::refused;
  return bad ? ExitStatus::failed : ExitStatus::done;
}

}  // namespace morva
