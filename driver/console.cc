#include "driver/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace morva {

// Keeps the errno of the first write to standard output that failed: stdio keeps only the fact.
void Console::note_failure() {
  if (stdout_error_ == 0 && std::ferror(stdout)) stdout_error_ = errno != 0 ? errno : EIO;
}

void Console::line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  note_failure();
}

void Console::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  note_failure();
}

void Console::error(std::string_view what, int err) {
  std::fflush(stdout);
  note_failure();
  std::fwrite(what.data(), 1, what.size(), stderr);
  std::fprintf(stderr, ": %s\n", std::strerror(err));
}

void Console::line_in_pieces(std::span<const std::string_view> pieces) {
  for (const std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
  std::fputc('\n', stdout);
  note_failure();
}

void Console::error_in_pieces(std::span<const std::string_view> what, int err) {
  std::fflush(stdout);
  note_failure();
  for (const std::string_view piece : what) std::fwrite(piece.data(), 1, piece.size(), stderr);
  std::fprintf(stderr, ": %s\n", std::strerror(err));
}

void Console::write_error(std::string_view text) {
  std::fflush(stdout);
  note_failure();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

int Console::finish() {
  std::fflush(stdout);
  note_failure();
  return stdout_error_;
}

}  // namespace morva
