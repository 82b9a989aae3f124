#pragma once
// The text of one message converted: its set kludges found, honoured and removed, kludge lines
// passed, the rest translated, the new kludge lines placed, line feeds and soft CRs dropped.
#include <array>
#include <cstddef>
#include <string>

#include "charset/unicode_text.h"
#include "packet/conversion.h"
#include "packet/output_buffer.h"
#include "packet/report.h"

namespace morva {

// The set kludges of a text (CHARSET, CHRS and I51 lines), as its conversion will meet them.
struct SetKludgeScan {
  bool first_known = false;  // the first set kludge names a set; it is:
  CharsetId first = 0;
  bool unknown = false;      // a CHARSET or CHRS line names no set; the first such name, cut
  std::string unknown_name;  // to 79 bytes:
  bool unicode = false;      // some part of the text is read through Unicode
  // The sets that the first set kludges name, in their order (charset_unknown for none), so that
  // the conversion need not look their names up again.
  std::array<CharsetId, 4> sets{};
  std::size_t count = 0;  // set kludges in the text, those beyond `sets` included
};

// Looks through `text` (`length` bytes, the last its closing 0) for its set kludges, for a
// conversion into `to` of a text that starts in `from`.
SetKludgeScan scan_set_kludges(const unsigned char* text, std::size_t length, CharsetId from,
                               CharsetId to);

// Writes the text of one message, converted from `c.from` to `c.to`, and its closing 0 to `out`.
// `text` holds `length` bytes; the last one is the closing 0. Kludge lines pass untranslated;
// CHARSET, CHRS and I51 kludges change the source set and are removed, each removed CHARSET or
// CHRS line with an "Old CHRS: name" line to `report`. The options of `c` decide whether the
// new set kludge and tag line are placed and whether LF and soft CR are dropped. Where a part of
// the text goes through Unicode, the bytes its set does not define and the characters the target
// lacks are given back, and written as `c.replace` says. `scan`, where given, is what
// scan_set_kludges found in this text.
UnicodeFaults convert_message_text(const unsigned char* text, std::size_t length,
                                   OutputBuffer& out, const Conversion& c, Report& report,
                                   const SetKludgeScan* scan = nullptr);

}  // namespace morva
