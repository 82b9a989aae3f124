#include "driver/info.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "charset/code_pages.h"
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
  const long from = line.info_from.empty() ? 1 : read_set_argument(line.info_from);
  if (from < 0 || from >= charset_count) {
    console.line("Illegal from character set.");
    return ExitStatus::refused;
  }
  std::vector<std::string> paths;
  for (const std::string& raw : line.positional) {
    paths.push_back(with_slashes(raw));
    if (names_folder(paths.back())) {
      console.line(folder_infile_line(console_safe(raw)));
      return ExitStatus::refused;
    }
  }
  InfileListing listing;
  const InfilesListed listed = list_infiles(paths, listing, caller);
  bool bad = false;
  Workspace workspace;
  for (const InfileFiles& named : listing.infiles) {
    bad = report_missing_infile(named, console) || bad;
    const std::string directory_shown = console_safe(named.directory);
    for (const FolderFile* file : named.files) {
      const std::string path = directory_shown + console_safe(file->name);
      Descriptor in(
          openat(named.folder->fd.get(), file->name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      struct stat st;
      if (!in.valid() || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        console.error("Can't open file " + path + " for reading", in.valid() ? EINVAL : errno);
        bad = true;
        continue;
      }
      console.line("Packet " + path + ", " + std::to_string(st.st_size) + " bytes");
      DescriptorSource source(in.get());
      Conversion c;
      c.from = static_cast<CharsetId>(from);
      const Inspection found = inspect_packet(source, c, false, console, workspace);
      if (found.read_error != 0) console.error("Can't read file " + path, found.read_error);
      bad = bad || found.bad || found.read_error != 0;
    }
  }
  if (report_listing_failure(listed, console)) return ExitStatus::refused;
  return bad ? ExitStatus::failed : ExitStatus::done;
}

}  // namespace morva
