/*
 * Turns the command line and the value of MORVA into one Settings, and writes the option list of
 * the help, both from the single table `rows`. read_arguments walks the arguments once: positional
 * ones are set aside, the others are matched upper-cased against the rows, and a matching row's
 * fill function stores the value. What matches no row, or lacks its value, is not reported here
 * but kept in the Settings for the caller. Only after the walk are the positional arguments sorted
 * into their slots, from which the mode is worked out.
 */
#include "driver/options.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "charset/text_match.h"
#include "driver/paths.h"
#include "packet/version.h"

namespace morva {
namespace {

// The fillers of the rows: a switch set, or a value kept.
template <bool Conversion::*field>
void turn_on(Settings& s, const GivenValue&) {
  // The member pointer is a template argument, so each switch gets a function of its own with one
  // common signature, which a row can hold as its fill. No fill turns a switch off again.
  s.conversion.*field = true;
}

template <bool Settings::*field>
void turn_on(Settings& s, const GivenValue&) {
  s.*field = true;
}

// The last value given is the one that counts.
template <std::optional<GivenValue> Settings::*field>
void keep_last(Settings& s, const GivenValue& v) {
  s.*field = v;
}

// Every rule counts, in the order given, whether from an option or from a file of them.
template <RuleKind kind, bool file>
void add_rule(Settings& s, const GivenValue& v) {
  s.rules.push_back({kind, file, v.given, v.value});
}

void set_jobs(Settings& s, const GivenValue& v) {
  // std::stoi throws where the text is no number, so each path to this fill checks is_jobs first:
  // take_next, read_double_dash and read_jobs.
  s.jobs = std::stoi(v.value);
}

constexpr unsigned char converting = in_conversion | in_filter;

// clang-format off
constexpr OptionRow rows[] = {
  // short, long, -long too, in MORVA, match, value, value's name, modes, setting,
  //   help, heading
  {"k", "kludge", true, "-KLUDGE", Match::prefix, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Conversion::kludge>,
   "write the target's set kludge and the tag line ^ATQ: @ into every text", nullptr},
  {"l", "nolf", true, "-NOLF", Match::prefix, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Conversion::nolf>,
   "drop line feeds from texts", nullptr},
  {"s", "nosoft", true, "-NOSOFT", Match::prefix, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Conversion::nosoft>,
   "drop soft carriage returns (0x8D) from texts in sets 0 to 10", nullptr},
  {"r", "replace", true, "-REPLACE", Match::whole, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Conversion::replace>,
   "convert a message holding bytes or characters that a set lacks, with \"?\"\n"
   "for what the target cannot hold, rather than leave it as it was", nullptr},
  {"q", "quiet", true, "-QUIET", Match::whole, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Settings::quiet>,
   "print nothing but refusals and the lines of packets that failed", nullptr},
  {"j", "jobs", false, nullptr, Match::whole, Takes::jobs, "N", converting,
   set_jobs,
   "convert with N workers at once (1 to 64)", nullptr},
  {"n", "dry-run", true, "-DRYRUN", Match::whole, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Settings::dry_run>,
   "say what the run would do, but make, write, move and remove nothing", nullptr},
  {nullptr, "bad", false, nullptr, Match::whole, Takes::value, "DIR", in_conversion,
   keep_last<&Settings::bad>,
   "move files that cannot be converted for what they hold (not a packet,\n"
   "another packet type, a message of a wrong type, a packet cut short, a bundle\n"
   "that cannot be read) into the folder DIR", nullptr},
  {nullptr, "log", false, nullptr, Match::whole, Takes::value, "FILE", converting,
   keep_last<&Settings::log>,
   "append every line of the run to FILE, each with its time and process, and a\n"
   "last line that counts what became of the packets; under -q too", nullptr},
  {"h", "help", false, nullptr, Match::whole, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Settings::help>,
   "this text", nullptr},
  {"V", "version", false, nullptr, Match::whole, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Settings::version>,
   "the version", nullptr},
  {"x", "exact", false, "-EXACT", Match::whole, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Conversion::exact>,
   "map every character through Unicode, between the eleven sets 0 to 10 too\n"
   "(code page 437's plus-minus is Latin-1's plus-minus, not n tilde)", nullptr},
  {nullptr, "names", false, "-NAMES", Match::whole, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Conversion::names>,
   "convert the addressee's and sender's names too, as the subject is", nullptr},
  {nullptr, "ibmpc", false, nullptr, Match::whole, Takes::value, "SET", in_every_mode,
   keep_last<&Settings::ibmpc>,
   "what a set kludge naming IBMPC means where no CODEPAGE line says (866 in\n"
   "Russian mail; 1 when not given)", nullptr},
  {nullptr, "detect", false, "-DETECT", Match::whole, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Conversion::detect>,
   "UTF-8, where subject and text are UTF-8 with letters beyond ASCII",
   "A message without a set kludge is read in the first set of these that applies, and\n"
   "else in fromcharset:"},
  {nullptr, "area", false, nullptr, Match::whole, Takes::value, "PATTERN=SET", in_every_mode,
   add_rule<RuleKind::area, false>,
   "the set of echomail whose area matches PATTERN (* and ?, any case);\n"
   "the first rule that matches decides; repeatable", nullptr},
  {nullptr, "areas", false, nullptr, Match::whole, Takes::value, "FILE", in_every_mode,
   add_rule<RuleKind::area, true>,
   "rules read from FILE, one \"PATTERN SET\" a line (# for comments)", nullptr},
  {nullptr, "netmail", false, nullptr, Match::whole, Takes::value, "SET", in_every_mode,
   keep_last<&Settings::netmail>,
   "the set of netmail, messages without an AREA line", nullptr},
  {nullptr, "from-link", false, nullptr, Match::whole, Takes::value, "PATTERN=SET",
   in_every_mode, add_rule<RuleKind::from_link, false>,
   "the set of a packet whose origin\n"
   "(ZONE:NET/NODE) matches PATTERN; repeatable",
   nullptr},
  {nullptr, "to-link", false, nullptr, Match::whole, Takes::value, "PATTERN=SET", in_every_mode,
   add_rule<RuleKind::to_link, false>,
   "convert a packet whose destination\n"
   "(ZONE:NET/NODE) matches PATTERN into SET, not into tocharset; the first\n"
   "rule that matches decides; repeatable",
   "A packet's links may have sets of their own:"},
  {nullptr, "links", false, nullptr, Match::whole, Takes::value, "FILE", in_every_mode,
   add_rule<RuleKind::to_link, true>,
   "rules read from FILE, one \"[to|from] PATTERN SET\" a line (to when neither)", nullptr},
  {nullptr, "translit", false, "-TRANSLIT", Match::whole, Takes::nothing, nullptr,
   in_every_mode, turn_on<&Conversion::translit>,
   "write a character that the target lacks as its transliteration (\"zh\" for a\n"
   "Cyrillic zhe, \"No\" for the numero sign), where it has one", nullptr},
  {nullptr, "info", false, nullptr, Match::whole, Takes::nothing, nullptr, in_every_mode,
   turn_on<&Settings::info>,
   "show what the packets hold, converting nothing; --from names the set of\n"
   "messages without a set kludge (1 when not given), --to a target whose\n"
   "conversion is judged for each message", nullptr},
  {nullptr, "from", false, nullptr, Match::whole, Takes::value, "SET", in_info,
   keep_last<&Settings::from>, nullptr, nullptr},
  {nullptr, "to", false, nullptr, Match::whole, Takes::value, "SET", in_info,
   keep_last<&Settings::to>, nullptr, nullptr},
};
// clang-format on

constexpr bool every_row_has_a_form() {
  // A row with neither form could not be given on the command line and would have an empty label
  // in the help. The checks of this group are constexpr, so the assertions below stop a wrong
  // table at compile time.
  for (const OptionRow& row : rows)
    if (row.short_form == nullptr && row.long_form == nullptr) return false;
  return true;
}

// option_label appends value_name without a test where a row takes a value, so a null pointer
// there would be undefined behaviour.
constexpr bool values_have_names() {
  for (const OptionRow& row : rows)
    if ((row.takes == Takes::nothing) != (row.value_name == nullptr)) return false;
  return true;
}

// A single-dash long form or a MORVA spelling belongs to a switch without a value.
constexpr bool spellings_are_switches() {
  // read_single_dash and read_environment fill such rows with an empty value, so a row that needs
  // one would get nothing. For the same reason the rows with Takes::value have no short form.
  for (const OptionRow& row : rows)
    if ((row.single_dash_long || row.environment != nullptr) && row.takes != Takes::nothing)
      return false;
  return true;
}

constexpr bool same_text(const char* a, const char* b) {
  // A missing form equals nothing, not even another missing one; otherwise two rows without a
  // short form would count as sharing it. The views compare characters, where == on the pointers
  // would compare addresses.
  return a != nullptr && b != nullptr && std::string_view(a) == std::string_view(b);
}

// Tests each pair of rows once. That no form occurs twice is what lets read_double_dash stop at
// its first match, whatever the order of the rows.
constexpr bool forms_are_unique() {
  for (std::size_t i = 0; i < std::size(rows); ++i)
    for (std::size_t j = i + 1; j < std::size(rows); ++j)
      if (same_text(rows[i].short_form, rows[j].short_form) ||
          same_text(rows[i].long_form, rows[j].long_form) ||
          same_text(rows[i].environment, rows[j].environment))
        return false;
  return true;
}

static_assert(every_row_has_a_form(), "an option has neither a short nor a long form");
static_assert(values_have_names(), "an option's value has no name, or a switch has one");
static_assert(spellings_are_switches(), "an option with a value has a spelling of a switch");
static_assert(forms_are_unique(), "two options share a form");

constexpr int most_jobs = 64;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_negative_number(const std::string& arg) {
  // Keeps -1 or -25 out of the options, so that a number given as a set reaches its slot. The size
  // is tested first, for arg.begin() + 1 needs at least one character.
  return arg.size() >= 2 && arg[0] == '-' && std::all_of(arg.begin() + 1, arg.end(), is_digit);
}

bool is_positional(const std::string& arg) {
  // An empty argument is positional too and so keeps its place among the others. What is left has
  // at least two characters, the first a minus sign, which is why read_arguments may look at
  // arg[1].
  return arg.empty() || arg[0] != '-' || arg == "-" || is_negative_number(arg);
}

std::string upper_case(const char* text) {
  // The extra byte is for the terminating zero. Without the cut below it would stay in the string,
  // and a form built by dashed would end in a zero byte that no prefix test could match.
  std::string upper(std::strlen(text) + 1, '\0');
  upcase_national(&upper[0], text);
  upper.resize(std::strlen(upper.c_str()));
  return upper;
}

bool begins_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// Whether `digits` is a number of workers: 1 to 64, in one or two digits.
bool is_jobs(std::string_view digits) {
  // The length test keeps std::stoi within range, and the empty test is needed because all_of is
  // true of no characters. "05" and "64" pass; "0", "65" and "100" do not.
  if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), is_digit))
    return false;
  const int n = std::stoi(std::string(digits));
  return n >= 1 && n <= most_jobs;
}

