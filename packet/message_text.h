#pragma once
#include <cstddef>
#include <cstdio>

#include "charset/charset_table.h"
#include "packet/output_buffer.h"

namespace morva {

// Writes the text of one message, converted from set `from` (0 to 10) to `to` (-1 to 10), and its
// closing 0 to `out`. `text` holds `length` bytes; the last one is the closing 0. Kludge lines
// pass untranslated; CHARSET, CHRS and I51 kludges change the source set and are removed, each
// removed CHARSET or CHRS line with a line on standard output. The option words decide whether
// the new set kludge and tag line are placed and whether LF and soft CR are dropped.
void convert_message_text(const unsigned char* text, std::size_t length, std::FILE* out,
                          CharsetId from, CharsetId to);

// The same, written through `out`'s buffer.
void convert_message_text(const unsigned char* text, std::size_t length, OutputBuffer& out,
                          CharsetId from, CharsetId to);

}  // namespace morva
