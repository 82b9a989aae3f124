// Times morva against copying and against iconv on one folder of packets:
//   bench CORPUS WORK [--morva PATH] [--rounds N] [--title TEXT] [--no-check]
//                     [--sets "FROM TO"] [--no-kludge] [--morva-arg ARG]... [--iconv FROM:TO]
//                     [--variant LABEL=FROM,TO[,ARG...] [--variant-input LABEL=DIR]]...
//                     [--iconv-variant LABEL=FROM:TO]... [--floor LABEL=MODE,THREADS]...
//                     [--glob PATTERN] [--kernel NAME]
//   bench --instructions CORPUS WORK [--morva PATH] [--title TEXT] [--kernel NAME]
//                     [--sets "FROM TO"] [--no-kludge] [--morva-arg ARG]...
//   bench --filter PACKET [--morva PATH] [--sets "FROM TO"] [--no-kludge] [--kernel NAME]
// morva runs as `morva CORPUS/*.pkt OUT FROM TO -k ARG...` (without -k after --no-kludge; --glob
// gives another pattern than *.pkt, such as the bundles' *.??? ). A floor is the benchmark's
// `floor MODE CORPUS OUT THREADS`, the unavoidable work alone, timed in the same rounds.
// WORK is a scratch folder that the benchmark fills and empties again; it should be on the
// same file system as CORPUS. The first form checks one conversion of the corpus by each kernel
// against the library's own, then runs morva, morva on its plain kernel, cp and iconv in turn for
// N rounds and prints the median of each (with each variant of morva or iconv timed in the same
// rounds, so that their ratios come from one run); the second counts morva's instructions under
// callgrind and prints them per input byte; the third runs morva as a filter, PACKET on its
// standard input, and prints its peak memory. --kernel NAME makes every run of morva but the
// plain one take that kernel (MORVA_KERNEL=NAME). Every program gets this environment without
// MORVA, MORVA_KERNEL and MORVA_PLAIN_KERNEL, so that morva's options are those of its command line
// alone.
#include <fnmatch.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "charset/byte_runs.h"
#include "charset/code_pages.h"
#include "charset/text_match.h"
#include "packet/conversion.h"
#include "packet/packet.h"
#include "support/convert_in_memory.h"
#include "support/runner.h"
#include "support/scratch.h"

namespace morva {
namespace {

namespace fs = std::filesystem;
using test_support::RunResult;
using test_support::RunSettings;

constexpr std::size_t copy_block = 1 << 20;
constexpr const char* plain_kernel_variable = "MORVA_PLAIN_KERNEL";

struct Corpus {
  std::string dir;
  std::vector<std::string> names;  // the files that match the pattern, sorted
  std::uint64_t bytes = 0;
};

bool list_corpus(const std::string& dir, const std::string& glob, Corpus& corpus) {
  corpus.dir = dir;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (fnmatch(glob.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
    if (!it->is_regular_file()) continue;
    corpus.names.push_back(name);
    corpus.bytes += it->file_size();
  }
  if (error) {
    std::fprintf(stderr, "bench: can't list %s: %s\n", dir.c_str(), error.message().c_str());
    return false;
  }
  std::sort(corpus.names.begin(), corpus.names.end());
  if (corpus.names.empty()) {
    std::fprintf(stderr, "bench: no %s files in %s\n", glob.c_str(), dir.c_str());
    return false;
  }
  return true;
}

// Reads every file of the corpus, appending its bytes to `out` when it is not null; reading
// beforehand also puts the corpus in the page cache, so that no timed program pays for the disk.
bool read_corpus(const Corpus& corpus, std::FILE* out) {
  std::vector<unsigned char> block(copy_block);
  for (const std::string& name : corpus.names) {
    const std::string path = corpus.dir + "/" + name;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
      std::fprintf(stderr, "bench: can't open %s: %s\n", path.c_str(), std::strerror(errno));
      return false;
    }
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), in)) != 0)
      if (out != nullptr && std::fwrite(block.data(), 1, got, out) != got) {
        std::fprintf(stderr, "bench: can't write the joined corpus: %s\n", std::strerror(errno));
        std::fclose(in);
        return false;
      }
    std::fclose(in);
  }
  return true;
}

// The whole file at `path` in `bytes`; false where it cannot be read.
bool read_file(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error) bytes.reserve(static_cast<std::size_t>(size));
  std::vector<char> block(copy_block);
  std::size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), in)) != 0)
    bytes.append(block.data(), got);
  const bool ok = !std::ferror(in);
  std::fclose(in);
  return ok;
}

