#pragma once
// The console of a run: the report that writes lines to standard output and failures to the error
// stream, in their order.
#include <span>
#include <string>
#include <string_view>

#include "packet/report.h"

namespace morva {

// The console of a run: lines to standard output, failures in the system's error form to the
// error stream. Standard output is flushed before each write to the error stream, so that the
// two keep their order where they share a file.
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
  // Flushes standard output; gives 0, or the errno of the first write to it that failed.
  int finish();

 private:
  void note_failure();
  int stdout_error_ = 0;
};

}  // namespace morva
