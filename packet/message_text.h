#pragma once
// The text of one message converted: its set kludges found, honoured and removed, kludge lines
// passed, the rest translated, the new kludge lines placed, line feeds and soft CRs dropped.
#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "charset/unicode_text.h"
#include "packet/conversion.h"
#include "packet/output_buffer.h"
#include "packet/report.h"

namespace morva {

// The set kludges of a text (CHARSET, CHRS and I51 lines) and its CODEPAGE line, as its
// conversion will meet them.
struct SetKludgeScan {
  std::size_t count = 0;     // set kludges in the text, known or not, those beyond `sets` included
  bool first_known = false;  // the first set kludge names a set; it is:
  CharsetId first = 0;
  bool unknown = false;       // a CHARSET or CHRS line names no set; the first such name, cut
  std::string unknown_name;   // to 79 bytes:
  bool beyond_table = false;  // a set kludge names a set beyond the eleven
  bool ibmpc_named = false;   // a set kludge gives an IBMPC name ("IBMPC 2", "IBM PC")
  bool codepage = false;      // the text holds a CODEPAGE line; of the first one, the set its
  CharsetId codepage_set = charset_unknown;  // value names and the value as held (79 bytes):
  std::string codepage_value;
  bool codepage_applies = false;        // a CODEPAGE line and an IBMPC name: the line is removed
  CharsetId ibmpc_set = charset_cp437;  // what an IBMPC name gives in this text
  // The sets that the first set kludges give, in their order (charset_unknown for none), so that
  // the conversion need not look their names up again.
  static constexpr std::size_t sets_held = 4;
  std::array<CharsetId, sets_held> sets{};
};

// Looks through `text` (`length` bytes, the last its closing 0) for its set kludges and CODEPAGE
// lines. An IBMPC name gives the set of the first CODEPAGE line's number where the text holds
// one, or else `ibmpc`.
SetKludgeScan scan_set_kludges(const unsigned char* text, std::size_t length, CharsetId ibmpc);

// The same where the text's ^A bytes are known: `ctrl_a_at` gives where each stands, as indexes
// into the text, in their order.
SetKludgeScan scan_set_kludges(const unsigned char* text, std::size_t length, CharsetId ibmpc,
                               std::span<const std::size_t> ctrl_a_at);

// Whether some part of a text that starts in `start`, with the set kludges of `scan`, is read
// through Unicode in conversion `c`.
bool text_through_unicode(const SetKludgeScan& scan, CharsetId start, const Conversion& c);

// Writes the text of one message, converted from `c.from` to `c.to`, and its closing 0 to `out`.
// `text` holds `length` bytes; the last one is the closing 0. Kludge lines pass untranslated;
// CHARSET, CHRS and I51 kludges change the source set and are removed, each removed CHARSET or
// CHRS line with an "Old CHRS: name" line to `report`. The options of `c` decide whether the
// new set kludge and tag line are placed and whether LF and soft CR are dropped. Where a part of
// the text goes through Unicode, the bytes its set does not define and the characters the target
// lacks are given back, and written as `c.replace` says. The text starts in `start`; `scan` is
// what scan_set_kludges found in it.
UnicodeFaults convert_message_text(const unsigned char* text, std::size_t length, OutputBuffer& out,
                                   const Conversion& c, CharsetId start, const SetKludgeScan& scan,
                                   Report& report);

// The same for a text that starts in `c.from`, scanned here.
UnicodeFaults convert_message_text(const unsigned char* text, std::size_t length, OutputBuffer& out,
                                   const Conversion& c, Report& report);

}  // namespace morva