// An empty folder at `path`, whatever was there; everything is on the disk afterwards, so that
// no write-back of an earlier run runs into the next timed one.
bool fresh_folder(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (!error) fs::create_directories(path, error);
  if (error) {
    std::fprintf(stderr, "bench: can't make %s empty: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  sync();
  return true;
}

std::string quoted(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) {
    if (!s.empty()) s += ' ';
    s += a.find_first_of(" *?'") == std::string::npos ? a : "'" + a + "'";
  }
  return s;
}

// Another run of morva, beside the first: its sets and options, and a corpus of its own where it
// has one (empty: the benchmark's), such as the corpus converted into UTF-8.
struct Variant {
  std::string label;
  CharsetId from = 1;
  CharsetId to = 2;
  std::vector<std::string> args;
  std::string corpus;
};

// Another run of iconv, beside the first, with other codes.
struct IconvVariant {
  std::string label;
  std::string from, to;
};

// A floor of the work, beside morva: `floor MODE CORPUS OUT THREADS`.
struct Floor {
  std::string label;
  std::string mode;
  std::string threads;
};

struct BenchOptions {
  std::string morva = MORVA_EXE;
  std::string floor = FLOOR_EXE;
  std::string glob = "*.pkt";
  std::string corpus;
  std::string work;
  std::string title;
  int rounds = 5;
  bool check = true;
  bool instructions = false;
  bool filter = false;
  std::string kernel;  // MORVA_KERNEL of every run of morva but the plain one; empty: its own
  CharsetId from = 1;
  CharsetId to = 2;
  bool kludge = true;  // pass -k, which writes a new set kludge and tag line into every text
  std::string iconv_from = "CP437";
  std::string iconv_to = "ISO-8859-1";
  std::vector<std::string> morva_args;       // passed to every run of morva after the set numbers
  std::vector<Variant> variants;             // more runs of morva, timed in the same rounds
  std::vector<IconvVariant> iconv_variants;  // more runs of iconv, likewise
  std::vector<Floor> floors;                 // floors of the work, likewise
};

// morva's arguments for converting the packets of `input_dir` into `out_dir`.
std::vector<std::string> morva_arguments(const BenchOptions& o, const std::string& input_dir,
                                         const std::string& out_dir) {
  std::vector<std::string> args = {input_dir + "/" + o.glob, out_dir, std::to_string(o.from),
                                   std::to_string(o.to)};
  if (o.kludge) args.push_back("-k");
  args.insert(args.end(), o.morva_args.begin(), o.morva_args.end());
  return args;
}

// A child run with this environment less the variables that change what morva does, its
// streams to the given files (empty: collected); `plain` forces morva's plain kernel.
RunSettings child_settings(const std::string& stdout_path, const std::string& stderr_path,
                           bool plain = false) {
  RunSettings s;
  s.keep_environment = true;
  s.drop_env = {"MORVA", "MORVA_KERNEL", plain_kernel_variable};
  if (plain) s.env = {std::string(plain_kernel_variable) + "=1"};
  s.stdout_path = stdout_path;
  s.stderr_path = stderr_path;
  return s;
}

// Makes a run of morva under `settings` take the kernel that --kernel names, where it names one.
void choose_kernel(const BenchOptions& o, RunSettings& settings) {
  if (!o.kernel.empty()) settings.env.push_back("MORVA_KERNEL=" + o.kernel);
}

// A switch of morva by the beginning of an option in capitals.
struct SwitchPrefix {
  const char* prefix;
  bool Conversion::*flag;
};

// The switches that change the output, matched as morva's command line matches them; every
// other option goes to morva untouched and is taken to leave the bytes alone.
constexpr SwitchPrefix conversion_switches[] = {
    {"-K", &Conversion::kludge},       // -k, -kludge
    {"-L", &Conversion::nolf},         // -l
    {"-NOLF", &Conversion::nolf},      // -nolf
    {"-S", &Conversion::nosoft},       // -s
    {"-NOSOFT", &Conversion::nosoft},  // -nosoft
};

// The conversion that the timed morva runs make, on the plain kernel, the reference.
Conversion conversion_of(const BenchOptions& o) {
  Conversion c;
  c.from = o.from;
  c.to = o.to;
  c.kludge = o.kludge;
  c.kernel = RunKernel::plain;
  for (const std::string& arg : o.morva_args) {
    std::string upper(arg.size() + 1, '\0');
    upcase_national(&upper[0], arg.c_str());
    for (const SwitchPrefix& s : conversion_switches)
      if (prefix_match(s.prefix, upper.c_str()) == 0) c.*s.flag = true;
  }
  return c;
}

// `text` with every line set in by six blanks, so that it reads apart from the fault it belongs
// to.
std::string indented(std::string_view text) {
  std::string s;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    s.append("      ").append(text.substr(at, end - at));
    at = end;
  }
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// What the check found; only the first few faults are described.
struct CheckTally {
  std::uint64_t faults = 0;
  std::vector<std::string> described;
  void fault(const std::string& what) {
    if (++faults <= 12) described.push_back(what);
  }
};

// morva's standard output cut at its "Converts from file" lines: for each such line, the lines
// after it up to the next one or to the closing "Execution time" line.
std::map<std::string, std::string> packet_sections(const std::string& out) {
  std::map<std::string, std::string> sections;
  std::string* section = nullptr;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    const std::string_view line = std::string_view(out).substr(at, end - at);
    at = end;
    if (line.starts_with("Converts from file ")) {
      section = &sections[std::string(line.substr(0, line.size() - 1))];
    } else if (line.starts_with("Execution time ")) {
      section = nullptr;
    } else if (section != nullptr) {
      section->append(line);
    }
  }
  return sections;
}

