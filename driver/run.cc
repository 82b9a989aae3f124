#include "driver/run.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "charset/charset_table.h"
#include "driver/command_line.h"
#include "driver/report.h"
#include "filearea/file_area.h"
#include "packet/options.h"
#include "packet/packet.h"

namespace morva {
namespace {

constexpr int status_refused = 9;

void write_banner() {
  std::fputs("\n\nMORVA - Packet translator version ", stderr);
  std::fputs(version_text, stderr);
  std::fputs("\nConverts the character sets of FidoNet type 2 packets\n", stderr);
  std::fputs(
      "Sets: 0 Swedish, 1 CP437, 2 Latin-1, 3 Mac, 4 French, 5 German, 6 British, "
      "7 Norwegian/Danish, 8 Italian, 9 Spanish, 10 Japanese, -1 ASCII\n\n",
      stderr);
}

void write_settings() {
  std::fputs(
      opt_kludge != 0 ? "Replacing character set kludge\n" : "Removing character set kludge\n",
      stdout);
  std::fputs(opt_nolf != 0 ? "Removing LF\n" : "Leaving LF:s unchanged\n", stdout);
  std::fputs(opt_nosoft != 0 ? "Removing SoftCR\n" : "Leaving SoftCR:s unchanged\n", stdout);
}

// The distinct input directories, in the order first seen.
std::vector<std::string> input_directories(const std::vector<std::string>& infiles) {
  std::vector<std::string> directories;
  for (const std::string& infile : infiles) {
    const std::string directory = input_directory(infile);
    bool seen = false;
    for (const std::string& d : directories) seen = seen || d == directory;
    if (!seen) directories.push_back(directory);
  }
  return directories;
}

struct Job {
  std::string in_path;
  std::string out_path;
};

}  // namespace

int run(int argc, char** argv) {
  write_banner();
  if (argc < 5) {
    std::printf("Syntax : MORVA infile outfile fromcharset tocharset\n");
    return status_refused;
  }
  opt_kludge = 0;
  opt_nolf = 0;
  opt_nosoft = 0;
  const CommandLine line = read_command_line(argc, argv);
  const std::time_t start = std::time(nullptr);
  if (const char* value = std::getenv("MORVA")) read_environment_options(value);
  write_settings();

  const std::string out_dir = output_directory(line.outfile);
  const long from = read_set_number(line.fromcharset);
  const long to = read_set_number(line.tocharset);
  if (from < 0 || from > 10) {
    std::printf("Illegal from character set.\n");
    return status_refused;
  }
  if (to < -1 || to > 10) {
    std::printf("Illegal to character set.\n");
    return status_refused;
  }
  if (out_dir.empty()) {
    std::printf("Missing output directory.\n");
    return status_refused;
  }
  std::printf("Translation from character set %ld to character set %ld\n", from, to);
  for (const std::string& directory : input_directories(line.infiles))
    std::printf("Input files in  : %s\n", directory.c_str());
  std::printf("Output files in : %s\n", out_dir.c_str());

  std::vector<Job> jobs;
  for (const std::string& infile : line.infiles) {
    FileList list;
    if (list_file_area(infile, list) < 0) return status_refused;
    const std::string in_dir = input_directory(infile);
    for (const FileEntry& entry : list) jobs.push_back({in_dir + entry.name, out_dir + entry.name});
  }
  std::printf("Files = %d\n", static_cast<int>(jobs.size()));

  std::unordered_set<std::string> written;
  for (const Job& job : jobs) {
    if (!written.insert(job.out_path).second) {
      std::printf("Skips file \"%s\": output path already written\n", job.in_path.c_str());
      continue;
    }
    std::printf("Converts from file \"%s\" to file \"%s\"\n", job.in_path.c_str(),
                job.out_path.c_str());
    convert_packet(job.in_path.c_str(), job.out_path.c_str(), static_cast<CharsetId>(from),
                   static_cast<CharsetId>(to));
  }
  const std::time_t end = std::time(nullptr);
  std::printf("Execution time %ld seconds\n", static_cast<long>(end - start));
  return 0;
}

}  // namespace morva
