#pragma once
// The rules of a run, as given and as read: of areas (the set of echomail without a set kludge)
// and of links (the set a packet is converted into, or its messages without a set kludge read
// in, by its destination or origin), from options and from files.
#include <vector>

#include "packet/conversion.h"
#include "packet/report.h"

namespace morva {

// What a rule decides.
enum class RuleKind { area, to_link, from_link };

// A rule as given: `--area=PATTERN=SET`, `--to-link=PATTERN=SET`, `--from-link=PATTERN=SET`, or a
// file of them (`--areas=FILE`, `--links=FILE`; a file of links holds both kinds, a line
// without "from" or "to" being the destination's).
struct GivenRule {
  RuleKind kind;
  bool file;
  std::string given;  // the option as given
  std::string value;  // PATTERN=SET, or the file's path
};

// Reads the rules `given`, in their order, into `c`. Gives false, after the refusal's line on
// `refusals`, at the first rule or file that cannot be used: "Can't use area rule ...: why",
// "Can't read link rules FILE: why".
[[nodiscard]] bool read_rules(const std::vector<GivenRule>& given, Conversion& c, Report& refusals);

}  // namespace morva