// One checked run of morva: its name, its output folder and what it wrote on standard output.
struct CheckedRun {
  const char* name;
  bool plain;
  std::string out_dir;
  std::string out;
  std::map<std::string, std::string> sections;
};

// Runs morva once, outside any timing, and checks what holds for the run as a whole: the exit
// status, the error stream, the count line and the names in the output folder.
bool run_checked(const BenchOptions& o, const Corpus& corpus, const std::string& banner,
                 CheckedRun& run, CheckTally& tally) {
  if (!fresh_folder(run.out_dir)) return false;
  const std::vector<std::string> args = morva_arguments(o, corpus.dir, run.out_dir);
  RunSettings settings = child_settings("", "", run.plain);
  if (!run.plain) choose_kernel(o, settings);
  const RunResult r = test_support::run_program(o.morva, args, settings);
  const std::string who = std::string(run.name) + ": ";
  if (r.status != 0) tally.fault(who + "ended with status " + std::to_string(r.status));
  if (r.err != banner) {
    const bool after_banner = r.err.starts_with(banner);
    tally.fault(who +
                (after_banner ? "after the banner, the error stream holds:\n"
                              : "the error stream is not the banner:\n") +
                indented(after_banner ? r.err.substr(banner.size()) : r.err));
  }
  const std::string files_line = "\nFiles = " + std::to_string(corpus.names.size()) + "\n";
  if (r.out.find(files_line) == std::string::npos)
    tally.fault(who + "no line \"" + files_line.substr(1, files_line.size() - 2) +
                "\" on standard output");
  std::vector<std::string> written;
  std::error_code error;
  for (fs::directory_iterator it(run.out_dir, error), end; !error && it != end; it.increment(error))
    written.push_back(it->path().filename().string());
  std::sort(written.begin(), written.end());
  if (written != corpus.names)
    tally.fault(who + std::to_string(written.size()) + " files in the output folder for " +
                std::to_string(corpus.names.size()) + " packets");
  run.out = r.out;
  run.sections = packet_sections(run.out);
  return true;
}

// Compares morva's output of one packet, its bytes and its console lines, with the library's.
void check_packet(const Corpus& corpus, const std::string& name,
                  const test_support::MemoryConversion& want, const CheckedRun& run,
                  CheckTally& tally) {
  const std::string who = std::string(run.name) + ": " + name + ": ";
  std::string got;
  if (!read_file(run.out_dir + "/" + name, got)) {
    tally.fault(who + "no output file");
    return;
  }
  const std::string difference = test_support::first_difference(got, want.bytes);
  if (!difference.empty())
    tally.fault(who + "morva's output (got) and the library's (want) " + difference);
  const std::string converts = "Converts from file \"" + corpus.dir + "/" + name + "\" to file \"" +
                               run.out_dir + "/" + name + "\"";
  const auto section = run.sections.find(converts);
  if (section == run.sections.end())
    tally.fault(who + "no line " + converts + " on standard output");
  else if (section->second != want.out)
    tally.fault(who + "the console lines differ:\n    morva:\n" + indented(section->second) +
                "\n    library:\n" + indented(want.out));
}

