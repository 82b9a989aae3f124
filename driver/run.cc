#include "driver/run.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "charset/charset_table.h"
#include "driver/command_line.h"
#include "driver/console.h"
#include "filearea/file_area.h"
#include "packet/packet.h"
#include "packet/version.h"

namespace morva {
namespace {

constexpr int status_refused = 9;

void write_banner(Console& console) {
  console.write_error("\n\nMORVA - Packet translator version ");
  console.write_error(version_text);
  console.write_error("\nConverts the character sets of FidoNet type 2 packets\n");
  console.write_error(
      "Sets: 0 Swedish, 1 CP437, 2 Latin-1, 3 Mac, 4 French, 5 German, 6 British, "
      "7 Norwegian/Danish, 8 Italian, 9 Spanish, 10 Japanese, -1 ASCII\n\n");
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

struct Job {
  std::string in_path;
  std::string out_path;
};

}  // namespace

int run(int argc, char** argv) {
  Console console;
  write_banner(console);
  if (argc < 5) {
    console.line("Syntax : MORVA infile outfile fromcharset tocharset");
    return status_refused;
  }
  CommandLine line = read_command_line(argc, argv);
  const std::time_t start = std::time(nullptr);
  if (const char* value = std::getenv("MORVA")) read_environment_options(value, line.options);
  write_settings(console, line.options);

  const std::string out_dir = output_directory(line.outfile);
  const long from = read_set_number(line.fromcharset);
  const long to = read_set_number(line.tocharset);
  if (from < 0 || from > 10) {
    console.line("Illegal from character set.");
    return status_refused;
  }
  if (to < -1 || to > 10) {
    console.line("Illegal to character set.");
    return status_refused;
  }
  if (out_dir.empty()) {
    console.line("Missing output directory.");
    return status_refused;
  }
  console.line("Translation from character set " + std::to_string(from) + " to character set " +
               std::to_string(to));
  for (const std::string& directory : input_directories(line.infiles))
    console.line("Input files in  : " + directory);
  console.line("Output files in : " + out_dir);

  std::vector<Job> jobs;
  for (const std::string& infile : line.infiles) {
    FileList list;
    const Listing listing = list_file_area(infile, list);
    if (listing.status == Listing::Status::cannot_open) {
      console.line("Error in the directory handling.");
      return status_refused;
    }
    if (listing.status == Listing::Status::read_failed) {
      console.error("Fel i hanteringen.\n", listing.error);
      return status_refused;
    }
    const std::string in_dir = directory_part(infile);
    for (const FileEntry& entry : list) jobs.push_back({in_dir + entry.name, out_dir + entry.name});
  }
  console.line("Files = " + std::to_string(jobs.size()));

  Conversion conversion;
  conversion.from = static_cast<CharsetId>(from);
  conversion.to = static_cast<CharsetId>(to);
  conversion.kludge = line.options.kludge;
  conversion.nolf = line.options.nolf;
  conversion.nosoft = line.options.nosoft;
  conversion.kernel = choose_run_kernel(std::getenv("MORVA_PLAIN_KERNEL") != nullptr);

  std::unordered_set<std::string> written;
  for (const Job& job : jobs) {
    if (!written.insert(job.out_path).second) {
      console.line("Skips file \"" + job.in_path + "\": output path already written");
      continue;
    }
    console.line("Converts from file \"" + job.in_path + "\" to file \"" + job.out_path + "\"");
    convert_packet(job.in_path, job.out_path, conversion, console);
  }
  const std::time_t end = std::time(nullptr);
  console.line("Execution time " + std::to_string(static_cast<long>(end - start)) + " seconds");
  return 0;
}

}  // namespace morva