// The arguments being read, with the place of the one at hand.
struct Arguments {
  int argc;
  char** argv;
  int at;
};

// Fills the setting of `row` with `value`, given as `given`, and notes the option.
void take(const OptionRow& row, const std::string& given, const std::string& value, Settings& s) {
  row.fill(s, {given, value});
  // Noted with the modes it applies to, because the mode of the run is worked out only after all
  // arguments are read, so whether the option fits cannot be judged here.
  s.options.push_back({given, row.modes});
}

// Takes the value of `row` from the argument after the one at hand, `arg`: where there is none,
// the value is missing; a number of workers outside 1 to 64 is no option.
void take_next(const OptionRow& row, const std::string& arg, Arguments& args, Settings& s) {
  if (args.at + 1 >= args.argc) {
    if (!s.missing_value) s.missing_value = arg;
    return;
  }
  // The next argument is the value whatever it looks like: `--from -k` takes "-k" as the set and
  // does not turn on the kludge. Moving args.at here keeps the loop in read_arguments from reading
  // the value again.
  const std::string value = args.argv[++args.at];
  std::string given = arg;
  given += ' ';
  given += value;
  if (row.takes == Takes::jobs && !is_jobs(value)) {
    // `-j 99` is kept as "-j 99", option and value together, and the value stays used up. Only the
    // first unknown option is kept.
    if (!s.unknown_long) s.unknown_long = given;
    return;
  }
  take(row, given, value, s);
}

