#include "packet/outcome.h"

#include <array>
#include <cerrno>
#include <string>
#include <utility>

namespace morva {
namespace {

// The pieces of the line that opens the lines of a file that is converted.
std::array<std::string_view, 5> converts_pieces(const PacketFiles& files) {
  return {"Converts from file \"", files.in_path, "\" to file \"", files.out_path, "\""};
}

// The pieces of the failure of a file whose conversion ran out of memory.
std::array<std::string_view, 2> out_of_memory_pieces(const PacketFiles& files) {
  return {"Can't convert file ", files.in_path};
}

std::string joined(std::span<const std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

}  // namespace

OutcomeLines outcome_lines(const PacketResult& result, const PacketFiles& files,
                           std::string_view later_input) {
  OutcomeLines said;
  const auto converts = [&] { said.opening = joined(converts_pieces(files)); };
  const auto skips = [&](std::string_view why) {
    said.opening = "Skips file \"" + files.in_path + "\": ";
    said.opening += why;
  };
  const auto fails = [&](std::string what) {
    converts();
    said.closing = std::move(what);
    said.closing_fails = true;
    said.error = result.error;
  };
  switch (result.outcome) {
    case PacketOutcome::converted:
    case PacketOutcome::ended_early:
    // Of these two the packet's own lines have said why.
    case PacketOutcome::too_short:
    case PacketOutcome::wrong_packet_type:
      converts();
      break;
    case PacketOutcome::kept_input:
      converts();
      said.closing = "Leaves \"" + files.in_path + "\" unchanged: its later messages would be lost";
      break;
    case PacketOutcome::cannot_open_input:
      fails("Can't open file " + files.in_path + " for reading");
      break;
    case PacketOutcome::cannot_make_output:
      fails("Can't open file " + files.out_path + " for writing");
      break;
    case PacketOutcome::read_failed:
      fails("Can't read file " + files.in_path);
      break;
    case PacketOutcome::write_failed:
      // The filter's output is standard output, whose path no conversion into a folder has.
      fails(files.out_path == "-" ? std::string("Can't write standard output")
                                  : "Can't write file " + files.out_path);
      break;
    case PacketOutcome::out_of_memory:
      fails(joined(out_of_memory_pieces(files)));
      break;
    case PacketOutcome::changed_since_listed:
      skips("changed since it was listed");
      break;
    case PacketOutcome::output_written:
      skips("output path already written");
      break;
    case PacketOutcome::output_is_later_input:
      skips("its output path is the input file \"" + std::string(later_input) + "\"");
      break;
    case PacketOutcome::replaced_while_converted:
      skips("replaced while it was converted");
      break;
    case PacketOutcome::moved_to_bad:
      converts();
      said.closing = "Moves \"" + files.in_path + "\" to \"" + result.moved_to + "\"";
      break;
    case PacketOutcome::move_failed:
      fails("Can't move file " + files.in_path + " to " + result.moved_to);
      break;
  }
  return said;
}

void report_opening(const PacketResult& result, const PacketFiles& files,
                    std::string_view later_input, Report& report) {
  report.line(outcome_lines(result, files, later_input).opening);
}

void report_out_of_memory(const PacketFiles& files, Report& report) {
  report.line_in_pieces(converts_pieces(files));
  report.error_in_pieces(out_of_memory_pieces(files), ENOMEM);
}

void report_closing(const PacketResult& result, const PacketFiles& files, Report& report) {
  const OutcomeLines said = outcome_lines(result, files);
  if (said.closing.empty()) return;
  if (said.closing_fails)
    report.error(said.closing, said.error);
  else
    report.line(said.closing);
}

}  // namespace morva
