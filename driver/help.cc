#include "driver/help.h"

#include "charset/sets.h"
#include "packet/version.h"

namespace morva {

std::string help_text() {
  std::string text =
      "Usage: morva infile... outfile fromcharset tocharset [options]\n"
      "       morva --info packet... [--from set]\n"
      "\n"
      "Converts the character sets of FidoNet type-2 packets. Every packet that matches infile\n"
      "(a path whose last part may hold the wildcards * and ?; quote it) is written, converted,\n"
      "under its own name into the folder outfile, which may be the input folder itself.\n"
      "\n"
      "Options, anywhere among the arguments; the short ones in any case and by their\n"
      "beginning (-Keep is -k):\n"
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
      "  -h, --help     this text\n"
      "  -V, --version  the version\n"
      "  --info         show what the packets hold, converting nothing; --from names the set of\n"
      "                 messages without a set kludge (1 when not given)\n"
      "The environment variable MORVA adds -KLUDGE, -NOLF, -NOSOFT, -REPLACE and -QUIET.\n"
      "\n"
      "Sets, by number or by name (as a set kludge names it, such as cp437 or latin-1):\n";
  const auto add_set = [&text](const CharsetInfo& set) {
    const std::string number = std::to_string(set.number);
    text += std::string(4 - number.size(), ' ') + number + "  " + set.description + "\n";
  };
  for (const CharsetInfo& set : charsets) add_set(set);
  add_set(ascii_forms_target);
  text +=
      "\n"
      "Exit status: 0 when every packet was converted; 1 when a packet was not converted or\n"
      "only in part, or standard output could not be written (with --info: a packet is bad);\n"
      "9 when the run is refused (the command line, a set, the output folder, an input folder\n"
      "that cannot be read).\n"
      "\n"
      "Example: morva 'in/*.pkt' out 1 2 -k   converts code page 437 to Latin-1\n";
  return text;
}

}  // namespace morva
