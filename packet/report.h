#pragma once
#include <string>
#include <string_view>
#include <vector>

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

// What a report has to say, gathered to be passed on later: each line with the stream it goes
// to, in the order they came.
class GatheredReport : public Report {
 public:
  void line(std::string_view text) override;
  void error(std::string_view what, int err) override;
  // Passes every gathered line on to `report`, in the order they came.
  void replay(Report& report) const;

 private:
  // Every line's text, one after another in one string, so that a line costs no allocation.
  struct Said {
    std::size_t end;  // of the line's text in text_
    int err;          // -1 for a line of standard output
  };
  std::string text_;
  std::vector<Said> said_;
};

// `text` from a packet or a file name, made safe for a console line: each byte below 0x20 and
// the byte 0x7F becomes "?", so that no such text can move the cursor, send a terminal escape
// or forge a line.
inline std::string console_safe(std::string_view text) {
  std::string safe(text);
  for (char& c : safe)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return safe;
}

}  // namespace morva
