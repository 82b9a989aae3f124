#pragma once
// What became of a packet, by layer: what a packet stream can end in, what a bundle adds, what
// a file adds, and what the plan of a run skips; the result record, and what each outcome means.
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace morva {

// What the conversion of a packet stream ends in. Only `converted` is a packet converted whole.
enum class StreamOutcome : unsigned char {
  converted,          // the header, every message and the packet end were written
  ended_early,        // a message of a wrong type ended it; the messages before it were written
  cut_short,          // it ends inside a message (`PacketResult::message`): nothing written
  too_short,          // shorter than its 58-byte header: nothing written
  wrong_packet_type,  // a packet type other than 2: nothing written
  read_failed,        // reading the input failed
  write_failed,       // writing the output failed
  out_of_memory,      // a message too large for the memory there is
};

// What a bundle (a zip archive of packets) adds.
enum class BundleOutcome : unsigned char {
  in_part,        // written, with a member that could not be converted whole copied as it is
  unreadable,     // not read (`PacketResult::fault`), nothing written
  other_archive,  // an archive of another kind, left as it is
};

// What a file adds to its conversion.
enum class FileOutcome : unsigned char {
  kept_input,            // as ended_early, but the output would have replaced the input: kept
  cannot_open_input,     // the input could not be opened
  changed_since_listed,  // the input is no longer the regular file that was listed: not read
  cannot_make_output,    // the output could not be made; the input was not read
  // In place: another file was put at its path while it was converted; nothing written.
  replaced_while_converted,
  // Not a packet, another packet type, a message of a wrong type or a bundle that cannot be read,
  // with a folder for bad packets: nothing written, and the input moved there, or where the move
  // failed left where it was.
  moved_to_bad,
  move_failed,
};

// What the plan of a run skips before anything is converted.
enum class PlanOutcome : unsigned char {
  output_written,  // its output path was written earlier in the run (found at the commit too: a
                   // file the run put in place stands there)
  output_is_later_input,  // its output path is a later file's input
};

// Every enumerator of each layer, in order, for what must go through them all (the tests of the
// words); the static_asserts below keep each list whole.
inline constexpr std::array stream_outcomes = {
    StreamOutcome::converted,    StreamOutcome::ended_early,       StreamOutcome::cut_short,
    StreamOutcome::too_short,    StreamOutcome::wrong_packet_type, StreamOutcome::read_failed,
    StreamOutcome::write_failed, StreamOutcome::out_of_memory};
inline constexpr std::array bundle_outcomes = {BundleOutcome::in_part, BundleOutcome::unreadable,
                                               BundleOutcome::other_archive};
inline constexpr std::array file_outcomes = {FileOutcome::kept_input,
                                             FileOutcome::cannot_open_input,
                                             FileOutcome::changed_since_listed,
                                             FileOutcome::cannot_make_output,
                                             FileOutcome::replaced_while_converted,
                                             FileOutcome::moved_to_bad,
                                             FileOutcome::move_failed};
inline constexpr std::array plan_outcomes = {PlanOutcome::output_written,
                                             PlanOutcome::output_is_later_input};

namespace outcome_checks {

// Whether `list` holds every enumerator of its enumeration from 0 on, in order, and no more: the
// last one listed is the last that the enumeration has, as `last` (the switch below) says.
template <typename List>
constexpr bool lists_in_order(const List& list) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (static_cast<std::size_t>(list[i]) != i) return false;
  return true;
}

// The number of enumerators of each layer: a switch that names them all, so that -Wswitch-enum
// fails the build where one is added and not counted here.
constexpr std::size_t count_of(StreamOutcome o) {
  switch (o) {
    case StreamOutcome::converted:
    case StreamOutcome::ended_early:
    case StreamOutcome::cut_short:
    case StreamOutcome::too_short:
    case StreamOutcome::wrong_packet_type:
    case StreamOutcome::read_failed:
    case StreamOutcome::write_failed:
    case StreamOutcome::out_of_memory:
      return 8;
  }
  return 0;
}
constexpr std::size_t count_of(BundleOutcome o) {
  switch (o) {
    case BundleOutcome::in_part:
    case BundleOutcome::unreadable:
    case BundleOutcome::other_archive:
      return 3;
  }
  return 0;
}
constexpr std::size_t count_of(FileOutcome o) {
  switch (o) {
    case FileOutcome::kept_input:
    case FileOutcome::cannot_open_input:
    case FileOutcome::changed_since_listed:
    case FileOutcome::cannot_make_output:
    case FileOutcome::replaced_while_converted:
    case FileOutcome::moved_to_bad:
    case FileOutcome::move_failed:
      return 7;
  }
  return 0;
}
constexpr std::size_t count_of(PlanOutcome o) {
  switch (o) {
    case PlanOutcome::output_written:
    case PlanOutcome::output_is_later_input:
      return 2;
  }
  return 0;
}

template <typename List>
constexpr bool is_whole(const List& list) {
  return lists_in_order(list) && list.size() == count_of(list[0]);
}

}  // namespace outcome_checks