// Converts the corpus with morva once on each kernel, outside any timing, and compares every
// output packet and its console lines with what convert_packet_stream gives for the same
// conversion; returns false when morva failed or wrote anything else.
bool check_conversion(const BenchOptions& o, const Corpus& corpus) {
  CheckTally tally;
  const RunResult banner = test_support::run_program(o.morva, {}, child_settings("/dev/null", ""));
  if (banner.status != 9)
    tally.fault("morva without arguments ended with status " + std::to_string(banner.status) +
                ", not 9");
  std::vector<CheckedRun> runs = {{"morva", false, o.work + "/check-out", "", {}},
                                  {"morva-plain", true, o.work + "/check-plain-out", "", {}}};
  for (CheckedRun& run : runs)
    if (!run_checked(o, corpus, banner.err, run, tally)) return false;

  const Conversion conversion = conversion_of(o);
  std::uint64_t console_lines = 0;
  for (const std::string& name : corpus.names) {
    std::string in;
    if (!read_file(corpus.dir + "/" + name, in)) {
      tally.fault(name + ": can't read the input");
      continue;
    }
    const test_support::MemoryConversion want =
        test_support::convert_in_memory(std::move(in), conversion);
    if (want.result.outcome != StreamOutcome::converted)
      tally.fault(name + ": the library does not convert it whole");
    if (!want.err.empty()) tally.fault(name + ": the library reports " + want.err);
    console_lines += static_cast<std::uint64_t>(std::count(want.out.begin(), want.out.end(), '\n'));
    for (const CheckedRun& run : runs) check_packet(corpus, name, want, run, tally);
  }
  std::error_code error;
  for (const CheckedRun& run : runs) fs::remove_all(run.out_dir, error);

  const std::string command = quoted(morva_arguments(o, corpus.dir, "OUT"));
  if (tally.faults == 0) {
    std::printf(
        "check: morva %s, on each kernel: status 0, only the banner on stderr, %zu packets"
        " and their %" PRIu64 " console lines as convert_packet_stream gives them\n",
        command.c_str(), corpus.names.size(), console_lines);
    return true;
  }
  std::printf("check FAILED: morva %s\n", command.c_str());
  for (const std::string& f : tally.described) std::printf("  %s\n", f.c_str());
  if (tally.faults > tally.described.size())
    std::printf("  %" PRIu64 " faults in all\n", tally.faults);
  return false;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One timed program and its runs.
struct Program {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string out_dir;  // emptied before each run and after it, outside the timing
  RunSettings settings;
  std::string shown;  // the command line as the table's notes show it
  std::vector<RunResult> runs;
};

// The places of the programs in the table, by which the ratios name them.
constexpr std::size_t morva_index = 0;
constexpr std::size_t plain_index = 1;  // morva with MORVA_PLAIN_KERNEL set
constexpr std::size_t cp_index = 2;
constexpr std::size_t iconv_index = 3;
constexpr std::size_t program_count = 4;

void print_table(const BenchOptions& o, const Corpus& corpus, const std::vector<Program>& programs,
                 const RunResult& floor) {
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S %Z", std::localtime(&now));
  const double mb = static_cast<double>(corpus.bytes) / 1e6;
  std::printf("\n%s%s%zu files, %" PRIu64 " bytes (%.1f MiB); %d rounds; %ld cores; %s\n",
              o.title.c_str(), o.title.empty() ? "" : ": ", corpus.names.size(), corpus.bytes,
              static_cast<double>(corpus.bytes) / (1 << 20), o.rounds,
              sysconf(_SC_NPROCESSORS_ONLN), date);
  std::printf("%-11s %10s %9s %9s %9s %13s %9s %9s\n", "program", "median s", "MB/s", "user s",
              "sys s", "peak RSS MiB", "min s", "max s");
  std::vector<double> medians;
  for (const Program& p : programs) {
    std::vector<double> wall, user, sys, rss;
    for (const RunResult& r : p.runs) {
      wall.push_back(r.wall_seconds);
      user.push_back(r.user_seconds);
      sys.push_back(r.system_seconds);
      rss.push_back(static_cast<double>(r.peak_rss_kib) / 1024.0);
    }
    const double m = median(wall);
    medians.push_back(m);
    std::printf("%-11s %10.4f %9.1f %9.4f %9.4f %13.1f %9.4f %9.4f\n", p.name.c_str(), m, mb / m,
                median(user), median(sys), median(rss), *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()));
  }
  std::printf("morva/cp          %.2f  (morva's median time over cp's)\n",
              medians[morva_index] / medians[cp_index]);
  std::printf("iconv/morva       %.2f  (iconv's median time over morva's)\n",
              medians[iconv_index] / medians[morva_index]);
  std::printf("morva-plain/morva %.2f  (the plain kernel's median time over the chosen one's)\n",
              medians[plain_index] / medians[morva_index]);
  std::printf(
      "MB/s: 10^6 input bytes per second of wall time; user, sys: median CPU seconds; peak RSS:\n"
      "median of ru_maxrss from wait4 (its floor: true started the same way shows %.1f MiB).\n"
      "cp may copy inside the kernel (copy_file_range), with no pass through user space.\n",
      static_cast<double>(floor.peak_rss_kib) / 1024.0);
  if (available_run_kernels().size() == 1)
    std::printf("This processor has no wide kernel: morva runs the plain kernel too.\n");
  for (const Program& p : programs) std::printf("%-11s %s\n", p.name.c_str(), p.shown.c_str());
  // One line a program for scripts: its name, median seconds and median peak RSS in MiB.
  for (const Program& p : programs) {
    std::vector<double> wall, rss;
    for (const RunResult& r : p.runs) {
      wall.push_back(r.wall_seconds);
      rss.push_back(static_cast<double>(r.peak_rss_kib) / 1024.0);
    }
    std::printf("median %s %.6f %.1f\n", p.name.c_str(), median(wall), median(rss));
  }
}

