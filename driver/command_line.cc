/*
 * Sorts the arguments of a run into positional ones and options, and reads set arguments and
 * paths. Tables tie each option's spelling to a switch of Options; matching runs on an upper-cased
 * copy of the argument, while values are cut from the original and so keep their case.
 * read_command_line goes through the arguments once and only then deals the positional ones out,
 * since their places depend on how many there are. Nothing here prints: arguments that match
 * nothing are stored in the result for the caller.
 */
#include "driver/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "charset/charset_names.h"
#include "charset/text_match.h"
#include "filearea/file_area.h"

namespace morva {
namespace {

// The switch is a pointer to member, so that one loop serves a whole table. An entry can only turn
// its switch on, so giving an option twice does no harm.
struct OptionEntry {
  const char* option;
  bool Options::*word;
};

// Matched by their beginning, upper-cased: every entry that matches sets its switch, so that
// "-Keep" is -k and "-NOLF-KLUDGE" both.
constexpr OptionEntry prefix_options[] = {
    {"-KLUDGE", &Options::kludge}, {"-NOLF", &Options::nolf}, {"-NOSOFT", &Options::nosoft},
    {"-K", &Options::kludge},      {"-L", &Options::nolf},    {"-S", &Options::nosoft},
};

// Matched whole, upper-cased: an argument that only begins with one of them ("-verbose",
// "-Recursive") is another option, not this one.
constexpr OptionEntry exact_options[] = {
    {"-R", &Options::replace},   {"-REPLACE", &Options::replace}, {"-Q", &Options::quiet},
    {"-QUIET", &Options::quiet}, {"-H", &Options::help},          {"-V", &Options::version},
    {"-X", &Options::exact},     {"-N", &Options::dry_run},       {"-DRY-RUN", &Options::dry_run},
};

// Matched whole, in any case.
constexpr OptionEntry long_options[] = {
    {"--KLUDGE", &Options::kludge},   {"--NOLF", &Options::nolf},
    {"--NOSOFT", &Options::nosoft},   {"--REPLACE", &Options::replace},
    {"--QUIET", &Options::quiet},     {"--HELP", &Options::help},
    {"--VERSION", &Options::version}, {"--INFO", &Options::info},
    {"--EXACT", &Options::exact},     {"--NAMES", &Options::names},
    {"--DETECT", &Options::detect},   {"--DRY-RUN", &Options::dry_run},
};

// In the environment only the long forms in capitals count, wherever they stand.
constexpr OptionEntry environment_options[] = {
    {"-KLUDGE", &Options::kludge},   {"-NOLF", &Options::nolf},     {"-NOSOFT", &Options::nosoft},
    {"-REPLACE", &Options::replace}, {"-QUIET", &Options::quiet},   {"-EXACT", &Options::exact},
    {"-NAMES", &Options::names},     {"-DETECT", &Options::detect}, {"-DRYRUN", &Options::dry_run},
};

constexpr int most_jobs = 64;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The size test keeps a lone "-" out, which all_of would accept for want of characters to check.
bool is_negative_number(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '-' && std::all_of(arg.begin() + 1, arg.end(), is_digit);
}

std::string upper_case(const std::string& arg) {
  // Zeros fill the buffer, with one place more for the terminator; the result is then cut at the
  // first zero, or a trailing one would make every == with a table entry fail.
  std::string upper(arg.size() + 1, '\0');
  upcase_national(&upper[0], arg.c_str());
  upper.resize(std::strlen(upper.c_str()));
  return upper;
}

// The number of workers that `digits` asks for, or 0 when it is none from 1 to 64.
int read_jobs(const std::string& digits) {
  // At most two digits reach std::stoi, so it can neither throw nor overflow: "100" gives 0 here,
  // "99" gives 0 by the range test, and "08" gives 8.
  if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), is_digit))
    return 0;
  const int n = std::stoi(digits);
  return n >= 1 && n <= most_jobs ? n : 0;
}

// A long option: gives false when `upper` is none.
bool read_long_option(const std::string& upper, Options& options) {
  for (const OptionEntry& entry : long_options)
    if (upper == entry.option) {
      options.*entry.word = true;
      return true;
    }
  constexpr char jobs[] = "--JOBS=";
  if (upper.compare(0, sizeof jobs - 1, jobs) == 0) {
    // A count out of range, as in "--jobs=0", leaves options.jobs alone and gives false, so the
    // caller records the argument as unknown.
    const int n = read_jobs(upper.substr(sizeof jobs - 1));
    if (n != 0) options.jobs = n;
    return n != 0;
  }
  return false;
}

// A single-dash option: gives false when `upper` matches none.
bool read_short_option(const std::string& upper, Options& options) {
  bool matched = false;
  for (const OptionEntry& entry : prefix_options)
    if (prefix_match(entry.option, upper.c_str()) == 0) {
      options.*entry.word = true;
      matched = true;
    }
  // Comparing whole keeps "-NOLF" from also setting dry_run through "-N".
  for (const OptionEntry& entry : exact_options)
    if (upper == entry.option) {
      options.*entry.word = true;
      matched = true;
    }
  // "-J4" asks for 4 workers; a bare "-J" or "-J100" matches nothing here and ends among the
  // ignored arguments.
  if (upper.size() > 2 && upper[1] == 'J') {
    const int n = read_jobs(upper.substr(2));
    if (n != 0) {
      options.jobs = n;
      matched = true;
    }
  }
  return matched;
}

}  // namespace

