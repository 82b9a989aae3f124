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

// The member of `result` as a bundle fault names it.
std::string member_named(const PacketResult& result) {
  return "member \"" + console_safe(result.member) + "\"";
}

// Why a bundle of `result` is left as it was.
std::string bundle_reason(const PacketResult& result) {
  switch (result.fault) {
    case BundleFault::none:
      break;
    case BundleFault::no_directory:
      return "it ends without a zip directory";
    case BundleFault::damaged_directory:
      return "its zip directory is damaged";
    case BundleFault::too_many_members:
      return "it holds more than 65535 members";
    case BundleFault::member_too_large:
      return member_named(result) + " would inflate beyond 256 MiB";
    case BundleFault::member_encrypted:
      return member_named(result) + " is encrypted";
    case BundleFault::member_method:
      return member_named(result) + " is compressed by another method than store and deflate";
    case BundleFault::member_crc:
      return member_named(result) + " does not match its CRC";
    case BundleFault::member_size:
      return member_named(result) + " does not match its size";
    case BundleFault::member_damaged:
      return member_named(result) + " is damaged";
    case BundleFault::arj_archive:
      return "ARJ archives are not converted";
    case BundleFault::rar_archive:
      return "RAR archives are not converted";
    case BundleFault::seven_zip_archive:
      return "7z archives are not converted";
    case BundleFault::lha_archive:
      return "LHA archives are not converted";
    case BundleFault::arc_archive:
      return "ARC archives are not converted";
  }
  return "it cannot be read";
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
    // A bundle with a member copied as it is: that member's lines have said why.
    case PacketOutcome::bundle_in_part:
      converts();
      break;
    case PacketOutcome::bundle_unreadable:
    case PacketOutcome::other_archive:
      converts();
      said.closing = bundle_left_line(files.in_path, result);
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

std::string member_opening_line(std::string_view name, bool packet) {
  std::string line = "In bundle: " + console_safe(name);
  if (!packet) line += " (not a packet, copied as it is)";
  return line;
}

std::string member_left_reason(const PacketResult& result) {
  switch (result.outcome) {
    case PacketOutcome::too_short:
      return "it is too short to be a packet";
    case PacketOutcome::wrong_packet_type:
      return "it is not a packet of type 2";
    case PacketOutcome::ended_early:
      return "its later messages would be lost";
    // A packet cut short inside a message, once its conversion tells it apart, is copied too:
    // "it ends inside message N", N the number of the message it ends in.
    case PacketOutcome::converted:
    case PacketOutcome::kept_input:
    case PacketOutcome::cannot_open_input:
    case PacketOutcome::changed_since_listed:
    case PacketOutcome::cannot_make_output:
    case PacketOutcome::read_failed:
    case PacketOutcome::write_failed:
    case PacketOutcome::out_of_memory:
    case PacketOutcome::output_written:
    case PacketOutcome::output_is_later_input:
    case PacketOutcome::replaced_while_converted:
    case PacketOutcome::moved_to_bad:
    case PacketOutcome::move_failed:
    case PacketOutcome::bundle_in_part:
    case PacketOutcome::bundle_unreadable:
    case PacketOutcome::other_archive:
      break;
  }
  return {};
}

std::string member_left_line(std::string_view name, std::string_view reason) {
  std::string line = "Leaves \"" + console_safe(name) + "\" unchanged: ";
  line += reason;
  return line;
}

std::string bundle_left_line(std::string_view path, const PacketResult& result) {
  std::string line = "Leaves bundle \"";
  line += path;
  line += "\" unchanged: " + bundle_reason(result);
  return line;
}

std::string bundle_info_line(std::string_view path, std::size_t members) {
  std::string line = "Bundle ";
  line += path;
  line += ": " + std::to_string(members) + " members";
  return line;
}

std::string member_info_line(std::string_view name) {
  return "Member " + console_safe(name);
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
