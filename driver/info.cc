#include "driver/info.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "driver/entries.h"
#include "driver/listing_report.h"
#include "driver/paths.h"
#include "filearea/infile_listing.h"
#include "os/handles.h"
#include "packet/bundle.h"
#include "packet/inspect.h"
#include "packet/io.h"

namespace morva {
namespace {

// Refuses a command line of --info that names no run: an unknown long option or one without its
// value, no packet, or an option that does not apply to --info. Gives whether it did.
bool refuse_info_line(const Settings& s, Console& console) {
  if (refuse_unknown_option(s, console)) return true;
  if (s.positional.empty()) {
    console.line("Syntax : MORVA --info packet... [--from set] [--to set]");
    return true;
  }
  return refuse_misplaced_option(s, console);
}

// The paths of the packets to look at, backslashes made slashes; false, after the refusal's
// line, where one names a folder.
bool packet_paths(const Settings& s, std::vector<std::string>& paths, Console& console) {
  for (const std::string& raw : s.positional) {
    paths.push_back(with_slashes(raw));
    if (names_folder(paths.back())) {
      console.line(folder_infile_line(console_safe(raw), "look at"));
      return false;
    }
  }
  return true;
}

// What looking at the files of a listing needs.
struct Looking {
  const Conversion& conversion;
  bool judges_target;
  Console& console;
  Workspace& workspace;
};

// Tells what the file `name` of the folder held as `folder` holds, shown as `path`; gives
// whether it is bad or could not be read. `folder_error` is why the folder has no descriptor.
bool look_at_file(const HeldFolder& folder, int folder_error, const std::string& name,
                  const std::string& path, Looking& look) {
  Descriptor in(
      folder.fd() < 0 ? -1 : openat(folder.fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!in.valid() || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = folder.fd() < 0 ? folder_error : in.valid() ? EINVAL : errno;
    look.console.error("Can't open file " + path + " for reading", err);
    return true;
  }
  // A bundle, or an archive of another kind, says so; anything else is read as a packet.
  const InputKind kind = classify_input(in.get(), st.st_size);
  Inspection found;
  if (kind.kind == InputKind::Kind::packet) {
    look.console.line("Packet " + path + ", " + std::to_string(st.st_size) + " bytes");
    DescriptorSource source(in.get());
    found =
        inspect_packet(source, look.conversion, look.judges_target, look.console, look.workspace);
  } else {
    found = inspect_bundle(kind, in.get(), st.st_size, path, look.conversion, look.judges_target,
                           look.console, look.workspace);
  }
  // In pieces: after a message too large for the memory, there may be none to join them.
  if (found.read_error != 0) {
    const std::string_view what[] = {"Can't read file ", path};
    look.console.error_in_pieces(what, found.read_error);
  }
  return found.bad || found.read_error != 0;
}

// Tells what the files that one infile names hold; gives whether one is bad or missing.
bool look_at_infile(const InfileListing& listing, const InfileFiles& named, Looking& look) {
  bool bad = report_missing_infile(named, look.console);
  if (named.files.empty()) return bad;
  const std::string directory_shown = console_safe(named.directory);
  // A folder whose path leads elsewhere now has none of the files that were listed.
  const HeldFolder folder = listing.hold(*named.folder);
  const int folder_error = folder.changed() ? ENOENT : folder.error();
  for (const FolderFile* file : named.files)
    bad = look_at_file(folder, folder_error, file->name, directory_shown + console_safe(file->name),
                       look) ||
          bad;
  return bad;
}

}  // namespace

ExitStatus info_run(Settings& settings, Console& console, const CallerLocks& caller) {
  std::vector<std::string> paths;
  if (refuse_info_line(settings, console) || !check_settings(settings, console) ||
      !packet_paths(settings, paths, console))
    return ExitStatus::refused;
  InfileListing listing(share_descriptors(1, 3 + caller.descriptors_seen()).folders);
  const InfilesListed listed = list_infiles(paths, listing, caller);
  Workspace workspace;
  Looking look{settings.conversion, settings.judges_target, console, workspace};
  bool bad = false;
  for (const InfileFiles& named : listing.infiles)
    bad = look_at_infile(listing, named, look) || bad;
  if (report_listing_failure(listed, console)) return ExitStatus::refused;
  return bad ? ExitStatus::failed : ExitStatus::done;
}

}  // namespace morva
