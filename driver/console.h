#pragma once
// The console of a run: the report that writes lines to standard output and failures to the error
// stream, in their order, and to the run's log where it keeps one; and the progress line that a
// terminal may show at its foot.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "driver/log.h"
#include "packet/report.h"

namespace morva {

// The console of a run: lines to standard output, failures in the system's error form to the
// error stream, each also to the log where there is one. Standard output is flushed before each
// write to the error stream, so that the two keep their order where they share a file. A progress
// line, where one is shown, is erased before anything else is written.
class Console : public Report {
 public:
  void line(std::string_view text) override;
  void error(std::string_view what, int err) override;
  // The pieces written one after another: nothing is allocated to say them on the screen.
  void line_in_pieces(std::span<const std::string_view> pieces) override;
  void error_in_pieces(std::span<const std::string_view> what, int err) override;
  // Text to standard output as it stands, without a newline of its own, and not to the log.
  void write(std::string_view text);
  // Text to the error stream as it stands, and not to the log: the banner.
  void write_error(std::string_view text);
  // A line of the error stream that is no failure ("Ignores unknown option"), to the log too.
  void error_line(std::string_view text);
  // From now on the lines of standard output go to the error stream: standard output carries a
  // packet.
  void lines_to_error_stream() { lines_ = stderr; }

  // From now on every line and failure goes to `log` too (borrowed: it stays open as long). A
  // log that cannot be written is said once on the error stream, and left alone after.
  void keep_log(RunLog& log) { log_ = &log; }
  // A quiet run: what unless_quiet() is given reaches the log alone.
  void set_quiet(bool quiet) { unless_quiet_.quiet = quiet; }
  // What a quiet run does not show: on the screen unless the run is quiet, in the log always.
  Report& unless_quiet() { return unless_quiet_; }
  // The screen alone, for lines that the log holds already.
  Report& screen() { return screen_; }
  // The log alone, for what the screen never shows.
  Report& log_only() { return log_only_; }
  // Whether the console keeps a log.
  bool logs() const { return log_ != nullptr; }

  // Shows `text` on the error stream, a terminal, as the progress line, in place of the one
  // before, cut to the terminal's width. The log never has it.
  void show_progress(std::string_view text);
  // Erases the progress line, where one is shown.
  void erase_progress();
  // Flushes standard output; gives 0, or the errno of the first write to it that failed.
  int finish();

 private:
  // Where a line of the console goes.
  class Reach : public Report {
   public:
    Reach(Console& console, bool screen, bool log)
        : console_(console), screen_(screen), log_(log) {}
    void line(std::string_view text) override;
    void error(std::string_view what, int err) override;
    void line_in_pieces(std::span<const std::string_view> pieces) override;
    void error_in_pieces(std::span<const std::string_view> what, int err) override;
    bool quiet = false;  // the screen left out

   private:
    bool on_screen() const { return screen_ && !quiet; }
    Console& console_;
    bool screen_;
    bool log_;
  };

  void screen_line(std::span<const std::string_view> pieces);
  void screen_error(std::span<const std::string_view> what, int err);
  void log_line(std::span<const std::string_view> pieces, int err);
  void note_failure();
  void before_error_stream();

  std::FILE* lines_ = stdout;
  bool progress_shown_ = false;
  int stdout_error_ = 0;
  RunLog* log_ = nullptr;
  bool log_failed_ = false;
  Reach unless_quiet_{*this, true, true};
  Reach screen_{*this, true, false};
  Reach log_only_{*this, false, true};
};

}  // namespace morva
