// Times morva against copying and against iconv on one folder of packets:
//   bench CORPUS WORK [--morva PATH] [--rounds N] [--title TEXT] [--no-check]
//   bench --instructions CORPUS WORK [--morva PATH]
// WORK is a scratch folder that the benchmark fills and empties again; it should be on the
// same file system as CORPUS. The first form checks one conversion of the corpus, then runs
// morva, cp and iconv in turn for N rounds and prints the median of each; the second counts
// morva's instructions under callgrind and prints them per input byte.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/cp437_letters.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t copy_block = 1 << 20;

struct Corpus {
  std::string dir;
  std::vector<std::string> names;  // the *.pkt files, sorted
  std::uint64_t bytes = 0;
};

bool list_corpus(const std::string& dir, Corpus& corpus) {
  corpus.dir = dir;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pkt") != 0) continue;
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
    std::fprintf(stderr, "bench: no *.pkt files in %s\n", dir.c_str());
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

bool read_file(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  char block[1 << 16];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, in)) != 0) bytes.append(block, got);
  const bool ok = !std::ferror(in);
  std::fclose(in);
  return ok;
}

// An empty folder at `path`, whatever was there; everything is on the disk afterwards, so that
// no write-back of an earlier round runs into the next timed one.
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

struct ChildResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the child
  double seconds = 0;
  double user_seconds = 0;
  double system_seconds = 0;
  double peak_rss_mib = 0;
};

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs `args` with its input from /dev/null and its two streams to the given files, in
// `cwd` when that is not empty; the wall time runs from just before the fork to the reaping.
ChildResult run_child(const std::vector<std::string>& args, const std::string& out_path,
                      const std::string& err_path, const std::string& cwd = std::string()) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ChildResult result;
  timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) {
    std::fprintf(stderr, "bench: can't fork: %s\n", std::strerror(errno));
    return result;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  clock_gettime(CLOCK_MONOTONIC, &stop);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.seconds = static_cast<double>(stop.tv_sec - start.tv_sec) +
                   static_cast<double>(stop.tv_nsec - start.tv_nsec) / 1e9;
  result.user_seconds = seconds_of(usage.ru_utime);
  result.system_seconds = seconds_of(usage.ru_stime);
  result.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  return result;
}

std::string quoted(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) {
    if (!s.empty()) s += ' ';
    s += a.find_first_of(" *?'") == std::string::npos ? a : "'" + a + "'";
  }
  return s;
}

constexpr unsigned char ctrl_a = 0x01;
constexpr std::size_t packet_header_size = 58;
constexpr std::size_t message_header_size = 14;

struct Latin1Map {
  unsigned char bytes[256];
  bool known[256];  // false: a byte that the corpus should not hold in a text
};

constexpr Latin1Map make_latin1_map() {
  Latin1Map m{};
  for (int b = 0; b < 0x80; ++b) {
    m.bytes[b] = static_cast<unsigned char>(b);
    m.known[b] = true;
  }
  for (const Cp437Letter& l : cp437_letters) {
    m.bytes[l.cp437] = l.latin1;
    m.known[l.cp437] = true;
  }
  return m;
}

constexpr Latin1Map latin1_map = make_latin1_map();

struct Message {
  std::string_view header;
  std::string_view strings[5];  // date and time, to, from, subject, text; each without its 0
};

