#pragma once
// The words for what became of each file of a run, in one place: the line that opens its console
// lines, before its packet's own, and the line that closes them; and the lines of a bundle.
#include <cstddef>
#include <string>
#include <string_view>

#include "packet/packet.h"
#include "packet/report.h"

namespace morva {

// What the console says of one file around its packet's own lines.
struct OutcomeLines {
  std::string opening;         // a line of standard output: what is done with the file
  std::string closing;         // the last line, empty for none: why it failed, or what was kept
  bool closing_fails = false;  // `closing` is a failure, "closing: <system text>" on the error
                               // stream; else a line of standard output
  int error = 0;  // with closing_fails: the errno of the failure; 0 where `closing` says why
};

// The lines for `result` of the file `files`. `later_input` is the later file's input path, for
// output_is_later_input alone.
[[nodiscard]] OutcomeLines outcome_lines(const PacketResult& result, const PacketFiles& files,
                                         std::string_view later_input = {});

// Says on `report` the line that opens the console lines of the file `files`.
void report_opening(const PacketResult& result, const PacketFiles& files,
                    std::string_view later_input, Report& report);

// Says on `report` the line that closes them, where `result` has one.
void report_closing(const PacketResult& result, const PacketFiles& files, Report& report);

// Says on `report` the lines of the file `files` whose work ran out of memory before they could
// be made, those of out_of_memory, in pieces: a report that writes pieces as they come (the
// console) needs no memory to say them.
void report_out_of_memory(const PacketFiles& files, Report& report);

// Says on `report` the line that opens the lines of the file `files`, which became `result`, in
// pieces, without memory: for a file dealt with whose lines could not be made.
void report_opening_in_pieces(const PacketResult& result, const PacketFiles& files,
                              std::string_view later_input, Report& report);

// The line before the lines of the member `name` of a bundle: "In bundle: NAME", and for a member
// that is not a packet, " (not a packet, copied as it is)" after it.
[[nodiscard]] std::string member_opening_line(std::string_view name, bool packet);

// Why a packet member whose conversion gave `result` is copied as it is, for member_left_line.
// Empty for an outcome that is no member's reason: the member converted whole, or a failure that
// fails the whole bundle.
[[nodiscard]] std::string member_left_reason(const PacketResult& result);

// The line after the lines of the member `name` that is copied as it is for `reason`.
[[nodiscard]] std::string member_left_line(std::string_view name, std::string_view reason);

// The line that says why the bundle at `path` is left as it was: `result` is bundle_unreadable or
// other_archive.
[[nodiscard]] std::string bundle_left_line(std::string_view path, const PacketResult& result);

// What --info says of a bundle at `path` of `members` entries, and before the report of each of
// its members that is a packet.
[[nodiscard]] std::string bundle_info_line(std::string_view path, std::size_t members);
[[nodiscard]] std::string member_info_line(std::string_view name);

}  // namespace morva
