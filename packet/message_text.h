#pragma once
#include <cstddef>

#include "packet/conversion.h"
#include "packet/output_buffer.h"
#include "packet/report.h"

namespace morva {

// Writes the text of one message, converted from `c.from` to `c.to`, and its closing 0 to `out`.
// `text` holds `length` bytes; the last one is the closing 0. Kludge lines pass untranslated;
// CHARSET, CHRS and I51 kludges change the source set and are removed, each removed CHARSET or
// CHRS line with an "Old CHRS: name" line to `report`. The options of `c` decide whether the
// new set kludge and tag line are placed and whether LF and soft CR are dropped.
void convert_message_text(const unsigned char* text, std::size_t length, OutputBuffer& out,
                          const Conversion& c, Report& report);

}  // namespace morva