// `form` upper-cased after `dashes` minus signs, as an argument spells it. Appended, not added:
// g++ 12 takes `"-" + std::string` for an overlapping copy.
std::string dashed(const char* form, std::size_t dashes) {
  std::string spelled(dashes, '-');
  spelled += upper_case(form);
  return spelled;
}

// Reads the double-dash argument at hand, `upper` its upper-cased form, with the row of its long
// form; gives false where it is none.
bool read_double_dash(const std::string& upper, Arguments& args, Settings& s) {
  const std::string arg = args.argv[args.at];
  for (const OptionRow& row : rows) {
    if (row.long_form == nullptr) continue;
    const std::string name = dashed(row.long_form, 2);
    if (row.takes == Takes::nothing) {
      if (upper != name) continue;
      take(row, arg, std::string(), s);
      return true;
    }
    if (upper == name) {
      take_next(row, arg, args, s);
      return true;
    }
    // The "=" belongs to the test: without it --area would also take --areas=FILE. The value is
    // cut from arg, not from upper, so that it keeps its case: for --log=Run.txt the name has 5
    // characters, and arg.substr(6) gives "Run.txt".
    if (!begins_with(upper, name + "=")) continue;
    const std::string value = arg.substr(name.size() + 1);
    // --jobs=0 ends the search here, and read_arguments then records the whole argument as
    // unknown.
    if (row.takes == Takes::jobs && !is_jobs(value)) return false;
    take(row, arg, value, s);
    return true;
  }
  return false;
}