static_assert(outcome_checks::is_whole(stream_outcomes), "stream_outcomes lacks an outcome");
static_assert(outcome_checks::is_whole(bundle_outcomes), "bundle_outcomes lacks an outcome");
static_assert(outcome_checks::is_whole(file_outcomes), "file_outcomes lacks an outcome");
static_assert(outcome_checks::is_whole(plan_outcomes), "plan_outcomes lacks an outcome");

// What became of a file: one outcome of one of the layers.
class Outcome {
 public:
  constexpr Outcome(StreamOutcome o) : value_(o) {}
  constexpr Outcome(BundleOutcome o) : value_(o) {}
  constexpr Outcome(FileOutcome o) : value_(o) {}
  constexpr Outcome(PlanOutcome o) : value_(o) {}
  friend constexpr bool operator==(const Outcome& a, const Outcome& b) {
    return a.value_ == b.value_;
  }

  // Calls `f` with the outcome as the enumerator of its layer.
  template <typename F>
  constexpr decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), value_);
  }

 private:
  std::variant<StreamOutcome, BundleOutcome, FileOutcome, PlanOutcome> value_;
};

// Why a bundle is left as it was (BundleOutcome::unreadable), or the kind of an archive that is
// not converted (other_archive). The words for each are in packet/outcome.cc.
enum class BundleFault {
  none,
  no_directory,       // no zip directory at its end: cut short, or not a zip archive
  damaged_directory,  // its zip directory does not read, or does not match its members
  too_many_members,   // more than 65,535
  member_too_large,   // a member that would inflate beyond 256 MiB
  member_encrypted,   // a packet member that is encrypted
  member_method,      // a packet member compressed by another method than store and deflate
  member_crc,         // a member whose data does not match its CRC
  member_size,        // a member whose data does not match its size
  member_damaged,     // a member whose compressed data or local header does not read
  // other_archive: its kind
  arj_archive,
  rar_archive,
  seven_zip_archive,
  lha_archive,
  arc_archive,
};

// What happened to one file, with what the words for it need.
struct PacketResult {
  PacketResult(Outcome o = StreamOutcome::converted, int err = 0) : outcome(o), error(err) {}
  Outcome outcome;
  int error;             // the errno of a failed open, read, write or move
  std::string moved_to;  // moved_to_bad, move_failed: the path in the folder for bad packets
  bool link = false;     // move_failed: the input's name is a symbolic link, which is not moved
  BundleFault fault = BundleFault::none;  // unreadable, other_archive
  std::string member;  // unreadable: the name of the member at fault, as the bundle has it
  // The messages that the conversion left as they came, each with its line, members' included.
  int messages_left_unchanged = 0;
  int message = 0;  // cut_short: the number of the message that the packet ends in
  // The file's lines could not all be said for want of memory after it was dealt with: what it
  // became stands, and its opening line is to be said without memory.
  bool lines_lost = false;
};

// What the outcomes mean.

// Whether the file was dealt with: converted whole, or as a bad packet put aside.
constexpr bool handled(const Outcome& o) {
  return o == StreamOutcome::converted || o == FileOutcome::moved_to_bad;
}
inline bool handled(const PacketResult& result) {
  return handled(result.outcome);
}

// Whether a conversion that ended so has an output to put in place: converted whole, ended
// early with the messages before the bad one, or a bundle with a member copied as it is.
constexpr bool has_output(const Outcome& o) {
  return o == StreamOutcome::converted || o == StreamOutcome::ended_early ||
         o == BundleOutcome::in_part;
}

// Whether the file cannot be converted for what it holds, so that a folder for bad packets takes
// it: not a packet, another packet type, a message of a wrong type, a packet cut short, a bundle
// that cannot be read. Archives of other kinds are mail that a tosser may read, and never put
// aside.
constexpr bool is_bad_packet(const Outcome& o) {
  return o == StreamOutcome::too_short || o == StreamOutcome::wrong_packet_type ||
         o == StreamOutcome::ended_early || o == StreamOutcome::cut_short ||
         o == BundleOutcome::unreadable;
}

// Whether the run skipped the file when it was to be put in place, so that it says its skip
// alone, without the packet's lines.
constexpr bool skipped_at_commit(const Outcome& o) {
  return o == PlanOutcome::output_written || o == FileOutcome::replaced_while_converted;
}

}  // namespace morva
