/*
 * Converts a message text between character sets in one pass. Bytes gather in `buffer` and move to
 * `out` at a CR, past 120 bytes or at the end of the area line, while the new kludge lines go
 * straight to `out`, so the moment of a flush decides their order. Set kludges met on the way are
 * taken out and can switch the source set for the bytes after them.
 */
#include "support/reference_text.h"

#include "charset/charset_names.h"

namespace morva::test_support {

// Uses the first row whose `from` column holds `ch`. A negative `to` asks for the row number plus
// one, so that row 0 gives 1 and 0 can mean no row; otherwise a byte without a row comes back
// unchanged.
unsigned reference_translate(unsigned char ch, CharsetId from, CharsetId to) {
  if (ch != 0 && ch != 0x20)
    for (int r = 0; r < row_count; ++r)
      if (charset_columns[from][r] == ch) return to < 0 ? r + 1 : charset_columns[to][r];
  return to < 0 ? 0 : ch;
}

bool reference_text(const std::string& t, CharsetId from, CharsetId to, const TextOptions& options,
                    std::string& result, std::string& console) {
  // What a CODEPAGE line does depends on the whole text: the model leaves such texts alone.
  if (t.find("\x01"
             "CODEPAGE:") != std::string::npos)
    return false;
  enum {
    awaiting_area_end,
    due,
    done
  } placement = t.compare(0, 5, "AREA:") == 0 ? awaiting_area_end : due;
  const auto at = [&t](std::size_t pos, const char* keyword) {
    return t.compare(pos, std::string(keyword).size(), keyword) == 0;
  };
  bool in_kludge_line = false;
  CharsetId source = from;
  std::string out;
  std::string buffer;
  std::size_t pos = 0;
  while (pos < t.size()) {
    const unsigned char b = static_cast<unsigned char>(t[pos]);
    // An LF does not trigger the new lines. With LFs kept, in "AREA:X\r\nHi" the LF waits in
    // `buffer` and the H triggers them, so the output runs area line, CR, new lines, LF, Hi.
    if (placement == due && b != 0x0A) {
      if (options.kludge) {
        out += '\x01';
        out += charset_kludge_text(to);
        out += "\r\x01TQ: 3.1\r";
      }
      placement = done;
    }
    if (b == 0x01) {
      in_kludge_line = true;
      const bool charset = at(pos + 1, "CHARSET");
      if (charset || at(pos + 1, "CHRS")) {
        // Steps over the ^A and the keyword: 1 + 7 bytes for CHARSET, 1 + 4 for CHRS.
        std::size_t q = pos + (charset ? 8 : 5);
        while (t[q] == ':' || t[q] == ' ') ++q;
        std::string name;
        while (t[q] != '\r' && t[q] != '\n' && t[q] != '\0') name += t[q++];
        name = name.substr(0, 79);
        std::string shown = name;
        for (char& ch : shown)
          if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E)
            ch = '?';
        console += std::string("Old ") + (charset ? "CHARSET" : "CHRS") + ": " + shown + "\n";
        const CharsetId named = charset_from_name(name.c_str());
        if (named > 10) return false;
        if (named >= -9) source = named;
        in_kludge_line = false;
        if (t[q] == '\r') {
          ++q;
          if (t[q] == '\n') ++q;
        } else if (t[q] == '\n') {
          ++q;
        }
        pos = q;
        continue;
      }
      if (at(pos + 1, "I51")) {
        // Just the ^A and I51 are dropped; what follows on that line stays and, as kludge text, is
        // not translated.
        source = 2;
        std::size_t q = pos + 4;
        if (t[q] == '\r') {
          ++q;
          in_kludge_line = false;
        }
        if (t[q] == '\n') {
          ++q;
          in_kludge_line = false;
        }
        pos = q;
        continue;
      }
    }
    // A line ends at its first CR or LF. The new lines stand right after the byte that ends the
    // area line, so the line buffer is written out there, whether that byte is kept or dropped.
    bool area_line_ends = false;
    if (b == 0x0D || (b == 0x0A && (in_kludge_line || placement == awaiting_area_end))) {
      in_kludge_line = false;
      if (placement == awaiting_area_end) {
        placement = due;
        area_line_ends = true;
      }
    }
    if ((b == 0x0A && options.nolf) || (b == 0x8D && options.nosoft)) {
      // An LF by itself is a line's end, which -l writes as a CR.
      if (b == 0x0A && (pos == 0 || t[pos - 1] != '\r')) buffer += '\r';
      if (buffer.size() > 120 || area_line_ends) {
        out += buffer;
        buffer.clear();
      }
      ++pos;
      continue;
    }
    if (b == 0) {
      buffer += '\0';
    } else if (in_kludge_line) {
      buffer += static_cast<char>(b);
    } else if (to >= 0) {
      buffer += static_cast<char>(reference_translate(b, source, to));
    } else {
      // The row number plus one, which is also the index into the expansions.
      const unsigned k = reference_translate(b, source, -1);
      if (k == 0)
        buffer += static_cast<char>(b);
      else
        buffer += umlaut_expansions[k];
    }
    if (buffer.size() > 120 || b == 0x0D || area_line_ends) {
      out += buffer;
      buffer.clear();
    }
    ++pos;
  }
  result = out + buffer;
  return true;
}

}  // namespace morva::test_support