// The four timed programs over `corpus`, iconv over the joined file `joined`.
std::vector<Program> timed_programs(const BenchOptions& o, const Corpus& corpus,
                                    const std::string& joined) {
  std::vector<Program> programs(program_count);
  for (const std::size_t i : {morva_index, plain_index}) {
    Program& p = programs[i];
    const bool plain = i == plain_index;
    p.name = plain ? "morva-plain" : "morva";
    p.program = o.morva;
    p.out_dir = o.work + (plain ? "/morva-plain-out" : "/morva-out");
    p.args = morva_arguments(o, corpus.dir, p.out_dir);
    p.settings = child_settings("/dev/null", "/dev/null", plain);
    if (!plain) choose_kernel(o, p.settings);
    p.shown = (plain ? std::string(plain_kernel_variable) + "=1 " : std::string()) +
              quoted({o.morva}) + " " + quoted(p.args);
  }
  // cp runs in the corpus folder and gets the bare names, so that a long list still fits.
  Program& cp = programs[cp_index];
  cp.name = "cp";
  cp.program = "cp";
  cp.out_dir = o.work + "/cp-out";
  cp.args = {"-t", cp.out_dir, "--"};
  for (const std::string& name : corpus.names) cp.args.push_back(name);
  cp.settings = child_settings("/dev/null", "/dev/null");
  cp.settings.cwd = corpus.dir;
  cp.shown = "(in " + corpus.dir + ") cp " +
             quoted(std::vector<std::string>(cp.args.begin(), cp.args.begin() + 3)) + " " +
             std::to_string(corpus.names.size()) + " names";
  Program& iconv = programs[iconv_index];
  iconv.name = "iconv";
  iconv.program = "iconv";
  iconv.out_dir = o.work + "/iconv-out";
  // -c: the packet and message headers hold bytes that the target may lack (Latin-1 has no 0xC9
  // or 0xFE of code page 437), at which iconv would stop otherwise.
  iconv.args = {"-c", "-f", o.iconv_from, "-t", o.iconv_to, joined};
  iconv.settings = child_settings(iconv.out_dir + "/joined.bin", "/dev/null");
  iconv.shown = "iconv " + quoted(iconv.args) + " > " + iconv.settings.stdout_path;
  for (const Variant& v : o.variants) {
    Program& p = programs.emplace_back();
    p.name = v.label;
    p.program = o.morva;
    p.out_dir = o.work + "/" + v.label + "-out";
    p.args = {(v.corpus.empty() ? corpus.dir : v.corpus) + "/" + o.glob, p.out_dir,
              std::to_string(v.from), std::to_string(v.to)};
    if (o.kludge) p.args.push_back("-k");
    p.args.insert(p.args.end(), v.args.begin(), v.args.end());
    p.settings = child_settings("/dev/null", "/dev/null");
    choose_kernel(o, p.settings);
    p.shown = quoted({o.morva}) + " " + quoted(p.args);
  }
  for (const IconvVariant& v : o.iconv_variants) {
    Program& p = programs.emplace_back();
    p.name = v.label;
    p.program = "iconv";
    p.out_dir = o.work + "/" + v.label + "-out";
    p.args = {"-c", "-f", v.from, "-t", v.to, joined};
    p.settings = child_settings(p.out_dir + "/joined.bin", "/dev/null");
    p.shown = "iconv " + quoted(p.args) + " > " + p.settings.stdout_path;
  }
  for (const Floor& f : o.floors) {
    Program& p = programs.emplace_back();
    p.name = f.label;
    p.program = o.floor;
    p.out_dir = o.work + "/" + f.label + "-out";
    p.args = {f.mode, corpus.dir, p.out_dir, f.threads};
    p.settings = child_settings("/dev/null", "/dev/null");
    p.shown = quoted({o.floor}) + " " + quoted(p.args);
  }
  return programs;
}

// Whether `program` is found where the runner looks for it; says so where it is not.
bool can_run(const std::string& program) {
  const std::string path = test_support::find_program(program);
  if (!path.empty() && access(path.c_str(), X_OK) == 0) return true;
  std::fprintf(stderr, "bench: can't run %s: no such program%s\n", program.c_str(),
               program.find('/') == std::string::npos ? " in PATH" : "");
  return false;
}