CommandLine read_command_line(int argc, char** argv) {
  CommandLine line;
  // Stands outside the loop because `valued` gives a pointer to it; the next match overwrites it,
  // so each branch copies what it needs at once.
  ValuedOption value_taken;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-' || arg == "-" || is_negative_number(arg)) {
      line.positional.push_back(arg);
      continue;
    }
    const std::string upper = upper_case(arg);
    if (arg.size() >= 2 && arg[1] == '-') {
      // Options with a value take it after "=", and --from and --to also as the next argument.
      const auto valued = [&](const char* name, bool next_too) -> const ValuedOption* {
        const std::string n = name;
        // The next argument is taken whatever it looks like, so "--to -1" gives "-1". As the last
        // argument, "--to" has no value and falls through to the unknown long options.
        if (next_too && upper == n && i + 1 < argc) {
          const std::string value = argv[++i];
          value_taken = {arg + " " + value, value};
          return &value_taken;
        }
        if (upper.compare(0, n.size() + 1, n + "=") != 0) return nullptr;
        value_taken = {arg, arg.substr(n.size() + 1)};
        return &value_taken;
      };
      if (const ValuedOption* v = valued("--FROM", true)) {
        line.info_from = v->value;
      } else if ((v = valued("--TO", true))) {
        line.has_info_to = true;
        line.info_to = *v;
      } else if ((v = valued("--IBMPC", false))) {
        line.has_ibmpc = true;
        line.ibmpc = *v;
      } else if ((v = valued("--NETMAIL", false))) {
        line.has_netmail = true;
        line.netmail = *v;
      } else if ((v = valued("--AREA", false))) {
        line.areas.push_back({false, *v});
      } else if ((v = valued("--AREAS", false))) {
        line.areas.push_back({true, *v});
      } else if ((v = valued("--BAD", false))) {
        line.has_bad = true;
        line.bad = *v;
      } else if (!read_long_option(upper, line.options) && !line.has_unknown_long) {
        // Only the first unknown option is kept, but read_long_option is tried before that test,
        // so valid options after it still take effect.
        line.unknown_long = arg;
        line.has_unknown_long = true;
      }
    } else if (!read_short_option(upper, line.options)) {
      line.ignored.push_back(arg);
    }
  }
  const std::vector<std::string>& positional = line.positional;
  std::size_t next = 0;
  // Six positional arguments give three infiles, then outfile, fromcharset and tocharset; four
  // give one infile and the same three.
  if (positional.size() > 4) {
    line.raw_infiles.assign(positional.begin(), positional.end() - 3);
    next = positional.size() - 3;
  } else {
    // Without positional arguments the one infile is empty, so raw_infiles always has an element.
    line.raw_infiles.push_back(positional.empty() ? std::string() : positional[0]);
    next = 1;
  }
  // Keeps infiles and raw_infiles in step: the same index is the same argument.
  for (const std::string& infile : line.raw_infiles) line.infiles.push_back(with_slashes(infile));
  std::string* const rest[] = {&line.outfile, &line.fromcharset, &line.tocharset};
  for (std::string* slot : rest)
    if (next < positional.size()) *slot = positional[next++];
  line.outfile = with_slashes(line.outfile);
  return line;
}

void read_environment_options(const char* value, Options& options) {
  // Tries every position, so "-NOLF-KLUDGE" sets both switches. `value` must not be null.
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
  // Capping at each digit keeps the product from overflowing: "1234" goes 1, 12, 123, 1000, and
  // further digits leave it at 1000.
  for (; i < text.size() && is_digit(text[i]); ++i)
    value = std::min(value * 10 + (text[i] - '0'), beyond_every_set);
  return negative ? -value : value;
}

long read_set_argument(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // The sign is only skipped for the test below; read_set_number starts again from the beginning
  // and applies it.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // "0x2", "2x" and "1.0" are no numbers; as no names either, they are refused.
  if (i < text.size() &&
      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), is_digit))
    return read_set_number(text);
  // A blank argument or a lone sign also comes here, as it has no digit.
  return charset_from_name(text.c_str());
}

std::string with_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool names_folder(const std::string& infile) {
  if (infile.empty()) return false;
  if (infile.back() == '/') return true;
  struct stat st;
  // Only the last part is searched for wildcards, and before the disk is asked. stat follows
  // links, so a link to a folder counts; a path that cannot be read does not.
  return !has_wildcard(infile.substr(directory_part(infile).size())) &&
         stat(infile.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folder_infile_line(const std::string& raw) {
  std::string bare = raw;
  while (!bare.empty() && (bare.back() == '/' || bare.back() == '\\')) bare.pop_back();
  return "Input " + raw + " is a folder: give \"" + bare + "/*.pkt\" to convert the packets in it";
}

std::string output_directory(const std::string& outfile) {
  // An empty outfile stays empty, since a slash added to it would name the root folder.
  if (outfile.empty() || outfile.back() == '/') return outfile;
  return outfile + '/';
}

}  // namespace morva
