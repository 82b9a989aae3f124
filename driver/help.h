#pragma once
// The texts that tell of morva itself: `morva --help` (the synopsis, the options, every set with
// its number and what it is, the exit statuses and an example) and the banner of a run.
#include <string>

namespace morva {

// The text of `morva --help`: the synopsis, the options, the sets, the exit statuses and an
// example.
std::string help_text();

// The banner that a run writes to the error stream first: the program and its version, what it
// does, and the line of sets.
std::string banner_text();

// The spellings that count in MORVA, as --help names them.
extern const char* const environment_help;

}  // namespace morva
