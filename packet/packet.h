#pragma once
// The conversion of one packet, in memory and from file to file, the record of a file to convert
// and what became of a packet.
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "packet/conversion.h"
#include "packet/format.h"
#include "packet/io.h"
#include "packet/output_file.h"
#include "packet/report.h"
#include "packet/workspace.h"

namespace morva {

// The 58-byte header of a type-2 packet, copied through unchanged.
struct PacketHeader {
  unsigned char bytes[packet_header_size];
};

// What happened to one packet. Only `converted` is a packet converted whole. The console's words
// for each are in packet/outcome.h.
enum class PacketOutcome {
  converted,              // the header, every message and the packet end were written
  ended_early,            // a message of a wrong type ended it; the messages before it were written
  kept_input,             // as ended_early, but the output would have replaced the input: kept
  too_short,              // shorter than its 58-byte header: nothing written
  wrong_packet_type,      // a packet type other than 2: nothing written
  cannot_open_input,      // the input could not be opened
  changed_since_listed,   // the input is no longer the regular file that was listed: not read
  cannot_make_output,     // the output could not be made; the input was not read
  read_failed,            // reading the input failed
  write_failed,           // writing the output failed
  out_of_memory,          // a message too large for the memory there is
  output_written,         // skipped by the run: its output path was written earlier in the run
                          // (found at the commit too: a file the run put in place stands there)
  output_is_later_input,  // skipped by the run: its output path is a later file's input
  // In place: another file was put at its path while it was converted; nothing written.
  replaced_while_converted,
  // Not a packet, another packet type or a message of a wrong type, with a folder for bad
  // packets: nothing written, and the input moved there, or where the move failed left where it
  // was.
  moved_to_bad,
  move_failed,
  // A bundle (a zip archive of packets): written with a member that could not be converted whole
  // copied as it is; not read (`fault`), nothing written; or an archive of another kind, left as
  // it is.
  bundle_in_part,
  bundle_unreadable,
  other_archive,
};

// Why a bundle is left as it was (bundle_unreadable), or the kind of an archive that is not
// converted (other_archive). The words for each are in packet/outcome.cc.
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

struct PacketResult {
  PacketResult(PacketOutcome o = PacketOutcome::converted, int err = 0) : outcome(o), error(err) {}
  PacketOutcome outcome;
  int error;             // the errno of a failed open, read, write or move
  std::string moved_to;  // moved_to_bad, move_failed: the path in the folder for bad packets
  BundleFault fault = BundleFault::none;  // bundle_unreadable, other_archive
  std::string member;  // bundle_unreadable: the name of the member at fault, as the bundle has it
};

// Whether the file of `result` was dealt with: converted whole, or as a bad packet put aside.
inline bool handled(const PacketResult& result) {
  return result.outcome == PacketOutcome::converted ||
         result.outcome == PacketOutcome::moved_to_bad;
}

// Converts the packet read from `in` and writes it to `out`, with the node line, the removed set
// kludges and the messages of bad types to `report`. `size_hint`, where known, is the size of the
// input, which chooses the size of the blocks, kept in `workspace`. Nothing is written for a packet
// that cannot be converted at all.
[[nodiscard]] PacketResult convert_packet_stream(ByteSource& in, ByteSink& out, const Conversion& c,
                                                 Report& report, Workspace& workspace,
                                                 std::size_t size_hint = 0);

// One packet file to convert and where its conversion goes: a name in an open input folder, as
// the listing saw it, and a name in the output folder (in a run, the same name). The paths are
// what the console shows.
struct PacketFiles {
  // Borrowed: the descriptor of the input folder, which the run's listing owns and keeps open
  // until the run ends.
  int in_folder = -1;
  std::string in_name;
  std::string in_path;
  dev_t listed_device = 0;  // the file the listing saw at the input name
  ino_t listed_inode = 0;
  std::string out_name;
  std::string out_path;
  // The output path is the input path, a file or a symbolic link to one: the packet is converted
  // in place.
  bool in_place = false;
};

// Converts the packet file `files.in_name` into a new packet file `files.out_name`. The packet's
// lines go to `report`, then the line that closes them (report_closing); a packet skipped when it
// was to be put in place (output_written, replaced_while_converted) has none. Nothing is written
// at the output name unless the packet was converted, so that an input or an earlier output is
// never damaged or emptied; an input that is no longer the file that was listed is not converted,
// and a packet converted in place is not put in place where another file took its path since.
[[nodiscard]] PacketResult convert_packet(const PacketFiles& files, OutputFolder& out_folder,
                                          const Conversion& c, Report& report,
                                          Workspace& workspace);

}  // namespace morva