// Splits a packet into its messages; `end_zeros` is the count of 0 bytes after the last
// message (2 as other software writes packets, 3 as morva does).
bool parse_packet(std::string_view bytes, std::size_t end_zeros, std::vector<Message>& messages,
                  std::string& why) {
  messages.clear();
  if (bytes.size() < packet_header_size) {
    why = "shorter than a packet header";
    return false;
  }
  std::size_t at = packet_header_size;
  for (;;) {
    if (bytes.size() - at < 2) {
      why = "no packet end";
      return false;
    }
    const unsigned type =
        static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (type == 0) break;
    if (type != 2 || bytes.size() - at < message_header_size) {
      why = "a message of type " + std::to_string(type) + " at offset " + std::to_string(at);
      return false;
    }
    Message m;
    m.header = bytes.substr(at, message_header_size);
    at += message_header_size;
    for (std::string_view& s : m.strings) {
      const std::size_t zero = bytes.find('\0', at);
      if (zero == std::string_view::npos) {
        why = "a message cut short at offset " + std::to_string(at);
        return false;
      }
      s = bytes.substr(at, zero - at);
      at = zero + 1;
    }
    messages.push_back(m);
  }
  if (bytes.size() - at != end_zeros || bytes.find_first_not_of('\0', at) != std::string::npos) {
    why = "an end of " + std::to_string(bytes.size() - at) + " bytes, not " +
          std::to_string(end_zeros) + " zeros";
    return false;
  }
  return true;
}

// The subject or a text line as morva should write it in Latin-1; false when the corpus holds
// a byte that the check does not know.
bool to_latin1(std::string_view in, std::string& out) {
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (!latin1_map.known[b]) return false;
    out += static_cast<char>(latin1_map.bytes[b]);
  }
  return true;
}

// "\001": an octal escape ends after three digits, so the letters after it stay letters.
constexpr std::string_view old_set_kludge = "\001CHRS: IBMPC 2\r";
constexpr std::string_view new_set_kludge = "\001CHRS: LATIN-1 2\r";
constexpr std::string_view tag_line_start = "\001TQ: ";

// The text as morva should write it with -k, apart from the tag line, which `tag_at` marks:
// old set kludges removed, the new one after the area line of echomail or first, kludge lines
// as they are and the other lines translated.
bool expected_text(std::string_view in, std::string& out, std::size_t& tag_at,
                   std::size_t& old_kludges) {
  out.clear();
  std::size_t at = 0;
  if (in.substr(0, 5) == "AREA:") {
    const std::size_t line_end = in.find('\r');
    if (line_end == std::string_view::npos) return false;
    if (!to_latin1(in.substr(0, line_end + 1), out)) return false;
    at = line_end + 1;
  }
  out += new_set_kludge;
  tag_at = out.size();
  while (at < in.size()) {
    std::size_t line_end = in.find('\r', at);
    line_end = line_end == std::string_view::npos ? in.size() : line_end + 1;
    const std::string_view line = in.substr(at, line_end - at);
    at = line_end;
    if (line == old_set_kludge) {
      ++old_kludges;
    } else if (static_cast<unsigned char>(line[0]) == ctrl_a) {
      out += line;
    } else if (!to_latin1(line, out)) {
      return false;
    }
  }
  return true;
}

std::string hex_around(std::string_view s, std::size_t at) {
  std::string h;
  const std::size_t from = at < 8 ? 0 : at - 8;
  for (std::size_t i = from; i < s.size() && i < at + 8; ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte,
                  i == at     ? "[%02x]"
                  : i == from ? "%02x"
                              : " %02x",
                  static_cast<unsigned char>(s[i]));
    h += byte;
  }
  return h;
}

// `s` with every byte outside printable ASCII as \xNN.
std::string escaped(std::string_view s) {
  std::string e;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      e += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      e += hex;
    }
  }
  return e;
}

// What the check found; only the first few faults are described.
struct CheckTally {
  std::uint64_t packets = 0, messages = 0, old_kludges = 0, faults = 0;
  std::vector<std::string> described;
  void fault(const std::string& what) {
    if (++faults <= 10) described.push_back(what);
  }
};

constexpr const char* string_names[] = {"date", "to", "from", "subject", "text"};

