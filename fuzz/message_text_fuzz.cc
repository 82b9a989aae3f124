// Fuzzes the conversion of one message text.
//
// Input: byte 0 picks the source set (mod charset_count), byte 1 the target set (mod
// charset_count + 1, minus 1, so -1 and up) and, by the rest of that division, transliteration
// (where it is odd), byte 2 the mode bits below; the rest is the text.
// Without `raw_text` the text is taken up to its first 0 and closed with a 0, as the packet reader
// hands it over; with `raw_text` the bytes go in as they are, 0s and a missing closing 0 included.
// A complete text is also held against the plain model of the conversion, and the text's bytes are
// translated in wide blocks and one at a time, to hold the two against each other, and converted
// through Unicode on every kernel, to hold each against the plain one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "charset/byte_runs.h"
#include "charset/charset_table.h"
#include "charset/unicode_text.h"
#include "packet/message_text.h"
#include "support/memory_stream.h"
#include "support/reference_text.h"

namespace morva {
namespace {

constexpr std::size_t prefix_size = 3;

constexpr unsigned char mode_kludge = 0x01;
constexpr unsigned char mode_nolf = 0x02;
constexpr unsigned char mode_nosoft = 0x04;
constexpr unsigned char mode_raw_text = 0x08;
constexpr unsigned char mode_same_set = 0x10;  // the target is the source set, byte 1 unused
constexpr unsigned char mode_cr_stops = 0x20;  // the wide check stops at CR too
constexpr unsigned char mode_replace = 0x40;
constexpr unsigned char mode_small_room = 0x80;  // the check through Unicode has half the room

constexpr unsigned char ctrl_a = 0x01;
constexpr unsigned char lf = 0x0A;
constexpr unsigned char soft_cr = 0x8D;

bool holds(const std::vector<unsigned char>& bytes, unsigned char b) {
  return !bytes.empty() && std::memchr(bytes.data(), b, bytes.size()) != nullptr;
}

// Ends with a 0 and holds no other.
bool is_complete(const std::vector<unsigned char>& bytes) {
  return !bytes.empty() && bytes.back() == 0 &&
         std::memchr(bytes.data(), 0, bytes.size() - 1) == nullptr;
}

void check(bool property) {
  if (!property) __builtin_trap();
}

// Translating in wide blocks writes what one byte at a time writes and stops at the same byte.
// Each result gets a buffer of exactly the text's size, so a block past its end is caught.
void check_wide_runs(const std::vector<unsigned char>& text, const Conversion& c, bool cr_stops) {
  if (c.to == charset_ascii_forms || through_unicode(c.from, c.to, false)) return;
  const RunTranslation t = table_translation(c.from, c.to);
  const StopBytes& stop = stop_bytes_for(cr_stops, c.nolf, c.nosoft);
  std::vector<unsigned char> narrow(text.size());
  const std::size_t narrow_count =
      translate_until_stop(text.data(), text.size(), narrow.data(), t, stop, RunKernel::plain);
  for (RunKernel kernel : available_run_kernels()) {
    std::vector<unsigned char> wide(text.size());
    const std::size_t wide_count =
        translate_until_stop(text.data(), text.size(), wide.data(), t, stop, kernel);
    check(wide_count == narrow_count);
    check(std::equal(wide.begin(), wide.begin() + wide_count, narrow.begin()));
  }
}

// Converting through Unicode on each kernel gives what the plain kernel gives: the same bytes,
// counts and faults. Each output gets a buffer of exactly its room, so a write past it is caught.
void check_unicode_runs(const std::vector<unsigned char>& text, const Conversion& c, bool cr_stops,
                        bool small_room) {
  if (!through_unicode(c.from, c.to, false)) return;
  const StopBytes& stop = stop_bytes_for(cr_stops, c.nolf, c.nosoft);
  const std::size_t room = (small_room ? text.size() / 2 : 3 * text.size()) + char_max_length;
  std::vector<unsigned char> narrow(room);
  UnicodeFaults narrow_faults;
  const UnicodeRun narrow_run =
      convert_unicode_run(text.data(), text.size(), narrow.data(), room, c.from, c.to, stop,
                          c.replace, c.translit, narrow_faults, RunKernel::plain);
  for (RunKernel kernel : available_run_kernels()) {
    std::vector<unsigned char> wide(room);
    UnicodeFaults wide_faults;
    const UnicodeRun wide_run =
        convert_unicode_run(text.data(), text.size(), wide.data(), room, c.from, c.to, stop,
                            c.replace, c.translit, wide_faults, kernel);
    check(wide_run.taken == narrow_run.taken && wide_run.written == narrow_run.written);
    check(std::equal(wide.begin(), wide.begin() + static_cast<long>(wide_run.written),
                     narrow.begin()));
    check(wide_faults.undefined == narrow_faults.undefined &&
          wide_faults.undefined_set == narrow_faults.undefined_set &&
          wide_faults.lacking == narrow_faults.lacking);
  }
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
  if (size < prefix_size) return;
  const unsigned char mode = data[2];
  const auto from = static_cast<CharsetId>(data[0] % charset_count);
  const auto to = (mode & mode_same_set) != 0
                      ? from
                      : static_cast<CharsetId>(data[1] % (charset_count + 1) - 1);
  Conversion c;
  c.from = from;
  c.to = to;
  c.kludge = (mode & mode_kludge) != 0;
  c.nolf = (mode & mode_nolf) != 0;
  c.nosoft = (mode & mode_nosoft) != 0;
  c.replace = (mode & mode_replace) != 0;
  c.translit = data[1] / (charset_count + 1) % 2 != 0;
  c.kernel = best_run_kernel();

  const std::uint8_t* body = data + prefix_size;
  const std::size_t body_size = size - prefix_size;
  std::vector<unsigned char> text;
  if ((mode & mode_raw_text) != 0) {
    text.assign(body, body + body_size);
  } else {
    const void* zero = body_size != 0 ? std::memchr(body, 0, body_size) : nullptr;
    const std::size_t length =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - body)
                        : body_size;
    text.assign(body, body + length);
    text.push_back(0);
  }

