#include "driver/console.h"

#include <cstdio>
#include <cstring>

namespace morva {

void Console::line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void Console::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void Console::error(std::string_view what, int err) {
  std::fflush(stdout);
  std::fwrite(what.data(), 1, what.size(), stderr);
  std::fprintf(stderr, ": %s\n", std::strerror(err));
}

void Console::write_error(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace morva
