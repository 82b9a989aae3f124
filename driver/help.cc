#include "driver/help.h"

#include <string_view>
#include <vector>

#include "charset/charset_names.h"
#include "charset/sets.h"
#include "packet/version.h"

namespace morva {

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
      "beginning (-Keep is -k), the others only whole:\n"
      "  -k, --kludge   write the target's set kludge and the tag line ^ATQ: " +
      std::string(version_text) +
      " into every text\n"
      "  -l, --nolf     drop line feeds from texts\n"
      "  -s, --nosoft   drop soft carriage returns (0x8D) from texts in sets 0 to 10\n"
      "  -r, --replace  convert a message holding bytes or characters that a set lacks, with "
      "\"?\"\n"
      "                 for what the target cannot hold, rather than leave it as it was\n"
      "  -q, --quiet    print nothing but refusals and the lines of packets that failed\n"
      "  -jN, --jobs=N  convert with N workers at once (1 to 64)\n"
      "  -n, --dry-run  say what the run would do, but make, write, move and remove nothing\n"
      "  --bad=DIR      move packets that cannot be converted for what they hold (not a packet,\n"
      "                 another packet type, a message of a wrong type) into the folder DIR\n"
      "  -h, --help     this text\n"
      "  -V, --version  the version\n"
      "  -x, --exact    map every character through Unicode, between the eleven sets 0 to 10 too\n"
      "                 (code page 437's plus-minus is Latin-1's plus-minus, not n tilde)\n"
      "  --names        convert the addressee's and sender's names too, as the subject is\n"
      "  --ibmpc=SET    what a set kludge naming IBMPC means where no CODEPAGE line says (866 in\n"
      "                 Russian mail; 1 when not given)\n"
      "A message without a set kludge is read in the first set of these that applies, and\n"
      "else in fromcharset:\n"
      "  --detect       UTF-8, where subject and text are UTF-8 with letters beyond ASCII\n"
      "  --area=PATTERN=SET  the set of echomail whose area matches PATTERN (* and ?, any case);\n"
      "                 the first rule that matches decides; repeatable\n"
      "  --areas=FILE   rules read from FILE, one \"PATTERN SET\" a line (# for comments)\n"
      "  --netmail=SET  the set of netmail, messages without an AREA line\n"
      "  --info         show what the packets hold, converting nothing; --from names the set of\n"
      "                 messages without a set kludge (1 when not given), --to a target whose\n"
      "                 conversion is judged for each message\n"
      "The environment variable MORVA adds -KLUDGE, -NOLF, -NOSOFT, -REPLACE, -QUIET, -EXACT,\n"
      "-NAMES, -DETECT and -DRYRUN.\n"
      "\n"
      "Sets, by number or by name, as a set kludge names it (cp437, latin-1, +7_fido); a name\n"
      "counts only where no letter or digit follows it (UKR 2, not UKRAINE). For each set: what\n"
      "it is, the kludge that -k writes for it, and its names:\n";
  const auto add_set = [&text](const CharsetInfo& set) {
    const std::string number = std::to_string(set.number);
    text += std::string(4 - number.size(), ' ') + number + "  " + set.description + "\n";
    text += "      writes ";
    text += set.kludge;
    std::string line = "      names";
    const std::vector<std::string_view> names = charset_names_of(set.number);
    if (names.empty()) line += " none";
    for (std::size_t i = 0; i < names.size(); ++i) {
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