int run_benchmark(const BenchOptions& o, const Corpus& corpus) {
  for (const char* program : {o.morva.c_str(), "cp", "iconv", "true"})
    if (!can_run(program)) return 1;
  if (!o.floors.empty() && !can_run(o.floor)) return 1;
  if (o.check && !check_conversion(o, corpus)) return 1;

  const std::string joined = o.work + "/joined.bin";
  std::FILE* out = std::fopen(joined.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "bench: can't create %s: %s\n", joined.c_str(), std::strerror(errno));
    return 1;
  }
  const bool joined_ok = read_corpus(corpus, out);
  if (std::fclose(out) != 0 || !joined_ok) return 1;
  sync();
  // Once more, so that the whole corpus and the joined file are in the page cache.
  const Corpus joined_only{o.work, {"joined.bin"}, 0};
  if (!read_corpus(corpus, nullptr) || !read_corpus(joined_only, nullptr)) return 1;

  std::vector<Program> programs = timed_programs(o, corpus, joined);
  const RunResult floor =
      test_support::run_program("true", {}, child_settings("/dev/null", "/dev/null"));
  bool failed = false;
  std::error_code error;
  for (int round = 0; round < o.rounds; ++round) {
    // Each round starts with another program, so that none always follows the same one.
    for (std::size_t k = 0; k < programs.size(); ++k) {
      Program& p = programs[(static_cast<std::size_t>(round) + k) % programs.size()];
      if (!fresh_folder(p.out_dir)) return 1;
      const RunResult r = test_support::run_program(p.program, p.args, p.settings);
      if (r.status != 0) {
        std::printf("%s ended with status %d in round %d\n", p.name.c_str(), r.status, round + 1);
        failed = true;
      }
      p.runs.push_back(r);
      // Only one output at a time takes room on the disk.
      fs::remove_all(p.out_dir, error);
    }
  }
  fs::remove(joined, error);
  sync();
  print_table(o, corpus, programs, floor);
  return failed ? 1 : 0;
}

// The total instruction count from a callgrind output file, or 0 when it has none.
std::uint64_t callgrind_total(const std::string& path) {
  std::string text;
  if (!read_file(path, text)) return 0;
  for (const char* key : {"\nsummary: ", "\ntotals: "}) {
    const std::size_t at = text.find(key);
    if (at != std::string::npos)
      return std::strtoull(text.c_str() + at + std::strlen(key), nullptr, 10);
  }
  return 0;
}

// Runs morva under callgrind over `input_dir`; returns its instruction count, or 0.
std::uint64_t count_instructions(const BenchOptions& o, const std::string& input_dir,
                                 const std::string& out_dir, const std::string& callgrind_out) {
  if (!fresh_folder(out_dir)) return 0;
  std::vector<std::string> args = {"--tool=callgrind", "--callgrind-out-file=" + callgrind_out,
                                   o.morva};
  const std::vector<std::string> morva_args = morva_arguments(o, input_dir, out_dir);
  args.insert(args.end(), morva_args.begin(), morva_args.end());
  const std::string log = out_dir + ".valgrind.txt";
  RunSettings settings = child_settings("/dev/null", log);
  choose_kernel(o, settings);
  const RunResult r = test_support::run_program("valgrind", args, settings);
  std::error_code error;
  if (r.status != 0) {
    std::printf("valgrind %s ended with status %d; its messages are in %s\n", quoted(args).c_str(),
                r.status, log.c_str());
    return 0;
  }
  fs::remove(log, error);
  fs::remove_all(out_dir, error);
  const std::uint64_t total = callgrind_total(callgrind_out);
  if (total == 0) std::printf("no instruction total in %s\n", callgrind_out.c_str());
  return total;
}

int run_instructions(const BenchOptions& o, const Corpus& corpus) {
  if (!can_run(o.morva) || !can_run("valgrind")) return 1;
  // The fixed cost: start-up, the settings and an empty listing, measured on an empty folder.
  const std::string empty = o.work + "/empty";
  if (!fresh_folder(empty)) return 1;
  const std::uint64_t fixed =
      count_instructions(o, empty, o.work + "/callgrind-out", o.work + "/callgrind.empty");
  const std::uint64_t total =
      count_instructions(o, corpus.dir, o.work + "/callgrind-out", o.work + "/callgrind.out");
  std::error_code error;
  fs::remove_all(empty, error);
  fs::remove(o.work + "/callgrind.empty", error);
  if (fixed == 0 || total == 0) return 1;
  const double bytes = static_cast<double>(corpus.bytes);
  std::printf("\ninstructions: %s%s%zu files, %" PRIu64
              " bytes (%.1f MiB); morva %s\n"
              "  total %" PRIu64
              " Ir: %.2f Ir per input byte\n"
              "  of which start-up and an empty run %" PRIu64
              " Ir; without them %.2f Ir per input byte\n"
              "  per-function counts: callgrind_annotate %s/callgrind.out\n",
              o.title.c_str(), o.title.empty() ? "" : ": ", corpus.names.size(), corpus.bytes,
              bytes / (1 << 20), quoted(morva_arguments(o, corpus.dir, "OUT")).c_str(), total,
              static_cast<double>(total) / bytes, fixed, static_cast<double>(total - fixed) / bytes,
              o.work.c_str());
  return 0;
}

