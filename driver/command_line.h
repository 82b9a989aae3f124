#pragma once
#include <string>
#include <vector>

namespace morva {

// The option switches of a run.
struct Options {
  bool kludge = false;
  bool nolf = false;
  bool nosoft = false;
};

// The positional arguments: one infile or more (a wildcard path or a file name), then outfile,
// fromcharset and tocharset, and the options. A slot that no argument reached is empty.
struct CommandLine {
  std::vector<std::string> infiles;
  std::string outfile;
  std::string fromcharset;
  std::string tocharset;
  Options options;
};

// Sorts argv[1] to argv[argc - 1] into positional arguments and options. An argument that begins
// with "-" is an option, unless it is a minus and digits only (a negative set number); options
// match in any case and by prefix. With more than four positional arguments the last three are
// outfile, fromcharset and tocharset. Backslashes in infile and outfile become slashes.
CommandLine read_command_line(int argc, char** argv);

// Sets the switch of every long option, in capitals, that stands anywhere in `value`.
void read_environment_options(const char* value, Options& options);

// Reads a set number: blanks and tabs, one optional sign, then the digits up to the first other
// character; 0 without digits. A number too large for any set stays out of range.
long read_set_number(const std::string& text);

// The outfile with a slash appended unless it ends in one; empty for an empty outfile.
std::string output_directory(const std::string& outfile);

}  // namespace morva
