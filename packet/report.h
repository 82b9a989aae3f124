#pragma once
#include <cstdint>
#include <span>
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
  // error stream; where `err` is 0, `what` says why itself and stands alone.
  virtual void error(std::string_view what, int err) = 0;
  // A line given in pieces that follow one another, for what must be said where there may be no
  // memory to join them; by default they are joined and passed to line().
  virtual void line_in_pieces(std::span<const std::string_view> pieces);
  // A failure whose `what` is given in pieces, as line_in_pieces gives a line.
  virtual void error_in_pieces(std::span<const std::string_view> what, int err);
};

// What a report has to say, gathered to be passed on later: each line with the stream it goes
// to, in the order they came.
class GatheredReport : public Report {
 public:
  void line(std::string_view text) override;
  void error(std::string_view what, int err) override;
  // Passes every gathered line on to `report`, in the order they came.
  void replay(Report& report) const;
  // Forgets every line, keeping the room they took for the next ones.
  void clear() {
    text_.clear();
    said_.clear();
  }

 private:
  // Every line's text, one after another in one string, so that a line costs no allocation; a
  // packet of a million messages says a line for each, so a line's record is kept small.
  struct Said {
    std::uint32_t length;  // of the line's text in text_, cut at 4 GiB
    int err;               // -1 for a line of standard output
  };
  std::string text_;
  std::vector<Said> said_;
};

// A file name or path made safe for a console line: each byte below 0x20, the byte 0x7F and each
// byte from 0x80 to 0x9F that is not part of a well-formed UTF-8 sequence (a C1 control such as
// the 8-bit CSI 0x9B) becomes "?", so that no name can move the cursor, send a terminal escape or
// forge a line; a name in UTF-8 is shown as it is.
std::string console_safe(std::string_view text);

// A set name taken from a packet, made safe for a console line: every byte outside 0x20 to 0x7E
// becomes "?".
std::string console_safe_set_name(std::string_view text);

}  // namespace morva
