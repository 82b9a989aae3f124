#pragma once
// The settings of a run, one record for every mode: what the command line and MORVA gave, filled
// by the table of options, and the checks that turn the values given into the conversion's own.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "driver/rules.h"
#include "packet/conversion.h"
#include "packet/report.h"

namespace morva {

// What a run does, by its command line.
enum class RunMode {
  help,        // -h: the usage text
  version,     // -V: the version
  info,        // --info: what packets hold
  filter,      // - -: standard input to standard output
  conversion,  // infiles into an output folder
};

// An option's value as it was given: the argument or arguments that gave it, and the value.
struct GivenValue {
  std::string given;  // "--to 11", "--ibmpc=cp866"
  std::string value;  // "11", "cp866"
};

// Everything a run was asked for. The table of options fills it (driver/options.h), and
// check_settings reads the values given into the conversion's settings; every mode takes it
// whole, so that an option reaches every mode it applies to alike.
struct Settings {
  RunMode mode = RunMode::conversion;

  // The positional arguments: one infile or more (a wildcard path or a file name), then outfile,
  // fromcharset and tocharset. A slot that no argument reached is empty.
  std::vector<std::string> infiles;      // backslashes made slashes
  std::vector<std::string> raw_infiles;  // as given
  std::string outfile;                   // backslashes made slashes
  std::string fromcharset;
  std::string tocharset;
  std::vector<std::string> positional;  // every positional argument as given: --info's packets
  int argument_count = 0;               // every argument, options counted

  // The conversion: its switches as the options set them; its sets and rules once checked.
  Conversion conversion;
  // With --info: whether a target was given (--to), whose conversion is judged.
  bool judges_target = false;

  // The run's own.
  bool help = false;
  bool version = false;
  bool info = false;
  bool quiet = false;
  bool dry_run = false;
  int jobs = 0;  // workers; 0 for as many as the machine has, at most 8

  // Values as given, the last one of each where one counts, read by check_settings.
  std::optional<GivenValue> from;  // --from, for --info
  std::optional<GivenValue> to;    // --to, for --info
  std::optional<GivenValue> ibmpc;
  std::optional<GivenValue> netmail;
  std::vector<GivenRule> rules;   // of areas and links, in the order given
  std::optional<GivenValue> bad;  // the folder for bad packets, --bad=DIR
  std::optional<GivenValue> log;  // the log, --log=FILE

  // Every option of the command line, in the order given, as it was given, with the modes it
  // applies to (ModeBits of driver/options.h).
  struct GivenOption {
    std::string given;
    unsigned char modes;
  };
  std::vector<GivenOption> options;

  std::vector<std::string> ignored;          // single-dash arguments that match no option, in order
  std::optional<std::string> unknown_long;   // the first "--" argument that is no option
  std::optional<std::string> missing_value;  // the first option whose value is missing
};

// Refuses an unknown long option (the first), or an option whose value is missing at the end.
// Gives whether it did, after the refusal's line.
[[nodiscard]] bool refuse_unknown_option(const Settings& s, Report& refusals);

// Refuses the first option of `s`, in the order given, that does not apply to its mode: --from
// and --to in a conversion or the filter, --bad in the filter, -j, --bad and --log with --info.
// Gives whether it did, after the refusal's line.
[[nodiscard]] bool refuse_misplaced_option(const Settings& s, Report& refusals);

// Reads the sets and the rules of `s` into `s.conversion`, in this order: the sets of a
// conversion or the filter from fromcharset and tocharset, those of --info from --from (1 where
// it is not given) and --to; --ibmpc, --netmail and the rules of areas and links. Gives false,
// after the
// refusal's line on `refusals`, where a set or a rule cannot be used: each refusal is worded here
// alone.
[[nodiscard]] bool check_settings(Settings& s, Report& refusals);

// The lines that tell a run's settings: its three switches, and the two sets.
void report_switches(const Conversion& c, Report& report);
void report_translation(const Conversion& c, Report& report);

// The line that closes a run: the seconds since `start`.
void report_run_time(std::time_t start, Report& report);

// Reads a set number: blanks and tabs, one optional sign, then the digits up to the first other
// character; 0 without digits. A number too large for any set stays out of range.
long read_set_number(const std::string& text);

// The set that a set argument gives: a number where the blanks, tabs and one sign are followed by
// digits and nothing else, or else the set that the whole argument names (as a set kludge names
// one). A value outside every set (charset_unknown included) when it is neither.
long read_set_argument(const std::string& text);

}  // namespace morva
