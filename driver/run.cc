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

#include "charset/byte_runs.h"
#include "driver/console.h"
#include "driver/entries.h"
#include "driver/exit_status.h"
#include "driver/filter.h"
#include "driver/help.h"
#include "driver/info.h"
#include "driver/listing_report.h"
#include "driver/options.h"
#include "driver/paths.h"
#include "driver/pool.h"
#include "driver/printer.h"
#include "driver/progress.h"
#include "driver/settings.h"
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
// becomes /dev/null before anything else is opened. Gives whether standard output was closed.
bool open_missing_standard_descriptors() {
  bool output_closed = false;
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      output_closed = output_closed || fd == STDOUT_FILENO;
      const int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) close(null_fd);
    }
  return output_closed;
}

// A run over many folders needs many descriptors: the soft limit is raised to the hard one.
void raise_descriptor_limit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The kernel of the run: the widest this processor runs, or the one MORVA_KERNEL names (plain
// also where MORVA_PLAIN_KERNEL is set). A name of no kernel, or of one this processor lacks, is
// said on the error stream, and the widest is used.
RunKernel choose_kernel(Console& console) {
  if (const char* asked = std::getenv("MORVA_KERNEL")) {
    if (const std::optional<RunKernel> kernel = find_run_kernel(asked)) return *kernel;
    std::string said = "Ignores MORVA_KERNEL=";
    said += console_safe(asked);
    said += ": the kernels this processor runs are";
    const std::vector<RunKernel> kernels = available_run_kernels();
    for (std::size_t i = 0; i < kernels.size(); ++i) {
      said += i == 0 ? " " : ", ";
      said += run_kernel_name(kernels[i]);
    }
    console.error_line(said);
    return best_run_kernel();
  }
  return std::getenv("MORVA_PLAIN_KERNEL") != nullptr ? RunKernel::plain : best_run_kernel();
}

// Refuses a command line that names no run: an unknown long option or one without its value,
// too few arguments, standard input or output where the other is not, or an option that does
// not apply to the mode. Gives whether it did.
bool refuse_command_line(const Settings& s, Console& console) {
  if (refuse_unknown_option(s, console)) return true;
  const auto standard = [](const std::string& path) { return path == "-"; };
  // Standard input and output go together, as a filter, or not at all.
  if (s.argument_count < 4 ||
      (s.mode != RunMode::filter &&
       (standard(s.outfile) || std::any_of(s.infiles.begin(), s.infiles.end(), standard)))) {
    console.line("Syntax : MORVA infile outfile fromcharset tocharset");
    console.line("Try \"morva --help\" for more.");
    return true;
  }
  return refuse_misplaced_option(s, console);
}

// Refuses the first infile that names a folder; gives whether one did.
bool refuse_folder_infile(const Settings& s, Report& refusals) {
  for (std::size_t i = 0; i < s.infiles.size(); ++i) {
    if (!names_folder(s.infiles[i])) continue;
    refusals.line(folder_infile_line(console_safe(s.raw_infiles[i])));
    return true;
  }
  return false;
}

// Removes the temporary files that runs which no longer run left in the output folder `out_dir`,
// open at `folder`, under the folder's lock, each with its line on `report` (a dry run gives the
// lines alone).
void remove_leftovers(const std::string& out_dir, int folder, const Settings& s,
                      const CallerLocks& caller, Report& report) {
  const FolderLock lock = FolderLocking::hold_alone_while_listing(folder, caller);
  for (const std::string& name : leftover_temporary_files(folder)) {
    if (!s.dry_run && unlinkat(folder, name.c_str(), 0) != 0) continue;
    // Appended piece by piece: g++ 12 takes `"..." + std::string` for an overlapping copy.
    std::string said = "Removes \"";
    said += console_safe(out_dir + name);
    said += "\": left by a run that was stopped";
    report.line(said);
  }
}

// The folders a converting run writes to, open: the output folder and the folder for bad
// packets, where there is one.
struct RunFolders {
  std::string out_dir;  // with its slash
  struct stat out_stat {};
  std::optional<OutputFolder> out_folder;  // once the output folder is open
};

// Opens the folder at `dir` for writing into `fd`; gives 0 or the errno of what failed.
int open_writable_folder(const std::string& dir, Descriptor& fd) {
  fd = Descriptor(open(dir.empty() ? "" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || faccessat(fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    return dir.empty() ? ENOENT : errno;
  return 0;
}

// Whether the folder open at `fd` is the output folder or an input folder of `s`: a bad packet
// moved there would be converted or overwritten by the run, or by the next.
bool is_run_folder(int fd, const Settings& s, const RunFolders& folders) {
  struct stat bad;
  if (fstat(fd, &bad) != 0) return false;
  const auto same = [&bad](const struct stat& st) {
    return st.st_dev == bad.st_dev && st.st_ino == bad.st_ino;
  };
  if (same(folders.out_stat)) return true;
  for (const std::string& directory : input_directories(s.infiles)) {
    struct stat st;
    if (stat(directory.empty() ? "." : directory.c_str(), &st) == 0 && same(st)) return true;
  }
  return false;
}

// Opens the folder for bad packets of `s`; gives false, after the refusal's line, where it
// cannot be used: it is missing, no folder, not writable, or a folder the run reads or writes.
bool open_bad_folder(const Settings& s, RunFolders& folders, Report& refusals) {
  const std::string bad_dir = output_directory(with_slashes(s.bad->value));
  Descriptor bad_fd;
  const int err = open_writable_folder(bad_dir, bad_fd);
  if (err != 0 || is_run_folder(bad_fd.get(), s, folders)) {
    std::string said = "Can't use folder for bad packets ";
    said += console_safe(bad_dir);
    said += ": ";
    said += err != 0 ? std::strerror(err) : "it is an input or output folder";
    refusals.line(said);
    return false;
  }
  folders.out_folder->take_bad_folder(std::move(bad_fd), console_safe(bad_dir));
  return true;
}

// Opens the output folder and the folder for bad packets of `s`; gives false, after the
// refusal's line, where one cannot be used.
bool open_run_folders(const Settings& s, RunFolders& folders, Report& refusals) {
  folders.out_dir = output_directory(s.outfile);
  if (folders.out_dir.empty()) {
    refusals.line("Missing output directory.");
    return false;
  }
  Descriptor out_fd;
  int err = open_writable_folder(folders.out_dir, out_fd);
  if (err == 0 && fstat(out_fd.get(), &folders.out_stat) != 0) err = errno;
  if (err != 0) {
    refusals.line("Can't use output directory " + console_safe(folders.out_dir) + ": " +
                  std::strerror(err));
    return false;
  }
  folders.out_folder.emplace(std::move(out_fd), s.dry_run);
  return !s.bad || open_bad_folder(s, folders, refusals);
}

// Whether the run may keep a progress line: the error stream is a terminal, and the run not quiet.
bool shows_progress(const Settings& s) {
  return !s.quiet && isatty(STDERR_FILENO) == 1;
}

// The listed files of a converting run, as entries.
struct ListedEntries {
  std::vector<Entry> entries;
  bool missing = false;  // a named infile is not there
};

// Lists the infiles of `s` into `listing` and makes their entries, with the lines of infiles that
// are missing and of the count; gives false, after the refusal's line, where a folder cannot be
// listed.
bool list_entries(const Settings& s, const RunFolders& folders, const CallerLocks& caller,
                  InfileListing& listing, ListedEntries& listed, Console& console) {
  const InfilesListed done = list_infiles(s.infiles, listing, caller);
  for (const InfileFiles& named : listing.infiles)
    listed.missing = report_missing_infile(named, console) || listed.missing;
  if (report_listing_failure(done, console)) return false;
  listed.entries = entries_of(listing, folders.out_dir, folders.out_stat);
  console.unless_quiet().line("Files = " + std::to_string(listed.entries.size()));
  return true;
}

// Starts the progress line of a run over `entries` in `progress`, where it keeps one.
void start_progress(const Settings& s, const std::vector<Entry>& entries, Console& console,
                    Progress::Clock::time_point started, std::optional<Progress>& progress) {
  if (entries.size() <= 1 || !shows_progress(s)) return;
  std::uint64_t bytes = 0;
  for (const Entry& e : entries) bytes += static_cast<std::uint64_t>(e.size);
  progress.emplace(console, entries.size(), bytes, started);
}

// Converts the planned entries by the pool, their lines printed in order (in the log alone in a
// quiet run, which shows the lines of each entry that counts against the run at the end), and
// counts them into `count`; gives the status.
ExitStatus convert_entries(const Settings& s, const ListedEntries& listed,
                           const InfileListing& listing, RunFolders& folders, int workers,
                           const CallerLocks& caller, Console& console,
                           Progress::Clock::time_point started, RunCount& count) {
  const std::vector<Entry>& entries = listed.entries;
  Tally tally(entries.size());
  std::optional<Progress> progress;
  start_progress(s, entries, console, started, progress);
  const bool print = !s.quiet || console.logs();
  PacketWork work(entries, listing, *folders.out_folder, s.conversion, print, caller);
  OrderedPrinter printer(entries, print, s.quiet, console.unless_quiet(),
                         progress ? &*progress : nullptr);
  const std::vector<std::vector<std::size_t>> tasks = workers > 1 || progress
                                                          ? tasks_of(entries, *folders.out_folder)
                                                          : std::vector<std::vector<std::size_t>>{};
  const std::vector<EntryResult> results = run_pool(tasks, entries.size(), workers, work, printer);
  progress.reset();
  tally.count(entries, results);
  count.add(results);
  if (s.quiet)
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (tally.against(i)) print_entry(console.screen(), entries[i], results[i]);
  return tally.status(listed.missing);
}

// A run that converts infiles into an output folder: gives its exit status. The folders that
// `caller` covers are not locked.
ExitStatus convert_run(Settings& s, Console& console, const CallerLocks& caller, RunCount& count) {
  const std::time_t start = std::time(nullptr);
  const Progress::Clock::time_point started = Progress::Clock::now();
  // A refused run removes nothing: the checks come first, and their refusal is said after the
  // lines of the switches, where it stands.
  GatheredReport refusal;
  RunFolders folders;
  const bool refused = !check_settings(s, refusal) || !open_run_folders(s, folders, refusal) ||
                       refuse_folder_infile(s, refusal);
  if (!refused)
    remove_leftovers(folders.out_dir, folders.out_folder->fd(), s, caller, console.unless_quiet());
  report_switches(s.conversion, console.unless_quiet());
  refusal.replay(console);
  if (refused) return ExitStatus::refused;
  Report& unless_quiet = console.unless_quiet();
  report_translation(s.conversion, unless_quiet);
  for (const std::string& directory : input_directories(s.infiles))
    unless_quiet.line("Input files in  : " + console_safe(directory));
  unless_quiet.line("Output files in : " + console_safe(folders.out_dir));
  const DescriptorShares shares =
      share_descriptors(s.jobs != 0 ? s.jobs : default_jobs(), 3 + caller.descriptors_seen());
  InfileListing listing(shares.folders);
  ListedEntries listed;
  if (!list_entries(s, folders, caller, listing, listed, console)) return ExitStatus::refused;
  plan_entries(listed.entries);
  folders.out_folder->prepare();
  const ExitStatus status =
      convert_entries(s, listed, listing, folders, shares.workers, caller, console, started, count);
  report_run_time(start, console.unless_quiet());
  return status;
}

// A run that converts, into a folder or as a filter: its banner, its refusals of the command
// line, its log, the single-dash options it ignores, then the run itself; the log ends with the
// run's count.
ExitStatus converting_run(Settings& s, Console& console, const CallerLocks& caller,
                          bool output_closed, RunLog& log) {
  if (s.mode == RunMode::filter) console.lines_to_error_stream();
  console.set_quiet(s.quiet);
  if (!s.quiet) console.write_error(banner_text());
  // A MORVA=-DRYRUN left in an environment must not pass for real work.
  if (s.dry_run) console.write_error("Dry run: nothing is written\n");
  if (refuse_command_line(s, console)) return ExitStatus::refused;
  // A dry run writes no log.
  if (s.log && !s.dry_run) {
    if (const int err = log.open(s.log->value)) {
      console.line("Can't open log file " + console_safe(s.log->value) + ": " + std::strerror(err));
      return ExitStatus::refused;
    }
    console.keep_log(log);
  }
  for (const std::string& arg : s.ignored) console.error_line("Ignores unknown option " + arg);
  s.conversion.kernel = choose_kernel(console);
  RunCount count;
  const ExitStatus status = s.mode == RunMode::filter ? filter_run(s, console, output_closed, count)
                                                      : convert_run(s, console, caller, count);
  if (console.logs()) console.log_only().line(count.line());
  return status;
}

}  // namespace

int run(int argc, char** argv) {
  const bool output_closed = open_missing_standard_descriptors();
  raise_descriptor_limit();
  // Before the run opens anything of its own: what it holds from 3 on, it inherited.
  const CallerLocks caller = CallerLocks::inherited();
  // A file-size limit then fails a write with EFBIG, and a closed pipe on standard output with
  // EPIPE: each is reported where it happens, and the run goes on.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  RunLog log;  // before the console, which writes to it until the end
  Console console;
  Settings settings = read_arguments(argc, argv, std::getenv("MORVA"));

  ExitStatus status = ExitStatus::done;
  switch (settings.mode) {
    case RunMode::help:
      console.write(help_text());
      break;
    case RunMode::version:
      console.line(std::string("morva ") + version_text);
      break;
    case RunMode::info:
      settings.conversion.kernel = choose_kernel(console);
      status = info_run(settings, console, caller);
      break;
    case RunMode::filter:
    case RunMode::conversion:
      status = converting_run(settings, console, caller, output_closed, log);
      break;
  }
  if (const int err = console.finish()) {
    console.error("Can't write standard output", err);
    if (status == ExitStatus::done) status = ExitStatus::failed;
  }
  return static_cast<int>(status);
}

}  // namespace morva
