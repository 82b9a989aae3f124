#include "driver/command_line.h"

#include <algorithm>

#include "charset/text_match.h"

namespace morva {
namespace {

struct OptionEntry {
  const char* option;
  bool Options::*word;
};

constexpr OptionEntry command_line_options[] = {
    {"-KLUDGE", &Options::kludge}, {"-NOLF", &Options::nolf}, {"-NOSOFT", &Options::nosoft},
    {"-K", &Options::kludge},      {"-L", &Options::nolf},    {"-S", &Options::nosoft},
};

// In the environment only the long forms count.
constexpr OptionEntry environment_options[] = {
    {"-KLUDGE", &Options::kludge}, {"-NOLF", &Options::nolf}, {"-NOSOFT", &Options::nosoft}};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_negative_number(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '-' && std::all_of(arg.begin() + 1, arg.end(), is_digit);
}

std::string with_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

CommandLine read_command_line(int argc, char** argv) {
  CommandLine line;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-' || is_negative_number(arg)) positional.push_back(arg);
    std::string upper(arg.size() + 1, '\0');
    upcase_national(&upper[0], arg.c_str());
    for (const OptionEntry& entry : command_line_options)
      if (prefix_match(entry.option, upper.c_str()) == 0) line.options.*entry.word = true;
  }
  std::size_t next = 0;
  if (positional.size() > 4) {
    line.infiles.assign(positional.begin(), positional.end() - 3);
    next = positional.size() - 3;
  } else {
    line.infiles.push_back(positional.empty() ? std::string() : positional[0]);
    next = 1;
  }
  for (std::string& infile : line.infiles) infile = with_slashes(infile);
  std::string* const rest[] = {&line.outfile, &line.fromcharset, &line.tocharset};
  for (std::string* slot : rest)
    if (next < positional.size()) *slot = positional[next++];
  line.outfile = with_slashes(line.outfile);
  return line;
}

void read_environment_options(const char* value, Options& options) {
  for (; *value != '\0'; ++value)
    for (const OptionEntry& entry : environment_options)
      if (prefix_match(entry.option, value) == 0) options.*entry.word = true;
}

long read_set_number(const std::string& text) {
  constexpr long beyond_every_set = 1000;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i)
    value = std::min(value * 10 + (text[i] - '0'), beyond_every_set);
  return negative ? -value : value;
}

std::string output_directory(const std::string& outfile) {
  if (outfile.empty() || outfile.back() == '/') return outfile;
  return outfile + '/';
}

}  // namespace morva
