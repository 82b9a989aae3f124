#pragma once
// The options of morva, one row each: how the command line and MORVA spell them, how they match,
// what value they take, the modes they apply to, their help, and the setting they fill.
#include <span>
#include <string>

#include "driver/settings.h"

namespace morva {

// The modes of a run that take an option, a bit each.
enum ModeBits : unsigned char {
  in_conversion = 1,
  in_filter = 2,
  in_info = 4,
  in_every_mode = in_conversion | in_filter | in_info,
};

// How the single-dash forms of an option match an argument, in any case.
enum class Match : unsigned char {
  prefix,  // by their beginning: "-Keep" is -k, "-nolfs" is -nolf
  whole,   // only whole: "-quietly" is no -quiet
};

// The value an option takes: after "=" (--ibmpc=SET), or where none is attached as the next
// argument, whatever it holds (--ibmpc SET).
enum class Takes : unsigned char {
  nothing,
  value,
  jobs,  // 1 to 64 in at most two digits; also right after -j (-j4)
};

// One option. Its double-dash form is "--" and the long form, matched whole in any case (with its
// value after "=" where it takes one); its single-dash forms are "-" and the short form, and "-"
// and the long form where `single_dash_long`, matched as `match` says; in MORVA it counts in the
// spelling `environment` alone, in capitals, wherever that stands in the value.
struct OptionRow {
  const char* short_form;   // "k" for -k; nullptr: none
  const char* long_form;    // "kludge" for --kludge; nullptr: none
  bool single_dash_long;    // -kludge is -k too
  const char* environment;  // "-KLUDGE"; nullptr: it does not count in MORVA
  Match match;
  Takes takes;
  const char* value_name;  // what the help calls its value: "SET" in --ibmpc=SET
  unsigned char modes;     // ModeBits: the modes it applies to
  // Fills its setting: sets a switch, or keeps the value given.
  void (*fill)(Settings&, const GivenValue&);
  // Its text in --help: lines after the first are indented under it; "@" stands for the
  // version. nullptr: another option's text tells of it.
  const char* help;
  const char* heading;  // a line or two of --help before its own; nullptr: none
};

// Every option, in the order of --help.
std::span<const OptionRow> option_rows();

// The command line (argv[1] to argv[argc - 1]) and MORVA's value (nullptr: not set) read into
// settings, unchecked: positional arguments and the options' switches and values. An argument
// that begins with "-" is an option, unless it is a minus and digits only (a negative set
// number) or a minus alone (standard input or output). A single-dash argument that matches no
// option is noted in `ignored`, the first double-dash one in `unknown_long`, and so is a number of
// workers outside 1 to 64 given apart from -j; an option whose value is missing at the end, in
// `missing_value`. With more than four
// positional arguments the last three are outfile, fromcharset and tocharset. The mode is --help
// and --version before --info, and the filter where the one infile and outfile are "-".
[[nodiscard]] Settings read_arguments(int argc, char** argv, const char* environment);

// How --help shows an option: "-k, --kludge", "-jN, --jobs=N", "--bad=DIR".
std::string option_label(const OptionRow& row);

// The options' part of --help: each option's label and text, and the headings between them.
std::string options_help();

}  // namespace morva
