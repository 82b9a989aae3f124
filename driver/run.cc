#include "driver/run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "charset/charset_table.h"
#include "charset/code_pages.h"
#include "charset/sets.h"
#include "driver/batch.h"
#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/conversion_options.h"
#include "driver/exit_status.h"
#include "driver/help.h"
#include "driver/info.h"
#include "driver/listing_report.h"
#include "filearea/infile_listing.h"
#include "os/handles.h"
#include "packet/output_file.h"
#include "packet/version.h"

namespace morva {
namespace {

// A run whose standard output, error stream or input is closed would have its first files take
// their descriptors, and console text would land in a packet: each of them that is closed
// becomes /dev/null before anything else is opened.
void open_missing_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) close(null_fd);
    }
}

// A run over many folders needs many descriptors: the soft limit is raised to the hard one.
void raise_descriptor_limit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The banner's line of sets: every set that has a name there, the numbers of the others (which
// --help lists), then the ASCII target.
std::string banner_sets_line() {
  std::string line = "Sets:";
  // Appended piece by piece: g++ 12 takes `" " + std::string` for an overlapping copy.
  const auto add = [&line](const CharsetInfo& set) {
    line += ' ';
    line += std::to_string(set.number);
    line += ' ';
    line += set.banner_name;
  };
  int first_unnamed = -1;
  for (const CharsetInfo& set : charsets)
    if (set.banner_name != nullptr) {
      add(set);
      line += ',';
    } else if (first_unnamed < 0) {
      first_unnamed = set.number;
    }
  if (first_unnamed >= 0) {
    line += ' ';
    line += std::to_string(first_unnamed);
    line += '-';
    line += std::to_string(charset_count - 1);
    line += " more (see --help),";
  }
  add(ascii_forms_target);
  return line;
}

void write_banner(Console& console) {
  console.write_error("\n\nMORVA - Packet translator version ");
  console.write_error(version_text);
  console.write_error("\nConverts the character sets of FidoNet type 2 packets\n");
  console.write_error(banner_sets_line() + "\n\n");
}

void write_settings(Console& console, const Options& o) {
  console.line(o.kludge ? "Replacing character set kludge" : "Removing character set kludge");
  console.line(o.nolf ? "Removing LF" : "Leaving LF:s unchanged");
  console.line(o.nosoft ? "Removing SoftCR" : "Leaving SoftCR:s unchanged");
}

// The distinct input directories, in the order first seen.
std::vector<std::string> input_directories(const std::vector<std::string>& infiles) {
  std::vector<std::string> directories;
  for (const std::string& infile : infiles) {
    const std::string directory = directory_part(infile);
    bool seen = false;
    for (const std::string& d : directories) seen = seen || d == directory;
    if (!seen) directories.push_back(directory);
  }
  return directories;
}

// Refuses the first infile that names a folder; gives whether one did.
bool refuse_folder_infile(const CommandLine& line, Console& console) {
  for (std::size_t i = 0; i < line.infiles.size(); ++i) {
    if (!names_folder(line.infiles[i])) continue;
    console.line(folder_infile_line(console_safe(line.raw_infiles[i])));
    return true;
  }
  return false;
}

// The entries of a run: one for each file that each infile names, in the order of the listing.
std::vector<Entry> entries_of(const InfileListing& listing, const std::string& out_dir,
                              const struct stat& out) {
  std::vector<Entry> entries;
  const std::string out_shown = console_safe(out_dir);
  for (const InfileFiles& named : listing.infiles) {
    const std::string directory_shown = console_safe(named.directory);
    for (const FolderFile* file : named.files) {
      const std::string shown = console_safe(file->name);
      Entry& e = entries.emplace_back();
      e.folder = named.folder;
      e.files.in_name = file->name;
      e.files.in_path = directory_shown + shown;
      e.files.listed_device = file->device;
      e.files.listed_inode = file->inode;
      e.files.out_name = file->name;
      e.files.out_path = out_shown + shown;
      e.in_output_folder = named.folder->device == out.st_dev && named.folder->inode == out.st_ino;
      e.files.in_place = e.in_output_folder;  // the output name is the input name
    }
  }
  return entries;
}

// Whether any listed file was not converted whole. A file counts as converted when it was
// converted under one of its names; only then does a skip of another of its names count for
// nothing. In a quiet run, the lines of each entry that counts against it are printed here.
// `converted_files` is empty and has room for every entry, made before the conversion, so that
// nothing is allocated here.
bool any_not_converted(const std::vector<Entry>& entries, const std::vector<EntryResult>& results,
                       std::vector<std::pair<dev_t, ino_t>>& converted_files, bool quiet,
                       Console& console) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (results[i].converted())
      converted_files.emplace_back(entries[i].files.listed_device, entries[i].files.listed_inode);
  std::sort(converted_files.begin(), converted_files.end());
  bool any = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool against = !results[i].converted() &&
                         !std::binary_search(converted_files.begin(), converted_files.end(),
                                             std::pair{entries[i].files.listed_device,
                                                       entries[i].files.listed_inode});
    any = any || against;
    if (quiet && against) print_entry(console, entries[i], results[i]);
  }
  return any;
}