  OutputBuffer out(nullptr, 64);
  test_support::SilentReport report;
  const UnicodeFaults faults = convert_message_text(text.data(), text.size(), out, c, report);
  const std::vector<unsigned char> converted(out.bytes.data(), out.bytes.data() + out.fill);

  const bool options_off = !c.kludge && !c.nolf && !c.nosoft;
  const bool no_kludge = !holds(text, ctrl_a);
  // Between sets of the table, decided by the table; any other pair goes through Unicode.
  const bool table = !through_unicode(from, to, false);
  const bool whole = !faults.undefined && !faults.lacking;
  // A complete text gives a complete text: one 0, the last byte.
  if (is_complete(text)) check(is_complete(converted));
  // Without a kludge and without options, from a set to itself, nothing changes, through
  // Unicode too where every byte read is one the set defines.
  if (options_off && from == to && no_kludge && whole) check(converted == text);
  // Without a kludge and without options, a conversion by the table is byte for byte.
  if (options_off && table && to != charset_ascii_forms && no_kludge)
    check(converted.size() == text.size());
  // Dropped line feeds are dropped everywhere, kludge lines and the placed lines included; soft
  // carriage returns too, where the table decides.
  if (c.nolf) check(!holds(converted, lf));
  if (c.nosoft && table && no_kludge) check(!holds(converted, soft_cr));
  // A complete text converts by the table as the plain model converts it.
  if (is_complete(text) && table) {
    const test_support::TextOptions options{c.kludge, c.nolf, c.nosoft};
    std::string console;
    std::string model;
    if (test_support::reference_text(std::string(text.begin(), text.end()), from, to, options,
                                     model, console))
      check(model.size() == converted.size() &&
            std::equal(model.begin(), model.end(), converted.begin(),
                       [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
  }
  check_wide_runs(text, c, (mode & mode_cr_stops) != 0);
  check_unicode_runs(text, c, (mode & mode_cr_stops) != 0, (mode & mode_small_room) != 0);
}

}  // namespace
}  // namespace morva

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morva::fuzz_one(data, size);
  return 0;
}
