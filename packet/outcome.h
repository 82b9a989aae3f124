#pragma once
// The words for what became of each file of a run, in one place: the line that opens its console
// lines, before its packet's own, and the line that closes them.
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
  int error = 0;               // with closing_fails: the errno of the failure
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

}  // namespace morva