// Whether the single-dash form `form` of an option that matches as `match` matches `upper`.
bool single_dash_matches(std::string_view upper, const std::string& form, Match match) {
  // By prefix, -Keep counts as -k, but -log counts as -l and drops line feeds; only --log names
  // the log file.
  return match == Match::prefix ? begins_with(upper, form) : upper == form;
}

// Reads the single-dash argument of workers, -jN or -j N, where `upper` is one; gives whether it
// is.
bool read_jobs(const OptionRow& row, const std::string& upper, Arguments& args, Settings& s) {
  const std::string arg = args.argv[args.at];
  const std::string form = dashed(row.short_form, 1);
  if (upper == form) {
    take_next(row, arg, args, s);
    return true;
  }
  // For -j8 the form is "-J" and the rest "8". -jobs leaves "obs" and -j100 leaves "100", neither
  // a number of workers, so both are turned down. The row must have a short form, as dashed does
  // not test for null.
  if (!begins_with(upper, form) || !is_jobs(std::string_view(arg).substr(form.size())))
    return false;
  take(row, arg, arg.substr(form.size()), s);
  return true;
}

// Reads the single-dash argument at hand, `upper` its upper-cased form: every row that it
// matches fills its setting. Gives false where it matches none.
bool read_single_dash(const std::string& upper, Arguments& args, Settings& s) {
  const std::string arg = args.argv[args.at];
  bool matched = false;
  for (const OptionRow& row : rows) {
    if (row.takes == Takes::jobs) {
      // The call stands to the left of ||, so it is made even where an earlier row has matched.
      matched = read_jobs(row, upper, args, s) || matched;
      continue;
    }
    bool matches = row.short_form != nullptr &&
                   single_dash_matches(upper, dashed(row.short_form, 1), row.match);
    // -nolf matches here, since it does not begin with the short form -l. A row with
    // single_dash_long must have a long form, which is not tested for null.
    if (!matches && row.single_dash_long)
      matches = single_dash_matches(upper, dashed(row.long_form, 1), row.match);
    if (matches) take(row, arg, std::string(), s);
    matched = matched || matches;
  }
  return matched;
}

// Sets the switch of every MORVA spelling that stands anywhere in `value`.
void read_environment(const char* value, Settings& s) {
  // Every spelling is tried at every position, so no separator is needed: "-NOLF-QUIET" turns on
  // both. The fill is called directly, not through take, so these switches are not noted in
  // s.options as those of the command line are.
  for (; *value != '\0'; ++value)
    for (const OptionRow& row : rows)
      if (row.environment != nullptr && prefix_match(row.environment, value) == 0)
        row.fill(s, {row.environment, std::string()});
}

