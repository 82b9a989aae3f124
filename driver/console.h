#pragma once
// The console of a run: the report that writes lines to standard output and failures to the error
// stream, in their order, and the progress line that a terminal may show at its foot.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "packet/report.h"

namespace morva {

// The console of a run: lines to standard output, failures in the system's error form to the
// error stream. Standard output is flushed before each write to the error stream, so that the
// two keep their order where they share a file. A progress line, where one is shown, is erased
// before anything else is written.
class Console : public Report {
 public:
  void line(std::string_view text) override;
  void error(std::string_view what, int err) override;
  // The pieces written one after another: nothing is allocated to say them.
  void line_in_pieces(std::span<const std::string_view> pieces) override;
  void error_in_pieces(std::span<const std::string_view> what, int err) override;
  // Text to standard output as it stands, without a newline of its own.
  void write(std::string_view text);
  // Text to the error stream as it stands.
  void write_error(std::string_view text);
  // From now on the lines of standard output go to the error stream: standard output carries a
  // packet.
  void lines_to_error_stream() { lines_ = stderr; }
  // Shows `text` on the error stream, a terminal, as the progress line, in place of the one
  // before, cut to the terminal's width.
  void show_progress(std::string_view text);
  // Erases the progress line, where one is shown.
  void erase_progress();
  // Flushes standard output; gives 0, or the errno of the first write to it that failed.
  int finish();

 private:
  void note_failure();
  void before_error_stream();
  std::FILE* lines_ = stdout;
  bool progress_shown_ = false;
  int stdout_error_ = 0;
};

}  // namespace morva
