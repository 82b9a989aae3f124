#include "driver/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morva {

// Keeps the errno of the first write to standard output that failed: stdio keeps only the fact.
void Console::note_failure() {
  if (stdout_error_ == 0 && std::ferror(stdout)) stdout_error_ = errno != 0 ? errno : EIO;
}

// Standard output first, so that the two streams keep their order.
void Console::before_error_stream() {
  erase_progress();
  std::fflush(stdout);
  note_failure();
}

void Console::line(std::string_view text) {
  erase_progress();
  std::fwrite(text.data(), 1, text.size(), lines_);
  std::fputc('\n', lines_);
  note_failure();
}

void Console::write(std::string_view text) {
  erase_progress();
  std::fwrite(text.data(), 1, text.size(), lines_);
  note_failure();
}

void Console::error(std::string_view what, int err) {
  before_error_stream();
  std::fwrite(what.data(), 1, what.size(), stderr);
  std::fprintf(stderr, ": %s\n", std::strerror(err));
}

void Console::line_in_pieces(std::span<const std::string_view> pieces) {
  erase_progress();
  for (const std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), lines_);
  std::fputc('\n', lines_);
  note_failure();
}

void Console::error_in_pieces(std::span<const std::string_view> what, int err) {
  before_error_stream();
  for (const std::string_view piece : what) std::fwrite(piece.data(), 1, piece.size(), stderr);
  std::fprintf(stderr, ": %s\n", std::strerror(err));
}

void Console::write_error(std::string_view text) {
  before_error_stream();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void Console::show_progress(std::string_view text) {
  std::fflush(stdout);
  note_failure();
  // Within the terminal's width as it is now, one column short of it: a line that wraps would
  // leave a stale copy at every drawing, and one that fills the last column would lose its last
  // character to the clearing after it.
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    text = text.substr(0, static_cast<std::size_t>(size.ws_col) - 1);
  // Back to the line's start, the new text, and the rest of the old line cleared.
  std::fputc('\r', stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputs("\x1b[K", stderr);
  std::fflush(stderr);
  progress_shown_ = true;
}

void Console::erase_progress() {
  if (!progress_shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  progress_shown_ = false;
}

int Console::finish() {
  erase_progress();
  std::fflush(stdout);
  note_failure();
  return stdout_error_;
}

}  // namespace morva
