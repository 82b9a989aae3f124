/*
 * Builds the two texts in which morva describes itself, both from the same table of sets.
 * banner_text puts the title and version before the single line that banner_sets_line makes, while
 * help_text puts the usage lines before the list from options_help and then gives each set a block
 * of its own. A set added to the table so reaches both texts without a change here, and
 * ascii_forms_target is added after the loop in each.
 */
#include "driver/help.h"

#include <string_view>
#include <vector>

#include "charset/charset_names.h"
#include "charset/sets.h"
#include "driver/options.h"
#include "packet/version.h"

namespace morva {
namespace {

// The banner's line of sets: every set that has a name there, the numbers of the others (which
// --help lists), then the ASCII target.
std::string banner_sets_line() {
  std::string line = "Sets:";
  // Appended piece by piece: g++ 12 takes `" " + std::string` for an overlapping copy.
  const auto add = [&line](const CharsetInfo& set) {
    line += ' ';
    line += std::to_string(set.number);
    line += ' ';
    line += set.banner_name;
  };
  // -1 means that no unnamed set was met yet, since 0 is itself the number of a set.
  int first_unnamed = -1;
  for (const CharsetInfo& set : charsets)
    if (set.banner_name != nullptr) {
      add(set);
      line += ',';
    } else if (first_unnamed < 0) {
      first_unnamed = set.number;
    }
  // Only the first unnamed number is kept, so the range holds only while the sets without a banner
  // name come last and are numbered without a gap: with 20 sets, of which 11 to 19 have no name,
  // this adds " 11-19 more (see --help),".
  if (first_unnamed >= 0) {
    line += ' ';
    line += std::to_string(first_unnamed);
    line += '-';
    line += std::to_string(charset_count - 1);
    line += " more (see --help),";
  }
  add(ascii_forms_target);
  return line;
}

}  // namespace

const char* const environment_help =
    "The environment variable MORVA adds -KLUDGE, -NOLF, -NOSOFT, -REPLACE, -QUIET, -EXACT,\n"
    "-NAMES, -DETECT, -DRYRUN and -TRANSLIT.\n";

std::string banner_text() {
  std::string text = "\n\nMORVA - Packet translator version ";
  text += version_text;
  text += "\nConverts the character sets of FidoNet type 2 packets\n";
  text += banner_sets_line();
  text += "\n\n";
  return text;
}

std::string help_text() {
  std::string text =
      "Usage: morva infile... outfile fromcharset tocharset [options]\n"
      "       morva - - fromcharset tocharset [options]\n"
      "       morva --info packet... [--from set] [--to set]\n"
      "\n"
      "Converts the character sets of FidoNet type-2 packets. Every packet that matches infile\n"
      "(a path whose last part may hold the wildcards * and ?; quote it) is written, converted,\n"
      "under its own name into the folder outfile, which may be the input folder itself. With\n"
      "- - it converts the packet of standard input to standard output, which gets nothing\n"
      "unless the packet converts whole; the console then goes to the error stream.\n"
      "\n"
      "Options, anywhere among the arguments, in any case; -k, -l and -s also by their\n"
      "beginning (-Keep is -k), the others only whole:\n" +
      options_help() + environment_help +
      "\n"
      "Sets, by number or by name, as a set kludge names it (cp437, latin-1, +7_fido); a name\n"
      "counts only where no letter or digit follows it (UKR 2, not UKRAINE). For each set: what\n"
      "it is, the kludge that -k writes for it, and its names:\n";
  const auto add_set = [&text](const CharsetInfo& set) {
    const std::string number = std::to_string(set.number);
    // Pads the number to four columns, so "7" gets three blanks; with more than four characters
    // the unsigned count would wrap round to a huge one.
    text += std::string(4 - number.size(), ' ') + number + "  " + set.description + "\n";
    text += "      writes ";
    text += set.kludge;
    std::string line = "      names";
    const std::vector<std::string_view> names = charset_names_of(set.number);
    if (names.empty()) line += " none";
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The 2 is room for the separator: a line of 90 characters and a name of 5 would come to 97,
      // so the line goes out first. Its newline is written ahead of it, because the text so far
      // ends without one.
      if (line.size() + names[i].size() + 2 > 96) {
        text += "\n" + line;
        line = "           ";
      }
      line += i == 0 ? " " : ", ";
      line += names[i];
    }
    text += "\n" + line + "\n";
  };
  for (const CharsetInfo& set : charsets) add_set(set);
  add_set(ascii_forms_target);
  text +=
      "\n"
      "Exit status: 0 when every packet was converted or moved by --bad; 1 when a packet was not\n"
      "converted or only in part, or standard output could not be written (with --info: a\n"
      "packet is bad); 9 when the run is refused (the command line, a set, the output folder,\n"
      "the folder of --bad, an input folder that cannot be read).\n"
      "\n"
      "Example: morva 'in/*.pkt' out 1 2 -k   converts code page 437 to Latin-1\n";
  return text;
}

}  // namespace morva