// Compares one converted packet with its input, message by message.
void check_packet(const std::string& name, const std::string& in_bytes,
                  const std::string& out_bytes, CheckTally& tally) {
  std::vector<Message> in, out;
  std::string why;
  if (!parse_packet(in_bytes, 2, in, why)) {
    tally.fault(name + ": the input is not a packet the check can read: " + why);
    return;
  }
  if (!parse_packet(out_bytes, 3, out, why)) {
    tally.fault(name + ": the output is no well-formed packet: " + why);
    return;
  }
  ++tally.packets;
  if (in_bytes.compare(0, packet_header_size, out_bytes, 0, packet_header_size) != 0)
    tally.fault(name + ": the packet header changed");
  if (in.size() != out.size()) {
    tally.fault(name + ": " + std::to_string(in.size()) + " messages in, " +
                std::to_string(out.size()) + " out");
    return;
  }
  std::string want;
  for (std::size_t i = 0; i < in.size(); ++i) {
    ++tally.messages;
    const std::string where = name + " message " + std::to_string(i + 1) + ": ";
    if (in[i].header != out[i].header) tally.fault(where + "the message header changed");
    for (int s = 0; s < 3; ++s)
      if (in[i].strings[s] != out[i].strings[s])
        tally.fault(where + "the " + string_names[s] + " field changed");
    want.clear();
    if (!to_latin1(in[i].strings[3], want)) {
      tally.fault(where + "a subject byte the check does not know");
    } else if (want != out[i].strings[3]) {
      tally.fault(where + "subject \"" + escaped(out[i].strings[3]) + "\", want \"" +
                  escaped(want) + "\"");
    }
    std::size_t tag_at = 0;
    if (!expected_text(in[i].strings[4], want, tag_at, tally.old_kludges)) {
      tally.fault(where + "a text byte the check does not know");
      continue;
    }
    // The tag line carries morva's version: any line of its kind is taken.
    const std::string_view got = out[i].strings[4];
    const std::size_t tag_end = got.find('\r', tag_at);
    if (got.compare(0, tag_at, want, 0, tag_at) != 0 ||
        got.compare(tag_at, tag_line_start.size(), tag_line_start) != 0 ||
        tag_end == std::string_view::npos) {
      std::size_t at = 0;
      while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
      tally.fault(where + "no set kludge and tag line where due; text bytes around offset " +
                  std::to_string(at) + ": " + hex_around(got, at));
      continue;
    }
    const std::string_view rest = got.substr(tag_end + 1);
    const std::string_view want_rest = std::string_view(want).substr(tag_at);
    if (rest != want_rest) {
      std::size_t at = 0;
      while (at < rest.size() && at < want_rest.size() && rest[at] == want_rest[at]) ++at;
      const std::size_t offset = tag_end + 1 + at;
      tally.fault(where + "text differs at offset " + std::to_string(offset) + ": got " +
                  hex_around(got, offset) + ", want " + hex_around(want_rest, at));
    }
  }
}

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The kinds of line that a run without faults writes on standard output.
constexpr std::string_view normal_lines[] = {
    "Replacing character set kludge",
    "Leaving LF:s unchanged",
    "Leaving SoftCR:s unchanged",
    "Translation from character set 1 to character set 2",
    "Input files in  : ",
    "Output files in : ",
    "Files = ",
    "Converts from file ",
    "PKT-file created at node : ",
    "Old CHRS: IBMPC 2",
    "Execution time ",
};

