#pragma once
#include <string_view>

namespace morva {

// What a conversion has to say. The driver prints it; tests record it. The library writes to no
// stream of its own: every console line goes through the Report its caller passes in.
class Report {
 public:
  virtual ~Report() = default;
  // A line for standard output; `text` has no newline.
  virtual void line(std::string_view text) = 0;
  // A failure in the system's error form: `what`, ": ", the system's text for `err`, on the
  // error stream.
  virtual void error(std::string_view what, int err) = 0;
};

}  // namespace morva
