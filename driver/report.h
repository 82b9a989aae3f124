#pragma once
#include <string>

namespace morva {

// The version that the banner shows and the tag line of converted texts carries.
constexpr char version_text[] = "3.1";

// Writes `what`, ": ", the system's text for `err` and a newline to the error stream. Standard
// output is flushed first, so that the two streams keep their order where they share a file.
void report_error(const std::string& what, int err);

}  // namespace morva