// Converts the corpus once, outside any timing, and checks the exit status, both streams and
// every output packet; returns false when morva failed or wrote anything wrong.
bool check_conversion(const std::string& morva, const Corpus& corpus, const std::string& work) {
  const std::string out_dir = work + "/check-out";
  if (!fresh_folder(out_dir)) return false;
  const ChildResult banner =
      run_child({morva}, work + "/banner.out", work + "/banner.err");  // the banner alone
  const std::vector<std::string> args = {morva, corpus.dir + "/*.pkt", out_dir, "1", "2", "-k"};
  const ChildResult run = run_child(args, work + "/check.out", work + "/check.err");
  std::string banner_text, out_text, err_text;
  read_file(work + "/banner.err", banner_text);
  read_file(work + "/check.out", out_text);
  read_file(work + "/check.err", err_text);

  std::vector<std::string> faults;
  if (banner.status != 9)
    faults.push_back("morva without arguments ended with status " + std::to_string(banner.status) +
                     ", not 9");
  if (run.status != 0) faults.push_back("ended with status " + std::to_string(run.status));
  if (err_text != banner_text)
    faults.push_back("the error stream holds more than the banner:\n" + err_text);

  std::uint64_t converts = 0, old_chrs = 0, others = 0;
  std::size_t at = 0;
  while (at < out_text.size()) {
    std::size_t end = out_text.find('\n', at);
    if (end == std::string::npos) end = out_text.size();
    const std::string line = out_text.substr(at, end - at);
    at = end + 1;
    if (starts_with(line, "Converts from file ")) ++converts;
    if (line == "Old CHRS: IBMPC 2") ++old_chrs;
    if (starts_with(line, "Files = ") && line != "Files = " + std::to_string(corpus.names.size()))
      faults.push_back("standard output says \"" + line + "\" for " +
                       std::to_string(corpus.names.size()) + " files");
    bool normal = false;
    for (std::string_view kind : normal_lines) normal = normal || starts_with(line, kind);
    if (!normal && ++others <= 10) faults.push_back("standard output: \"" + line + "\"");
  }
  if (others > 10)
    faults.push_back(std::to_string(others) + " unexpected lines on standard output in all");
  if (converts != corpus.names.size())
    faults.push_back(std::to_string(converts) + " \"Converts from file\" lines for " +
                     std::to_string(corpus.names.size()) + " files");

  CheckTally tally;
  std::string in_bytes, out_bytes;
  for (const std::string& name : corpus.names) {
    if (!read_file(corpus.dir + "/" + name, in_bytes)) {
      tally.fault(name + ": can't read the input");
      continue;
    }
    if (!read_file(out_dir + "/" + name, out_bytes)) {
      tally.fault(name + ": no output file");
      continue;
    }
    check_packet(name, in_bytes, out_bytes, tally);
  }
  for (const std::string& f : tally.described) faults.push_back(f);
  if (tally.faults > tally.described.size())
    faults.push_back(std::to_string(tally.faults) + " faults in the packets in all");
  if (tally.faults == 0 && old_chrs != tally.old_kludges)
    faults.push_back(std::to_string(old_chrs) + " \"Old CHRS: IBMPC 2\" lines for " +
                     std::to_string(tally.old_kludges) + " such kludges in the corpus");

  std::error_code error;
  for (const char* f : {"/banner.out", "/banner.err", "/check.out", "/check.err"})
    fs::remove(work + f, error);
  fs::remove_all(out_dir, error);
  if (faults.empty()) {
    std::printf("check: %s: status 0, only the banner on stderr, %" PRIu64 " packets and %" PRIu64
                " messages converted as expected\n",
                quoted(args).c_str(), tally.packets, tally.messages);
    return true;
  }
  std::printf("check FAILED: %s\n", quoted(args).c_str());
  for (const std::string& f : faults) std::printf("  %s\n", f.c_str());
  return false;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Program {
  const char* name;
  std::vector<std::string> args;
  std::string out_dir;  // emptied before each run, outside the timing
  std::string stdout_path;
  std::string cwd;
  std::vector<ChildResult> runs;
};

struct BenchOptions {
  std::string morva = MORVA_EXE;
  std::string corpus;
  std::string work;
  std::string title;
  int rounds = 5;
  bool check = true;
  bool instructions = false;
};

void print_table(const BenchOptions& o, const Corpus& corpus, const std::vector<Program>& programs,
                 const ChildResult& floor) {
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S %Z", std::localtime(&now));
  const double mb = static_cast<double>(corpus.bytes) / 1e6;
  std::printf("\n%s%s%zu files, %" PRIu64 " bytes (%.1f MiB); %d rounds; %ld cores; %s\n",
              o.title.c_str(), o.title.empty() ? "" : ": ", corpus.names.size(), corpus.bytes,
              static_cast<double>(corpus.bytes) / (1 << 20), o.rounds,
              sysconf(_SC_NPROCESSORS_ONLN), date);
  std::printf("%-7s %10s %9s %9s %9s %13s %9s %9s\n", "program", "median s", "MB/s", "user s",
              "sys s", "peak RSS MiB", "min s", "max s");
  std::vector<double> medians;
  for (const Program& p : programs) {
    std::vector<double> wall, user, sys, rss;
    for (const ChildResult& r : p.runs) {
      wall.push_back(r.seconds);
      user.push_back(r.user_seconds);
      sys.push_back(r.system_seconds);
      rss.push_back(r.peak_rss_mib);
    }
    const double m = median(wall);
    medians.push_back(m);
    std::printf("%-7s %10.4f %9.1f %9.4f %9.4f %13.1f %9.4f %9.4f\n", p.name, m, mb / m,
                median(user), median(sys), median(rss), *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()));
  }
  std::printf("morva/cp    %.2f  (morva's median time over cp's)\n", medians[0] / medians[1]);
  std::printf("iconv/morva %.2f  (iconv's median time over morva's)\n", medians[2] / medians[0]);
  std::printf(
      "MB/s: 10^6 input bytes per second of wall time; user, sys: median CPU seconds; peak RSS:\n"
      "median of ru_maxrss from wait4 (its floor: /bin/true started the same way shows %.1f MiB).\n"
      "cp may copy inside the kernel (copy_file_range), with no pass through user space.\n",
      floor.peak_rss_mib);
  for (const Program& p : programs) {
    if (p.cwd.empty())
      std::printf("%-7s %s\n", p.name, quoted(p.args).c_str());
    else  // the bare names of the corpus files, which are too many to show
      std::printf("%-7s (in %s) %s %zu names\n", p.name, p.cwd.c_str(),
                  quoted(std::vector<std::string>(p.args.begin(), p.args.begin() + 4)).c_str(),
                  p.args.size() - 4);
  }
}

