#include "driver/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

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

void Console::screen_line(std::span<const std::string_view> pieces) {
  erase_progress();
  for (const std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), lines_);
  std::fputc('\n', lines_);
  note_failure();
}

void Console::screen_error(std::span<const std::string_view> what, int err) {
  before_error_stream();
  for (const std::string_view piece : what) std::fwrite(piece.data(), 1, piece.size(), stderr);
  if (err == 0)
    std::fputc('\n', stderr);
  else
    std::fprintf(stderr, ": %s\n", std::strerror(err));
}

void Console::log_line(std::span<const std::string_view> pieces, int err) {
  if (log_ == nullptr || log_failed_) return;
  int failed = 0;
  try {
    failed = log_->line(pieces, err);
  } catch (const std::bad_alloc&) {
    return;  // a line that cannot be made for want of memory; the screen has it
  }
  if (failed == 0) return;
  log_failed_ = true;
  const std::string_view what[] = {"Can't write log file ", log_->path()};
  screen_error(what, failed);
}

void Console::line(std::string_view text) {
  const std::string_view pieces[] = {text};
  line_in_pieces(pieces);
}

void Console::error(std::string_view what, int err) {
  const std::string_view pieces[] = {what};
  error_in_pieces(pieces, err);
}

void Console::line_in_pieces(std::span<const std::string_view> pieces) {
  screen_line(pieces);
  log_line(pieces, 0);
}

void Console::error_in_pieces(std::span<const std::string_view> what, int err) {
  screen_error(what, err);
  log_line(what, err);
}

void Console::write(std::string_view text) {
  erase_progress();
  std::fwrite(text.data(), 1, text.size(), lines_);
  note_failure();
}

void Console::write_error(std::string_view text) {
  before_error_stream();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void Console::error_line(std::string_view text) {
  before_error_stream();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  const std::string_view pieces[] = {text};
  log_line(pieces, 0);
}

void Console::Reach::line(std::string_view text) {
  const std::string_view pieces[] = {text};
  line_in_pieces(pieces);
}

void Console::Reach::error(std::string_view what, int err) {
  const std::string_view pieces[] = {what};
  error_in_pieces(pieces, err);
}

void Console::Reach::line_in_pieces(std::span<const std::string_view> pieces) {
  if (on_screen()) console_.screen_line(pieces);
  if (log_) console_.log_line(pieces, 0);
}

void Console::Reach::error_in_pieces(std::span<const std::string_view> what, int err) {
  if (on_screen()) console_.screen_error(what, err);
  if (log_) console_.log_line(what, err);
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
