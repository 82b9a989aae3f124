/*
 * Turns the result of one file into the console lines that open and close its report.
 * outcome_lines hands the outcome to a Wording, whose overload for that kind of outcome picks the
 * words, and report_opening and report_closing each build the pair of lines and send their half of
 * it. For times when memory has run out, two more functions pass the same phrases to the report as
 * arrays of views instead of joined strings. Both ways draw on the small piece helpers at the top,
 * which keeps their wording alike. The remaining functions word the lines for bundles and their
 * members.
 */
#include "packet/outcome.h"

#include <array>
#include <cerrno>
#include <string>
#include <type_traits>
#include <utility>

namespace morva {
namespace {

// The pieces of the line that opens the lines of a file that is converted.
std::array<std::string_view, 5> converts_pieces(const PacketFiles& files) {
  // The views refer to the paths held by `files`, so the array must not outlive them. Nothing is
  // allocated here, which the out-of-memory lines depend on.
  return {"Converts from file \"", files.in_path, "\" to file \"", files.out_path, "\""};
}

// The pieces of the line that opens the lines of a file that the run skips.
std::array<std::string_view, 5> skips_pieces(const PacketFiles& files, std::string_view why,
                                             std::string_view more = {}) {
  return {"Skips file \"", files.in_path, "\": ", why, more};
}

// Why the run skips a file of `outcome`, where it does; the later file's path follows the words
// of output_is_later_input.
std::string_view skip_reason(const Outcome& outcome) {
  // An empty answer means that the file is not skipped, and report_opening_in_pieces chooses its
  // line by that. An outcome that Wording gives to skips() therefore needs its reason here too, or
  // the two forms of the opening line would differ.
  if (outcome == FileOutcome::changed_since_listed) return "changed since it was listed";
  if (outcome == FileOutcome::replaced_while_converted) return "replaced while it was converted";
  if (outcome == PlanOutcome::output_written) return "output path already written";
  // The phrase ends in an open quote: the caller adds the later file's path and then the closing
  // quote.
  if (outcome == PlanOutcome::output_is_later_input) return "its output path is the input file \"";
  return {};
}

// The pieces of the failure of a file whose conversion ran out of memory.
std::array<std::string_view, 2> out_of_memory_pieces(const PacketFiles& files) {
  return {"Can't convert file ", files.in_path};
}

// Allocates the joined text, so the reports made without memory pass their pieces on instead of
// calling this.
std::string joined(std::span<const std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

// Why a packet cut short is left as it was.
std::string cut_reason(const PacketResult& result) {
  return "it ends inside message " + std::to_string(result.message);
}

// The member of `result` as a bundle fault names it.
std::string member_named(const PacketResult& result) {
  return "member \"" + console_safe(result.member) + "\"";
}

// Why a bundle of `result` is left as it was.
std::string bundle_reason(const PacketResult& result) {
  switch (result.fault) {
    // A result without a fault falls out of the switch to the general reason at the end, so the
    // sentence built around it is never left without one.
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

namespace {

// The words of a file's outcome, a layer at a time.
class Wording {
 public:
  Wording(const PacketResult& result, const PacketFiles& files, std::string_view later_input)
      : result_(result), files_(files), later_input_(later_input) {}

  void operator()(StreamOutcome o) {
    switch (o) {
      case StreamOutcome::converted:
      case StreamOutcome::ended_early:
      // Of these two the packet's own lines have said why.
      case StreamOutcome::too_short:
      case StreamOutcome::wrong_packet_type:
        // Sets the opening alone. The closing stays empty, and report_closing then says nothing.
        converts();
        break;
      case StreamOutcome::cut_short:
        converts();
        // `said_.closing_fails` stays false, so this goes out as an ordinary line and not as an
        // error. For a packet cut in message 3 it ends in "unchanged: it ends inside message 3".
        said_.closing = "Leaves \"" + files_.in_path + "\" unchanged: " + cut_reason(result_);
        break;
      case StreamOutcome::read_failed:
        fails("Can't read file " + files_.in_path);
        break;
      case StreamOutcome::write_failed:
        // The filter's output is standard output, whose path no conversion into a folder has.
        fails(files_.out_path == "-" ? std::string("Can't write standard output")
                                     : "Can't write file " + files_.out_path);
        break;
      case StreamOutcome::out_of_memory:
        fails(joined(out_of_memory_pieces(files_)));
        break;
    }
  }

  void operator()(BundleOutcome o) {
    // Whatever the bundle's outcome, its opening is the "Converts from file" line, so it is set
    // once ahead of the switch.
    converts();
    switch (o) {
      // A bundle with a member copied as it is: that member's lines have said why.
      case BundleOutcome::in_part:
        break;
      case BundleOutcome::unreadable:
      case BundleOutcome::other_archive:
        said_.closing = bundle_left_line(files_.in_path, result_);
        break;
    }
  }

  void operator()(FileOutcome o) {
    switch (o) {
      case FileOutcome::kept_input:
        converts();
        said_.closing =
            "Leaves \"" + files_.in_path + "\" unchanged: its later messages would be lost";
        break;
      case FileOutcome::cannot_open_input:
        fails("Can't open file " + files_.in_path + " for reading");
        break;
      case FileOutcome::cannot_make_output:
        fails("Can't open file " + files_.out_path + " for writing");
        break;
      case FileOutcome::changed_since_listed:
      case FileOutcome::replaced_while_converted:
        skips();
        break;
      case FileOutcome::moved_to_bad:
        converts();
        said_.closing = "Moves \"" + files_.in_path + "\" to \"" + result_.moved_to + "\"";
        break;
      case FileOutcome::move_failed:
        // This has to come before the test for a link: fails() assigns the closing text and the
        // error, which the lines below extend and override.
        fails("Can't move file " + files_.in_path + " to " + result_.moved_to);
        if (result_.link) {
          // Said in words of its own: no system call failed.
          said_.closing += ": it is a symbolic link";
          // Clears the errno that fails() copied from the result. `closing_fails` stays true, so
          // the line still goes out as an error.
          said_.error = 0;
        }
        break;
    }
  }

  void operator()(PlanOutcome o) {
    switch (o) {
      case PlanOutcome::output_written:
        skips();
        break;
      case PlanOutcome::output_is_later_input:
        // The second argument closes the quote that the reason opened. With the input a.pkt and
        // the later input b.pkt the line reads: Skips file "a.pkt": its output path is the input
        // file "b.pkt"
        skips(later_input_, "\"");
        break;
    }
  }

  // Moves the lines out, so it can be called only on a Wording that is given up, as outcome_lines
  // does with std::move.
  OutcomeLines said() && { return std::move(said_); }

 private:
  void converts() { said_.opening = joined(converts_pieces(files_)); }
  void skips(std::string_view later = {}, std::string_view end = {}) {
    said_.opening = joined(skips_pieces(files_, skip_reason(result_.outcome), later));
    said_.opening += end;
  }
  // A failed file still opens with the "Converts from file" line; the failure itself is the
  // closing, with the errno taken from the result.
  void fails(std::string what) {
    converts();
    said_.closing = std::move(what);
    said_.closing_fails = true;
    said_.error = result_.error;
  }

  // The result, the paths and the later input are borrowed and must outlive the object; the
  // finished lines own their text.
  const PacketResult& result_;
  const PacketFiles& files_;
  std::string_view later_input_;
  OutcomeLines said_;
};

}  // namespace

OutcomeLines outcome_lines(const PacketResult& result, const PacketFiles& files,
                           std::string_view later_input) {
  Wording wording(result, files, later_input);
  // The generic lambda keeps the type of the outcome's enum, and that type selects the overload of
  // Wording. A kind of outcome that no overload takes does not compile.
  result.outcome.visit([&wording](auto o) { wording(o); });
  return std::move(wording).said();
}

void report_opening(const PacketResult& result, const PacketFiles& files,
                    std::string_view later_input, Report& report) {
  report.line(outcome_lines(result, files, later_input).opening);
}

void report_opening_in_pieces(const PacketResult& result, const PacketFiles& files,
                              std::string_view later_input, Report& report) {
  const std::string_view why = skip_reason(result.outcome);
  if (why.empty()) {
    report.line_in_pieces(converts_pieces(files));
    return;
  }
  if (result.outcome == PlanOutcome::output_is_later_input) {
    // Six pieces, one more than skips_pieces holds, because the later path needs its closing quote
    // after it.
    const std::string_view pieces[] = {"Skips file \"", files.in_path, "\": ", why,
                                       later_input,     "\""};
    report.line_in_pieces(pieces);
    return;
  }
  report.line_in_pieces(skips_pieces(files, why));
}

void report_out_of_memory(const PacketFiles& files, Report& report) {
  report.line_in_pieces(converts_pieces(files));
  // No result is at hand here, so the error number is given outright.
  report.error_in_pieces(out_of_memory_pieces(files), ENOMEM);
}

std::string member_opening_line(std::string_view name, bool packet) {
  // Member names go through console_safe in these lines, while the paths of files and bundles are
  // put in as they stand.
  std::string line = "In bundle: " + console_safe(name);
  if (!packet) line += " (not a packet, copied as it is)";
  return line;
}

std::string member_left_reason(const PacketResult& result) {
  // Only a packet stream's outcomes are reasons of a member; the others fail a whole bundle.
  const auto reason = [&result](StreamOutcome o) -> std::string {
    switch (o) {
      case StreamOutcome::too_short:
        return "it is too short to be a packet";
      case StreamOutcome::wrong_packet_type:
        return "it is not a packet of type 2";
      case StreamOutcome::ended_early:
        return "its later messages would be lost";
      case StreamOutcome::cut_short:
        return cut_reason(result);
      // These leave the switch for the empty string, which tells the caller that there is no
      // reason to give for the member.
      case StreamOutcome::converted:
      case StreamOutcome::read_failed:
      case StreamOutcome::write_failed:
      case StreamOutcome::out_of_memory:
        break;
    }
    return {};
  };
  // Both branches must yield a std::string. The `if constexpr` drops the call for the other kinds
  // of outcome, which `reason` could not take.
  return result.outcome.visit([&reason](auto o) -> std::string {
    if constexpr (std::is_same_v<decltype(o), StreamOutcome>)
      return reason(o);
    else
      return {};
  });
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
  // The later input is left out because it appears in the opening alone, which is not used here.
  const OutcomeLines said = outcome_lines(result, files);
  if (said.closing.empty()) return;
  if (said.closing_fails)
    report.error(said.closing, said.error);
  else
    report.line(said.closing);
}

}  // namespace morva