int run_benchmark(const BenchOptions& o, const Corpus& corpus) {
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
  Corpus joined_only{o.work, {"joined.bin"}, 0};
  if (!read_corpus(corpus, nullptr) || !read_corpus(joined_only, nullptr)) return 1;

  if (o.check && !check_conversion(o.morva, corpus, o.work)) return 1;

  std::vector<Program> programs(3);
  programs[0].name = "morva";
  programs[0].out_dir = o.work + "/morva-out";
  programs[0].args = {o.morva, corpus.dir + "/*.pkt", programs[0].out_dir, "1", "2", "-k"};
  programs[0].stdout_path = "/dev/null";
  // cp runs in the corpus folder and gets the bare names, so that a long list still fits.
  programs[1].name = "cp";
  programs[1].out_dir = o.work + "/cp-out";
  programs[1].args = {"cp", "-t", programs[1].out_dir, "--"};
  for (const std::string& name : corpus.names) programs[1].args.push_back(name);
  programs[1].stdout_path = "/dev/null";
  programs[1].cwd = corpus.dir;
  programs[2].name = "iconv";
  programs[2].out_dir = o.work + "/iconv-out";
  // -c: the packet and message headers hold bytes such as 0xC9 and 0xFE that Latin-1 lacks,
  // at which iconv would stop otherwise.
  programs[2].args = {"iconv", "-c", "-f", "CP437", "-t", "ISO-8859-1", joined};
  programs[2].stdout_path = programs[2].out_dir + "/joined.bin";

  const ChildResult floor = run_child({"true"}, "/dev/null", "/dev/null");
  bool failed = false;
  for (int round = 0; round < o.rounds; ++round) {
    // Each round starts with another program, so that none always follows the same one.
    for (std::size_t k = 0; k < programs.size(); ++k) {
      Program& p = programs[(static_cast<std::size_t>(round) + k) % programs.size()];
      if (!fresh_folder(p.out_dir)) return 1;
      const ChildResult r = run_child(p.args, p.stdout_path, "/dev/null", p.cwd);
      if (r.status != 0) {
        std::printf("%s ended with status %d in round %d\n", p.name, r.status, round + 1);
        failed = true;
      }
      p.runs.push_back(r);
    }
  }
  for (const Program& p : programs) fresh_folder(p.out_dir);
  std::error_code error;
  for (const Program& p : programs) fs::remove_all(p.out_dir, error);
  fs::remove(joined, error);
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
std::uint64_t count_instructions(const std::string& morva, const std::string& input_dir,
                                 const std::string& out_dir, const std::string& callgrind_out) {
  if (!fresh_folder(out_dir)) return 0;
  const std::vector<std::string> args = {"valgrind",
                                         "--tool=callgrind",
                                         "--callgrind-out-file=" + callgrind_out,
                                         morva,
                                         input_dir + "/*.pkt",
                                         out_dir,
                                         "1",
                                         "2",
                                         "-k"};
  const ChildResult r = run_child(args, "/dev/null", out_dir + ".valgrind.txt");
  std::error_code error;
  if (r.status != 0) {
    std::printf("%s ended with status %d\n", quoted(args).c_str(), r.status);
    return 0;
  }
  fs::remove(out_dir + ".valgrind.txt", error);
  fs::remove_all(out_dir, error);
  const std::uint64_t total = callgrind_total(callgrind_out);
  if (total == 0) std::printf("no instruction total in %s\n", callgrind_out.c_str());
  return total;
}

int run_instructions(const BenchOptions& o, const Corpus& corpus) {
  // The fixed cost: start-up, the settings and an empty listing, measured on an empty folder.
  const std::string empty = o.work + "/empty";
  if (!fresh_folder(empty)) return 1;
  const std::uint64_t fixed =
      count_instructions(o.morva, empty, o.work + "/callgrind-out", o.work + "/callgrind.empty");
  const std::uint64_t total =
      count_instructions(o.morva, corpus.dir, o.work + "/callgrind-out", o.work + "/callgrind.out");
  std::error_code error;
  fs::remove_all(empty, error);
  fs::remove(o.work + "/callgrind.empty", error);
  if (fixed == 0 || total == 0) return 1;
  const double bytes = static_cast<double>(corpus.bytes);
  std::printf("\ninstructions: %s%s%zu files, %" PRIu64
              " bytes (%.1f MiB)\n"
              "  total %" PRIu64
              " Ir: %.2f Ir per input byte\n"
              "  of which start-up and an empty run %" PRIu64
              " Ir; without them %.2f Ir per input byte\n"
              "  per-function counts: callgrind_annotate %s/callgrind.out\n",
              o.title.c_str(), o.title.empty() ? "" : ": ", corpus.names.size(), corpus.bytes,
              bytes / (1 << 20), total, static_cast<double>(total) / bytes, fixed,
              static_cast<double>(total - fixed) / bytes, o.work.c_str());
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench CORPUS WORK [--morva PATH] [--rounds N] [--title TEXT] [--no-check]\n"
               "       bench --instructions CORPUS WORK [--morva PATH] [--title TEXT]\n"
               "  CORPUS: a folder of *.pkt files; WORK: a scratch folder on the same disk\n");
  return 2;
}

int bench_main(int argc, char** argv) {
  // A fixed threshold keeps every large buffer in a mapping of its own, returned when freed:
  // a forked child starts with its parent's pages, and they count towards its peak RSS.
  mallopt(M_MMAP_THRESHOLD, 1 << 17);
  BenchOptions o;
  std::vector<std::string> positional;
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
  if (positional.size() != 2) return usage();
  std::error_code error;
  if (o.morva.find('/') != std::string::npos) o.morva = fs::absolute(o.morva, error).string();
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
  if (!list_corpus(o.corpus, corpus)) return 1;
  std::fflush(stdout);
  return o.instructions ? run_instructions(o, corpus) : run_benchmark(o, corpus);
}

}  // namespace
}  // namespace morva

int main(int argc, char** argv) {
  return morva::bench_main(argc, argv);
}
