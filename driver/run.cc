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
#include <optional>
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
#include "driver/progress.h"
#include "filearea/infile_listing.h"
#include "os/handles.h"
#include "packet/outcome.h"
#include "packet/output_file.h"
#include "packet/packet.h"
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

// The line that closes a run: the time it took.
void write_time(Console& console, std::time_t start) {
  const std::time_t end = std::time(nullptr);
  console.line("Execution time " + std::to_string(static_cast<long>(end - start)) + " seconds");
}

void write_translation(Console& console, const Conversion& c) {
  console.line("Translation from character set " + std::to_string(c.from) + " to character set " +
               std::to_string(c.to));
}

// The two sets of the command line and the settings of the conversion; gives false after the
// refusal's line, the from set tested first.
bool read_conversion(const CommandLine& line, Conversion& c, Console& console) {
  const long from = read_set_argument(line.fromcharset);
  const long to = read_set_argument(line.tocharset);
  if (from < 0 || from >= charset_count) {
    console.line("Illegal from character set.");
    return false;
  }
  if (to < charset_ascii_forms || to >= charset_count) {
    console.line("Illegal to character set.");
    return false;
  }
  if (!read_conversion_options(line, c, console)) return false;
  const Options& options = line.options;
  c.from = static_cast<CharsetId>(from);
  c.to = static_cast<CharsetId>(to);
  c.kludge = options.kludge;
  c.nolf = options.nolf;
  c.nosoft = options.nosoft;
  c.replace = options.replace;
  c.kernel = choose_run_kernel(std::getenv("MORVA_PLAIN_KERNEL") != nullptr);
  return true;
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
      e.size = file->size;
      e.files.in_place = e.in_output_folder;  // the output name is the input name
    }
  }
  return entries;
}

// Whether any listed file was not converted whole, nor put aside as a bad packet. A file counts
// as dealt with when it was under one of its names; only then does a skip of another of its names
// count for nothing. In a quiet run, the lines of each entry that counts against it are printed
// here. `converted_files` is empty and has room for every entry, made before the conversion, so
// that nothing is allocated here.
bool any_not_converted(const std::vector<Entry>& entries, const std::vector<EntryResult>& results,
                       std::vector<std::pair<dev_t, ino_t>>& converted_files, bool quiet,
                       Console& console) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (results[i].handled())
      converted_files.emplace_back(entries[i].files.listed_device, entries[i].files.listed_inode);
  std::sort(converted_files.begin(), converted_files.end());
  bool any = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool against =
        !results[i].handled() && !std::binary_search(converted_files.begin(), converted_files.end(),
                                                     std::pair{entries[i].files.listed_device,
                                                               entries[i].files.listed_inode});
    any = any || against;
    if (quiet && against) print_entry(console, entries[i], results[i]);
  }
  return any;
}

