#pragma once
#include <string>

namespace morva {

// The text of `morva --help`: the synopsis, the options, the sets, the exit statuses and an
// example.
std::string help_text();

}  // namespace morva
