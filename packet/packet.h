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
#include "packet/result.h"
#include "packet/workspace.h"

namespace morva {

// The 58-byte header of a type-2 packet, copied through unchanged.
struct PacketHeader {
  unsigned char bytes[packet_header_size];
};

// Converts the packet read from `in` and writes it to `out`, with the node line, the removed set
// kludges and the messages of bad types to `report`. `size_hint`, where known, is the size of the
// input, which chooses the size of the blocks, kept in `workspace`. Nothing is written for a packet
// that cannot be converted at all; of a packet cut short inside a message (cut_short, which gets
// no packet end), what was written before the cut is not to be used.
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
// Where the memory runs out as the lines are said, the result is what the file became all the
// same, with `lines_lost`.
[[nodiscard]] PacketResult convert_packet(const PacketFiles& files, OutputFolder& out_folder,
                                          const Conversion& c, Report& report,
                                          Workspace& workspace);

}  // namespace morva