// Runs morva as a filter over the packet at `packet` and prints its time and peak memory.
int run_filter(const BenchOptions& o, const std::string& packet) {
  if (!can_run(o.morva)) return 1;
  std::vector<std::string> args = {"-", "-", std::to_string(o.from), std::to_string(o.to)};
  if (o.kludge) args.push_back("-k");
  args.insert(args.end(), o.morva_args.begin(), o.morva_args.end());
  RunSettings settings = child_settings("/dev/null", "/dev/null");
  choose_kernel(o, settings);
  settings.stdin_path = packet;
  const RunResult r = test_support::run_program(o.morva, args, settings);
  std::printf("filter: morva %s < %s: status %d, %.3f s, peak RSS %.1f MiB\n", quoted(args).c_str(),
              packet.c_str(), r.status, r.wall_seconds,
              static_cast<double>(r.peak_rss_kib) / 1024.0);
  std::printf("median filter %.6f %.1f\n", r.wall_seconds,
              static_cast<double>(r.peak_rss_kib) / 1024.0);
  return r.status == 0 ? 0 : 1;
}

int usage() {
  std::fprintf(
      stderr,
      "usage: bench CORPUS WORK [--morva PATH] [--rounds N] [--title TEXT] [--no-check]\n"
      "             [--sets \"FROM TO\"] [--no-kludge] [--morva-arg ARG]... [--iconv FROM:TO]\n"
      "       bench --instructions CORPUS WORK [--morva PATH] [--title TEXT] [--kernel NAME]\n"
      "             [--sets \"FROM TO\"] [--no-kludge] [--morva-arg ARG]...\n"
      "       bench --filter PACKET [--morva PATH] [--sets \"FROM TO\"] [--no-kludge]\n"
      "  CORPUS: a folder of *.pkt files; WORK: a scratch folder on the same disk\n"
      "  --sets: morva's from and to set numbers (default \"1 2\")\n"
      "  --no-kludge: run morva without -k\n"
      "  --morva-arg: one more option for every run of morva, such as -s (repeatable)\n"
      "  --iconv: the codes iconv converts from and to (default CP437:ISO-8859-1)\n"
      "  --variant LABEL=FROM,TO[,ARG...]: one more run of morva, timed beside the first\n"
      "  --variant-input LABEL=DIR: the corpus of that run (default CORPUS)\n"
      "  --iconv-variant LABEL=FROM:TO: one more run of iconv\n"
      "  --floor LABEL=MODE,THREADS: a floor of the work (small, large, bundle), timed beside\n"
      "  --glob PATTERN: the files of CORPUS that morva converts (default *.pkt)\n");
  return 2;
}

// Reads a whole decimal number from `text` into `value`; false where `text` is not one.
bool read_number(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// Reads "FROM TO", two set numbers apart, into `o`; false where they are not sets morva takes.
bool read_sets(const std::string& text, BenchOptions& o) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t gap = text.find(' ', first);
  const std::size_t second = text.find_first_not_of(' ', gap);
  const std::size_t last = text.find(' ', second);
  if (first == std::string::npos || second == std::string::npos ||
      text.find_first_not_of(' ', last) != std::string::npos)
    return false;
  long from = 0, to = 0;
  if (!read_number(text.substr(first, gap - first), from) ||
      !read_number(text.substr(second, last - second), to))
    return false;
  if (from < 0 || from >= charset_count || to < charset_ascii_forms || to >= charset_count)
    return false;
  o.from = static_cast<CharsetId>(from);
  o.to = static_cast<CharsetId>(to);
  return true;
}

// Reads "FROM:TO", two iconv codes, into `o`.
bool read_iconv_codes(const std::string& text, BenchOptions& o) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  o.iconv_from = text.substr(0, colon);
  o.iconv_to = text.substr(colon + 1);
  return true;
}

// Splits "LABEL=REST" at its first "="; false where there is none or the label is empty or holds
// a blank or a slash.
bool split_label(const std::string& text, std::string& label, std::string& rest) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  label = text.substr(0, equals);
  rest = text.substr(equals + 1);
  return label.find_first_of(" /") == std::string::npos;
}

