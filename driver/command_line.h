#pragma once
// The command line and MORVA read into positional arguments and options, and the readers of set
// arguments and paths.
#include <string>
#include <vector>

namespace morva {

// The switches of a run, from the command line and from MORVA.
struct Options {
  bool kludge = false;   // -k
  bool nolf = false;     // -l
  bool nosoft = false;   // -s
  bool replace = false;  // -r
  bool quiet = false;    // -q
  bool help = false;     // -h
  bool version = false;  // -V
  bool info = false;     // --info
  bool exact = false;    // -x, --exact
  bool names = false;    // --names
  bool detect = false;   // --detect
  bool dry_run = false;  // -n, --dry-run
  int jobs = 0;          // -jN: workers; 0 for as many as the machine has, at most 8
};

// An option with a value: as it was given ("--ibmpc=cp866", "--to 11"), and its value.
struct ValuedOption {
  std::string given;
  std::string value;
};

// An area rule as given: `--area=PATTERN=SET` or a file of them, `--areas=FILE`.
struct AreaOption {
  bool file = false;
  ValuedOption option;
};

// The command line sorted: the positional arguments (one infile or more, a wildcard path or a
// file name, then outfile, fromcharset and tocharset), the options, and what matched nothing.
// A slot that no argument reached is empty.
struct CommandLine {
  std::vector<std::string> infiles;      // backslashes made slashes
  std::vector<std::string> raw_infiles;  // as given
  std::string outfile;                   // backslashes made slashes
  std::string fromcharset;
  std::string tocharset;
  std::vector<std::string> positional;  // every positional argument as given, for --info
  Options options;
  std::string info_from;     // the set of --from, for --info
  bool has_info_to = false;  // --to, for --info: the set it names
  ValuedOption info_to;
  bool has_ibmpc = false;  // --ibmpc=SET, the last one given
  ValuedOption ibmpc;
  bool has_netmail = false;  // --netmail=SET, the last one given
  ValuedOption netmail;
  std::vector<AreaOption> areas;  // --area and --areas, in the order given
  bool has_bad = false;           // --bad=DIR, the last one given: the folder of bad packets
  ValuedOption bad;
  std::vector<std::string> ignored;  // single-dash arguments that match no option, in order
  std::string unknown_long;          // the first "--" argument that is no long option
  bool has_unknown_long = false;
};

// Sorts argv[1] to argv[argc - 1] into positional arguments and options. An argument that begins
// with "-" is an option, unless it is a minus and digits only (a negative set number) or a minus
// alone (standard input or output). Options
// match in any case; -k, -l, -s and their long single-dash forms match by their beginning ("-Keep"
// is -k), every other option whole ("-q", "-quiet", "--quiet"). With more than four positional
// arguments the last three are outfile, fromcharset and tocharset.
CommandLine read_command_line(int argc, char** argv);

// Sets the switch of every long option, in capitals (-KLUDGE, -NOLF, -NOSOFT, -REPLACE, -QUIET,
// -EXACT, -NAMES, -DETECT, -DRYRUN), that stands anywhere in `value`.
void read_environment_options(const char* value, Options& options);

// Reads a set number: blanks and tabs, one optional sign, then the digits up to the first other
// character; 0 without digits. A number too large for any set stays out of range.
long read_set_number(const std::string& text);

// The set that a set argument gives: a number where the blanks, tabs and one sign are followed by
// digits and nothing else, or else the set that the whole argument names (as a set kludge names
// one). A value outside every set (charset_unknown included) when it is neither.
long read_set_argument(const std::string& text);

// `path` with every backslash made a slash.
std::string with_slashes(std::string path);

// Whether an infile names a folder: it ends in a slash, or its last part, without wildcards,
// names one.
bool names_folder(const std::string& infile);

// The line that refuses infile `raw` (as given) for naming a folder.
std::string folder_infile_line(const std::string& raw);

// The outfile with a slash appended unless it ends in one; empty for an empty outfile.
std::string output_directory(const std::string& outfile);

}  // namespace morva