// The positional arguments in their slots: with more than four, the last three are outfile,
// fromcharset and tocharset and the others infiles.
void sort_positional(Settings& s) {
  const std::vector<std::string>& positional = s.positional;
  std::size_t next = 0;
  // The five arguments `a b out 1 2` give the infiles a and b, and next becomes 2, the place of
  // out.
  if (positional.size() > 4) {
    s.raw_infiles.assign(positional.begin(), positional.end() - 3);
    next = positional.size() - 3;
  } else {
    // With no argument at all one empty infile is stored, so the list has at least one entry; next
    // is then past the end, and the slots below stay as they were.
    s.raw_infiles.push_back(positional.empty() ? std::string() : positional[0]);
    next = 1;
  }
  for (const std::string& infile : s.raw_infiles) s.infiles.push_back(with_slashes(infile));
  std::string* const rest[] = {&s.outfile, &s.fromcharset, &s.tocharset};
  for (std::string* slot : rest)
    if (next < positional.size()) *slot = positional[next++];
  s.outfile = with_slashes(s.outfile);
}

RunMode mode_of(const Settings& s) {
  // The first test that holds decides, whatever the order on the command line: --help goes before
  // --version, and both before --info. A filter needs exactly one infile, so `a - - 1 2` is a
  // conversion, with a and - as its infiles.
  if (s.help) return RunMode::help;
  if (s.version) return RunMode::version;
  if (s.info) return RunMode::info;
  if (s.infiles.size() == 1 && s.infiles[0] == "-" && s.outfile == "-") return RunMode::filter;
  return RunMode::conversion;
}

}  // namespace

std::span<const OptionRow> option_rows() {
  return rows;
}

Settings read_arguments(int argc, char** argv, const char* environment) {
  Settings s;
  s.argument_count = argc - 1;
  Arguments args{argc, argv, 1};
  for (; args.at < argc; ++args.at) {
    const std::string arg = argv[args.at];
    if (is_positional(arg)) {
      s.positional.push_back(arg);
      continue;
    }
    const std::string upper = upper_case(arg.c_str());
    if (arg[1] == '-') {
      if (!read_double_dash(upper, args, s) && !s.unknown_long) s.unknown_long = arg;
    } else if (!read_single_dash(upper, args, s)) {
      s.ignored.push_back(arg);
    }
  }
  // Reading MORVA after the arguments gives the same switches as reading it before them, since
  // they can only be turned on: the command line cannot undo what MORVA sets.
  if (environment != nullptr) read_environment(environment, s);
  // This has to come before mode_of, which looks at infiles and outfile.
  sort_positional(s);
  s.mode = mode_of(s);
  return s;
}

std::string option_label(const OptionRow& row) {
  // Gives labels such as "-k, --kludge", "-jN, --jobs=N" and "--bad=DIR".
  std::string label;
  if (row.short_form != nullptr) {
    label += '-';
    label += row.short_form;
    if (row.takes == Takes::jobs) label += row.value_name;
  }
  if (row.long_form != nullptr) {
    if (!label.empty()) label += ", ";
    label += "--";
    label += row.long_form;
    if (row.takes != Takes::nothing) {
      label += '=';
      label += row.value_name;
    }
  }
  return label;
}

std::string options_help() {
  // The texts start in this column, after the label and at least two blanks.
  constexpr std::size_t text_column = 17;
  std::string help;
  for (const OptionRow& row : rows) {
    // --from and --to have no text of their own and are left out; the text of --info tells of
    // them.
    if (row.help == nullptr) continue;
    if (row.heading != nullptr) {
      help += row.heading;
      help += '\n';
    }
    std::string line = "  " + option_label(row);
    // "  -k, --kludge" is 14 wide and gets 3 blanks, up to column 17. "  --area=PATTERN=SET" is 20
    // wide and gets the least, 2, so its text starts at 22, while its further lines start at 17
    // again.
    line.append(line.size() + 2 > text_column ? 2 : text_column - line.size(), ' ');
    for (const char* p = row.help; *p != '\0'; ++p) {
      // An @ is replaced by the version, as in the tag line that the text of -k shows, so a help
      // text cannot show an @ itself.
      if (*p == '@') {
        line += version_text;
      } else if (*p == '\n') {
        help += line + '\n';
        line.assign(text_column, ' ');
      } else {
        line += *p;
      }
    }
    help += line + '\n';
  }
  return help;
}

}  // namespace morva
