#pragma once
// Runs of ordinary text bytes, mapped or copied up to the next byte that needs attention, by the
// widest kernel the processor runs; the plain kernel is the reference that every other equals.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "charset/charset_table.h"

namespace morva {

// The bytes that end a run of ordinary text bytes, one to four of them, and the same as a table.
struct StopBytes {
  int count;
  unsigned char bytes[4];
  bool stops[256];
};

// The stop bytes of one state of the text conversion: ^A always; CR and LF where a line's end
// matters (`at_line_end`: in a kludge line, in an area line that awaits the new lines); LF and
// soft CR when they are dropped.
const StopBytes& stop_bytes_for(bool at_line_end, bool drop_lf, bool drop_soft);

// A byte map, with the high nibbles in which it changes bytes.
struct RunTranslation {
  const ByteMap* map;
  int nibble_count;
  unsigned char nibbles[16];
};

// `map` prepared for translate_until_stop; `nibbles` has bit h set where it changes bytes
// 0xh0-0xhF.
RunTranslation make_run_translation(const ByteMap& map, std::uint16_t nibbles);

// The translation between two sets of the letter table (to: 0 to 10, or -1 for row numbers).
RunTranslation table_translation(CharsetId from, CharsetId to);

// The translation that copies every byte, for kludge lines.
RunTranslation copying_translation();

// The implementations of the runs, in their order of priority, each a row of the table of kernels
// in charset/byte_runs.cc. `plain` runs everywhere and is the reference; `avx2` maps, copies and
// converts into and out of UTF-8 whole blocks of 32 bytes at a time; `avx512` (AVX-512 with VBMI
// and VBMI2) blocks of 64 bytes.
enum class RunKernel : unsigned char { plain, avx2, avx512 };

// The kernels this processor runs, the plain one first and the widest last.
std::vector<RunKernel> available_run_kernels();

// The name of every kernel, whether this processor runs it or not, in their order.
std::vector<const char*> run_kernel_names();

// The name of `kernel`: "plain", "avx2", "avx512".
const char* run_kernel_name(RunKernel kernel);

// The widest kernel this processor runs: the one a run uses unless it is told another.
RunKernel best_run_kernel();

// The kernel named `name`, where this processor runs it; none for a name of no kernel, or of one
// that this processor lacks.
std::optional<RunKernel> find_run_kernel(std::string_view name);

// Maps the bytes of `src` through the map into `dst`, up to the first stop byte and at most `n`;
// returns how many. Every kernel gives the same bytes and the same count. A wide kernel may also
// write the places from the count it returns up to `dst + n`, never beyond.
std::size_t translate_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                 const RunTranslation& t, const StopBytes& stop, RunKernel kernel);

// Copies the bytes of `src` to `dst` up to the first that is not ASCII (0x80 or above) or is a
// stop byte, and at most `n`; returns how many. Every kernel gives the same bytes and count; a
// wide kernel may also write the places from the count up to `dst + n`, never beyond.
std::size_t copy_plain_ascii(const unsigned char* src, std::size_t n, unsigned char* dst,
                             const StopBytes& stop, RunKernel kernel);

// The most bytes that one character takes in any target: a run through Unicode writes a
// character only where at least this many places of room are left.
constexpr int char_max_length = 4;

// How far a run through Unicode got: the bytes taken from `src` and those written to `dst`.
struct UnicodeRun {
  std::size_t taken;
  std::size_t written;
};

// Writes the bytes of `src` (at most `n`), read in single-byte set `source`, in UTF-8 at `dst`,
// each as its form, up to the first stop byte, the first byte that `source` does not define, or
// the first byte before which fewer than char_max_length places of `room` are left. Byte 0x8D of
// sets 0 to 10, the soft carriage return, is left out. Every kernel gives the same bytes and
// counts; a wide kernel may also write the places from the count written up to `dst + room`,
// never beyond.
UnicodeRun bytes_to_utf8_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                    std::size_t room, CharsetId source, const StopBytes& stop,
                                    RunKernel kernel);

// Writes the characters of the UTF-8 in `src` (at most `n` bytes) in single-byte set `to` at
// `dst`, a byte each, up to the first stop byte, broken or cut sequence, character that `to`
// lacks, or the first character before which fewer than char_max_length places of `room` are
// left. Every kernel gives the same bytes and counts; a wide kernel may also write the
// places from the count written up to `dst + room`, never beyond.
UnicodeRun utf8_to_bytes_until_stop(const unsigned char* src, std::size_t n, unsigned char* dst,
                                    std::size_t room, CharsetId to, const StopBytes& stop,
                                    RunKernel kernel);

}  // namespace morva