// A run that converts: gives its exit status. The folders that `caller` covers are not locked.
ExitStatus convert_run(const CommandLine& line, Console& console, const CallerLocks& caller) {
  const Options& options = line.options;
  const std::time_t start = std::time(nullptr);
  if (!options.quiet) write_settings(console, options);

  const std::string out_dir = output_directory(line.outfile);
  const long from = read_set_argument(line.fromcharset);
  const long to = read_set_argument(line.tocharset);
  if (from < 0 || from >= charset_count) {
    console.line("Illegal from character set.");
    return ExitStatus::refused;
  }
  if (to < charset_ascii_forms || to >= charset_count) {
    console.line("Illegal to character set.");
    return ExitStatus::refused;
  }
  Conversion conversion;
  if (!read_conversion_options(line, conversion, console)) return ExitStatus::refused;
  if (out_dir.empty()) {
    console.line("Missing output directory.");
    return ExitStatus::refused;
  }
  Descriptor out_fd(open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat out_stat;
  if (!out_fd.valid() || fstat(out_fd.get(), &out_stat) != 0 ||
      faccessat(out_fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    const int err = errno;
    console.line("Can't use output directory " + console_safe(out_dir) + ": " + std::strerror(err));
    return ExitStatus::refused;
  }
  if (refuse_folder_infile(line, console)) return ExitStatus::refused;
  if (!options.quiet) {
    console.line("Translation from character set " + std::to_string(from) + " to character set " +
                 std::to_string(to));
    for (const std::string& directory : input_directories(line.infiles))
      console.line("Input files in  : " + console_safe(directory));
    console.line("Output files in : " + console_safe(out_dir));
  }

  const int jobs = options.jobs != 0 ? options.jobs : default_jobs();
  const DescriptorShares shares = share_descriptors(jobs, 3 + caller.descriptors_seen());
  InfileListing listing(shares.folders);
  const InfilesListed listed = list_infiles(line.infiles, listing, caller);
  bool missing = false;
  for (const InfileFiles& named : listing.infiles)
    missing = report_missing_infile(named, console) || missing;
  if (report_listing_failure(listed, console)) return ExitStatus::refused;
  std::vector<Entry> entries = entries_of(listing, out_dir, out_stat);
  if (!options.quiet) console.line("Files = " + std::to_string(entries.size()));
  plan_entries(entries);

  conversion.from = static_cast<CharsetId>(from);
  conversion.to = static_cast<CharsetId>(to);
  conversion.kludge = options.kludge;
  conversion.nolf = options.nolf;
  conversion.nosoft = options.nosoft;
  conversion.replace = options.replace;
  conversion.kernel = choose_run_kernel(std::getenv("MORVA_PLAIN_KERNEL") != nullptr);
  OutputFolder out_folder;
  prepare_output_folder(out_folder, out_fd.get());

  std::vector<std::pair<dev_t, ino_t>> converted_files;
  converted_files.reserve(entries.size());
  const std::vector<EntryResult> results = convert_entries(
      entries, listing, out_folder, conversion, shares.workers, !options.quiet, console, caller);
  const bool failed =
      any_not_converted(entries, results, converted_files, options.quiet, console) || missing;
  if (!options.quiet) {
    const std::time_t end = std::time(nullptr);
    console.line("Execution time " + std::to_string(static_cast<long>(end - start)) + " seconds");
  }
  return failed ? ExitStatus::failed : ExitStatus::done;
}

}  // namespace

int run(int argc, char** argv) {
  open_missing_standard_descriptors();
  raise_descriptor_limit();
  // Before the run opens anything of its own: what it holds from 3 on, it inherited.
  const CallerLocks caller = CallerLocks::inherited();
  // A file-size limit then fails a write with EFBIG, and a closed pipe on standard output with
  // EPIPE: each is reported where it happens, and the run goes on.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  Console console;
  CommandLine line = read_command_line(argc, argv);
  if (const char* value = std::getenv("MORVA")) read_environment_options(value, line.options);

  ExitStatus status = ExitStatus::done;
  if (line.options.help) {
    console.write(help_text());
  } else if (line.options.version) {
    console.line(std::string("morva ") + version_text);
  } else if (line.options.info) {
    status = info_run(line, console, caller);
  } else {
    if (!line.options.quiet) write_banner(console);
    if (line.has_unknown_long) {
      console.line("Unknown option " + line.unknown_long);
      status = ExitStatus::refused;
    } else if (argc < 5) {
      console.line("Syntax : MORVA infile outfile fromcharset tocharset");
      console.line("Try \"morva --help\" for more.");
      status = ExitStatus::refused;
    } else {
      for (const std::string& arg : line.ignored)
        console.write_error("Ignores unknown option " + arg + "\n");
      status = convert_run(line, console, caller);
    }
  }
  if (const int err = console.finish()) {
    console.error("Can't write standard output", err);
    if (status == ExitStatus::done) status = ExitStatus::failed;
  }
  return static_cast<int>(status);
}

}  // namespace morva
