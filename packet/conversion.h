#pragma once
// The settings of a run's conversion, from the command line and MORVA: the sets, the options, the
// rules for messages without a set kludge and the kernel chosen at start.
#include <string>
#include <vector>

#include "charset/byte_runs.h"
#include "charset/charset_table.h"

namespace morva {

// A rule for the set of echomail without a set kludge: messages of the areas whose tags match
// `pattern` ("*" and "?" as in file names, letters in any case) are read in `set`.
struct AreaRule {
  std::string pattern;
  CharsetId set;
};

// A rule of a link: packets whose address, "ZONE:NET/NODE", matches `pattern` ("*" and "?" as in
// file names) are converted into `set` (the destination's rules), or their messages without a
// set kludge are read in it (the origin's).
struct LinkRule {
  std::string pattern;
  CharsetId set;
};

// What the command line and MORVA asked for, filled once by the driver and passed by const
// reference down to the text conversion.
struct Conversion {
  CharsetId from = 1;
  CharsetId to = 2;
  bool kludge = false;              // write a set kludge and a tag line into every text
  bool nolf = false;                // drop line feeds
  bool nosoft = false;              // drop soft carriage returns (0x8D) of the eleven sets
  bool replace = false;             // convert a message with what its sets lack, as U+FFFD and "?"
  bool translit = false;            // write a character the target lacks as its transliteration
  bool exact = false;               // every pair through Unicode, the eleven's too
  bool names = false;               // convert the addressee's and sender's names too
  CharsetId ibmpc = charset_cp437;  // what an IBMPC name gives where no CODEPAGE line says
  // The set of a message without a set kludge: UTF-8 where it reads as UTF-8 (`detect`), else
  // that of the first area rule its area matches, else `netmail` for one without an area line
  // (charset_unknown: none), else `from_link` where a rule of the packet's origin gave one, else
  // `from`.
  bool detect = false;
  std::vector<AreaRule> areas;
  CharsetId netmail = charset_unknown;
  // The rules of links, the first that matches deciding: into the set of the destination's, and
  // from the set of the origin's.
  std::vector<LinkRule> to_links;
  std::vector<LinkRule> from_links;
  CharsetId from_link = charset_unknown;  // what the origin's rules gave the packet at hand
  RunKernel kernel = RunKernel::plain;    // the translation kernel chosen at start
};

}  // namespace morva
