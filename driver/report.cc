/*
 * Formats an errno value as one line on stderr through C stdio.
 */
#include "driver/report.h"

#include <cstdio>
#include <cstring>

namespace morva {

void report_error(const std::string& what, int err) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(err));
}

}  // namespace morva