// Reads "LABEL=FROM,TO[,ARG...]" into a variant.
bool read_variant(const std::string& text, Variant& v) {
  std::string rest;
  if (!split_label(text, v.label, rest)) return false;
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t comma = rest.find(',', at);
    fields.push_back(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  long from = 0, to = 0;
  if (fields.size() < 2 || !read_number(fields[0], from) || !read_number(fields[1], to) ||
      from < 0 || from >= charset_count || to < charset_ascii_forms || to >= charset_count)
    return false;
  v.from = static_cast<CharsetId>(from);
  v.to = static_cast<CharsetId>(to);
  v.args.assign(fields.begin() + 2, fields.end());
  return true;
}

// Whether morva takes `arg` for an option: it begins with a minus and is no negative number.
bool is_morva_option(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '-' &&
         arg.find_first_not_of("0123456789", 1) != std::string::npos;
}

int bench_main(int argc, char** argv) {
  // A fixed threshold keeps every large buffer in a mapping of its own, returned when freed:
  // a forked child starts with its parent's pages, and they count towards its peak RSS.
  mallopt(M_MMAP_THRESHOLD, 1 << 17);
  BenchOptions o;
  std::vector<std::string> positional;
  std::error_code error;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--morva" && has_value) {
      o.morva = argv[++i];
    } else if (arg == "--rounds" && has_value) {
      o.rounds = std::atoi(argv[++i]);
      if (o.rounds < 1) return usage();
    } else if (arg == "--title" && has_value) {
      o.title = argv[++i];
    } else if (arg == "--sets" && has_value) {
      if (!read_sets(argv[++i], o)) {
        std::fprintf(stderr, "bench: --sets takes two set numbers, such as \"1 2\"\n");
        return 2;
      }
    } else if (arg == "--iconv" && has_value) {
      if (!read_iconv_codes(argv[++i], o)) {
        std::fprintf(stderr, "bench: --iconv takes two codes, such as CP437:ISO-8859-1\n");
        return 2;
      }
    } else if (arg == "--morva-arg" && has_value) {
      const std::string value = argv[++i];
      if (!is_morva_option(value)) {
        std::fprintf(stderr,
                     "bench: --morva-arg %s: morva would read it as a path or a set number\n",
                     value.c_str());
        return 2;
      }
      o.morva_args.push_back(value);
    } else if (arg == "--variant" && has_value) {
      Variant v;
      if (!read_variant(argv[++i], v)) {
        std::fprintf(stderr,
                     "bench: --variant takes LABEL=FROM,TO[,ARG...], such as 1to11=1,11,-j1\n");
        return 2;
      }
      o.variants.push_back(v);
    } else if (arg == "--variant-input" && has_value) {
      std::string label, dir;
      if (!split_label(argv[++i], label, dir)) return usage();
      bool found = false;
      for (Variant& v : o.variants)
        if (v.label == label) {
          v.corpus = fs::absolute(dir, error).lexically_normal().string();
          found = true;
        }
      if (!found) {
        std::fprintf(stderr, "bench: --variant-input %s: no --variant of that label before it\n",
                     label.c_str());
        return 2;
      }
    } else if (arg == "--iconv-variant" && has_value) {
      IconvVariant v;
      std::string codes;
      BenchOptions parsed;
      if (!split_label(argv[++i], v.label, codes) || !read_iconv_codes(codes, parsed))
        return usage();
      v.from = parsed.iconv_from;
      v.to = parsed.iconv_to;
      o.iconv_variants.push_back(v);
    } else if (arg == "--floor" && has_value) {
      Floor f;
      std::string rest;
      if (!split_label(argv[++i], f.label, rest)) return usage();
      const std::size_t comma = rest.find(',');
      if (comma == std::string::npos) return usage();
      f.mode = rest.substr(0, comma);
      f.threads = rest.substr(comma + 1);
      o.floors.push_back(f);
    } else if (arg == "--kernel" && has_value) {
      o.kernel = argv[++i];
    } else if (arg == "--filter") {
      o.filter = true;
    } else if (arg == "--glob" && has_value) {
      o.glob = argv[++i];
    } else if (arg == "--no-kludge") {
      o.kludge = false;
    } else if (arg == "--no-check") {
      o.check = false;
    } else if (arg == "--instructions") {
      o.instructions = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (o.morva.find('/') != std::string::npos) o.morva = fs::absolute(o.morva, error).string();
  if (o.filter) return positional.size() == 1 ? run_filter(o, positional[0]) : usage();
  if (positional.size() != 2) return usage();
  o.corpus = fs::absolute(positional[0], error).lexically_normal().string();
  o.work = fs::absolute(positional[1], error).lexically_normal().string();
  while (o.corpus.size() > 1 && o.corpus.back() == '/') o.corpus.pop_back();
  while (o.work.size() > 1 && o.work.back() == '/') o.work.pop_back();
  fs::create_directories(o.work, error);
  if (error) {
    std::fprintf(stderr, "bench: can't create %s: %s\n", o.work.c_str(), error.message().c_str());
    return 1;
  }
  Corpus corpus;
  if (!list_corpus(o.corpus, o.glob, corpus)) return 1;
  std::fflush(stdout);
  return o.instructions ? run_instructions(o, corpus) : run_benchmark(o, corpus);
}

}  // namespace
}  // namespace morva

int main(int argc, char** argv) {
  return morva::bench_main(argc, argv);
}
