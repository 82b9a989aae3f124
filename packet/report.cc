/*
 * Makes text fit for a console line, and holds report lines back until they can be passed on. The
 * sanitizers swap bytes one for one, so length and offsets stay as they were. A gathered report
 * appends each text to one string and records only its length and error number, from which replay
 * finds the pieces again in order.
 */
#include "packet/report.h"

#include "charset/code_pages.h"

namespace morva {

std::string console_safe(std::string_view text) {
  std::string safe(text);
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = bytes + text.size();
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) safe[i] = '?';
      ++i;
      continue;
    }
    // A lone 0x9B becomes "?", while 0xC3 0xA9 decodes and is kept.
    const Decoded d = decode_utf8(bytes + i, end);
    if (d.c == no_char) {
      // Of a broken sequence only its C1 bytes are controls; the others are shown as they are.
      for (int k = 0; k < d.length; ++k)
        if (bytes[i + k] <= 0x9F) safe[i + k] = '?';
    }
    i += static_cast<std::size_t>(d.length);
  }
  return safe;
}

std::string console_safe_set_name(std::string_view text) {
  std::string safe(text);
  for (char& c : safe)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return safe;
}

namespace {

std::string joined(std::span<const std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

}  // namespace

void Report::line_in_pieces(std::span<const std::string_view> pieces) {
  // Joining allocates, so a report that must speak when memory is out has to override this.
  line(joined(pieces));
}

void Report::error_in_pieces(std::span<const std::string_view> what, int err) {
  error(joined(what), err);
}

namespace {

constexpr std::size_t longest_gathered_line = UINT32_MAX;

}  // namespace

void GatheredReport::line(std::string_view text) {
  // Cut before the append, so that the recorded length matches the bytes stored; otherwise replay
  // would misplace every later line.
  text = text.substr(0, longest_gathered_line);
  text_.append(text);
  said_.push_back({static_cast<std::uint32_t>(text.size()), -1});
}

void GatheredReport::error(std::string_view what, int err) {
  what = what.substr(0, longest_gathered_line);
  text_.append(what);
  // `err` must not be negative here, since replay takes that as the mark of an ordinary line; 0 is
  // still an error.
  said_.push_back({static_cast<std::uint32_t>(what.size()), err});
}

void GatheredReport::replay(Report& report) const {
  std::size_t begin = 0;
  for (const Said& s : said_) {
    const std::string_view text(text_.data() + begin, s.length);
    if (s.err < 0)
      report.line(text);
    else
      report.error(text, s.err);
    // Lengths 2 and 3 give begins 0 and 2.
    begin += s.length;
  }
}

}  // namespace morva