// Removes the temporary files that runs which no longer run left in the output folder, under
// the folder's lock, each with its line (none in a quiet run; a dry run gives the lines alone).
void remove_leftovers(const std::string& out_dir, const Options& options, const CallerLocks& caller,
                      Console& console) {
  const Descriptor folder(open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return;  // refused with its reason later
  const FolderLock lock = FolderLocking::hold_alone_while_listing(folder.get(), caller);
  for (const std::string& name : leftover_temporary_files(folder.get())) {
    if (!options.dry_run && unlinkat(folder.get(), name.c_str(), 0) != 0) continue;
    if (options.quiet) continue;
    // Appended piece by piece: g++ 12 takes `"..." + std::string` for an overlapping copy.
    std::string said = "Removes \"";
    said += console_safe(out_dir + name);
    said += "\": left by a run that was stopped";
    console.line(said);
  }
}

// Opens the folder for bad packets of --bad into `folder`; gives false, after the refusal's
// line, where it cannot be used.
bool open_bad_folder(const CommandLine& line, Descriptor& fd, OutputFolder& folder,
                     Console& console) {
  const std::string dir = output_directory(with_slashes(line.bad.value));
  fd = Descriptor(open(dir.empty() ? "" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || faccessat(fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    const int err = dir.empty() ? ENOENT : errno;
    std::string said = "Can't use folder for bad packets ";
    said += console_safe(dir);
    said += ": ";
    said += std::strerror(err);
    console.line(said);
    return false;
  }
  folder.bad_fd = fd.get();
  folder.bad_dir = console_safe(dir);
  return true;
}

// Whether the run may keep a progress line: the error stream is a terminal, and the run not quiet.
bool shows_progress(const Options& options) {
  return !options.quiet && isatty(STDERR_FILENO) == 1;
}

// A run that converts: gives its exit status. The folders that `caller` covers are not locked.
ExitStatus convert_run(const CommandLine& line, Console& console, const CallerLocks& caller) {
  const Options& options = line.options;
  const std::time_t start = std::time(nullptr);
  const Progress::Clock::time_point started = Progress::Clock::now();
  if (!line.outfile.empty())
    remove_leftovers(output_directory(line.outfile), options, caller, console);
  if (!options.quiet) write_settings(console, options);

  const std::string out_dir = output_directory(line.outfile);
  Conversion conversion;
  if (!read_conversion(line, conversion, console)) return ExitStatus::refused;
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
  OutputFolder out_folder;
  out_folder.dry_run = options.dry_run;
  Descriptor bad_fd;
  if (line.has_bad && !open_bad_folder(line, bad_fd, out_folder, console))
    return ExitStatus::refused;
  if (refuse_folder_infile(line, console)) return ExitStatus::refused;
  if (!options.quiet) {
    write_translation(console, conversion);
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

  prepare_output_folder(out_folder, out_fd.get());

  std::vector<std::pair<dev_t, ino_t>> converted_files;
  converted_files.reserve(entries.size());
  std::optional<Progress> progress;
  if (entries.size() > 1 && shows_progress(options)) {
    std::uint64_t bytes = 0;
    for (const Entry& e : entries) bytes += static_cast<std::uint64_t>(e.size);
    progress.emplace(console, entries.size(), bytes, started);
  }
  const std::vector<EntryResult> results =
      convert_entries(entries, listing, out_folder, conversion, shares.workers, !options.quiet,
                      console, caller, progress ? &*progress : nullptr);
  progress.reset();
  const bool failed =
      any_not_converted(entries, results, converted_files, options.quiet, console) || missing;
  if (!options.quiet) write_time(console, start);
  return failed ? ExitStatus::failed : ExitStatus::done;
}

// A run as a filter, `morva - - FROM TO`: the one packet of standard input, converted, to
// standard output, which gets nothing unless the packet converts whole; every console line goes
// to the error stream. Gives its exit status.
ExitStatus filter_run(const CommandLine& line, Console& console) {
  const Options& options = line.options;
  const std::time_t start = std::time(nullptr);
  if (!options.quiet) write_settings(console, options);
  Conversion conversion;
  if (!read_conversion(line, conversion, console)) return ExitStatus::refused;
  if (!options.quiet) {
    write_translation(console, conversion);
    console.line("Input files in  : -");
    console.line("Output files in : -");
    console.line("Files = 1");
  }
  PacketFiles files;
  // Pushed, not assigned: g++ 12 takes the assignment of "-" for an overlapping copy.
  files.in_path.push_back('-');
  files.out_path.push_back('-');
  GatheredReport lines;
  Workspace workspace;
  struct stat st;
  const std::size_t size_hint = fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)
                                    ? static_cast<std::size_t>(st.st_size)
                                    : 0;
  DescriptorSource source(STDIN_FILENO);
  // The whole packet is held, so that nothing reaches standard output unless it converts.
  GatheringSink held;
  PacketResult result =
      convert_packet_stream(source, held, conversion, lines, workspace, size_hint);
  if (result.outcome == PacketOutcome::converted && !options.dry_run &&
      !DescriptorSink(STDOUT_FILENO).write(held.bytes().data(), held.bytes().size()))
    result = {PacketOutcome::write_failed, errno};
  report_closing(result, files, lines);
  if (!options.quiet || !handled(result)) {
    report_opening(result, files, {}, console);
    lines.replay(console);
  }
  if (!options.quiet) write_time(console, start);
  return handled(result) ? ExitStatus::done : ExitStatus::failed;
}

// Whether `path` is "-", standard input or output.
bool is_standard_stream(const std::string& path) {
  return path == "-";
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
    const bool filter = line.infiles.size() == 1 && is_standard_stream(line.infiles[0]) &&
                        is_standard_stream(line.outfile);
    if (filter) console.lines_to_error_stream();
    if (!line.options.quiet) write_banner(console);
    if (line.has_unknown_long) {
      console.line("Unknown option " + line.unknown_long);
      status = ExitStatus::refused;
    } else if (argc < 5 || (!filter && (is_standard_stream(line.outfile) ||
                                        std::any_of(line.infiles.begin(), line.infiles.end(),
                                                    is_standard_stream)))) {
      // Standard input and output go together, as a filter, or not at all.
      console.line("Syntax : MORVA infile outfile fromcharset tocharset");
      console.line("Try \"morva --help\" for more.");
      status = ExitStatus::refused;
    } else {
      for (const std::string& arg : line.ignored)
        console.write_error("Ignores unknown option " + arg + "\n");
      status = filter ? filter_run(line, console) : convert_run(line, console, caller);
    }
  }
  if (const int err = console.finish()) {
    console.error("Can't write standard output", err);
    if (status == ExitStatus::done) status = ExitStatus::failed;
  }
  return static_cast<int>(status);
}

}  // namespace morva
