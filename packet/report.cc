#include "packet/report.h"

namespace morva {

void GatheredReport::line(std::string_view text) {
  text_.append(text);
  said_.push_back({text_.size(), -1});
}

void GatheredReport::error(std::string_view what, int err) {
  text_.append(what);
  said_.push_back({text_.size(), err});
}

void GatheredReport::replay(Report& report) const {
  std::size_t begin = 0;
  for (const Said& s : said_) {
    const std::string_view text(text_.data() + begin, s.end - begin);
    if (s.err < 0)
      report.line(text);
    else
      report.error(text, s.err);
    begin = s.end;
  }
}

}  // namespace morva
