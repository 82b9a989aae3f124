#pragma once
// The text of `morva --help`: the synopsis, the options, every set with its number and what it
// is, the exit statuses and an example.
#include <string>

namespace morva {

// The text of `morva --help`: the synopsis, the options, the sets, the exit statuses and an
// example.
std::string help_text();

}  // namespace morva
