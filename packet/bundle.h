#pragma once
// Bundles, the zip archives in which FidoNet mail travels: what a file is (a packet, a bundle or
// an archive of another kind), a bundle converted member by member into a new bundle, and what a
// bundle holds, told as --info tells a packet.
#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string_view>

#include "packet/conversion.h"
#include "packet/inspect.h"
#include "packet/packet.h"
#include "packet/report.h"
#include "packet/workspace.h"

namespace morva {

// What a file is, which decides what is done with it.
struct InputKind {
  enum class Kind {
    packet,         // a packet, or anything that is neither of the others: converted as one
    bundle,         // a zip archive
    other_archive,  // an archive of another kind, left as it is
  } kind = Kind::packet;
  BundleFault archive = BundleFault::none;  // other_archive: which kind
};

// The first bytes of a file that tell what it is.
constexpr std::size_t input_kind_head_size = 20;

// What the file open at `fd` (borrowed, of `size` bytes) is, from `head`, its first bytes (all of
// them, or at least input_kind_head_size). A file that begins as a zip archive does ("PK\3\4", or
// "PK\5\6", an empty one) is a bundle unless it reads as a packet of type 2 (bytes 18 and 19 are
// 2, 0), which it is then only where it does not end with a zip end record: a packet from node
// 19280 to node 1027 begins "PK\3\4". Other archives are known by their first bytes only where
// they do not read as a packet of type 2.
[[nodiscard]] InputKind classify_input(std::span<const unsigned char> head, int fd, off_t size);

// classify_input of the file open at `fd`, its first bytes read by their offsets (the file's
// position is left as it is). A file whose first bytes cannot be read is a packet: its conversion
// finds the failure.
[[nodiscard]] InputKind classify_input(int fd, off_t size);

// The descriptors of the conversion of one bundle, all borrowed.
struct BundleFiles {
  int in = -1;  // the bundle, `in_size` bytes, read by offset
  off_t in_size = 0;
  int out = -1;  // the new bundle, an empty file written by offset; -1: a dry run, nothing written
  // An empty file, read and written, that holds the converted members deflated until the new
  // bundle is written (an unnamed one, beside the output); -1 with `out`.
  int spool = -1;
};

// Converts the bundle of `files` into a new bundle: the same members, in the same order, with the
// same names, times, attributes and comments; each packet member converted as a packet file is
// and deflated, every other member copied with its compressed data as it is. To `report` goes,
// for each member, "In bundle: NAME", then a packet member's own lines (and where it cannot be
// converted whole, why it is copied as it is). Gives:
//   converted          every packet member converted whole (or none is a packet), written;
//   bundle_in_part     written, with packet members copied as they are;
//   bundle_unreadable  not a zip archive that can be read (the fault and its member in the
//                      result), after the lines of the members read before the fault;
//   read_failed, write_failed, out_of_memory.
// Where it gives neither of the first two, what `out` holds is no bundle, to be thrown away.
[[nodiscard]] PacketResult convert_bundle(const BundleFiles& files, const Conversion& c,
                                          Report& report, Workspace& workspace);

// Tells what the file open at `fd` (borrowed, `size` bytes), of `kind` bundle or other_archive,
// holds, a line at a time to `report`: "Bundle PATH: N members", then for each member that is a
// packet "Member NAME" and what inspect_packet tells of it (`c` and `to_target` as it takes
// them). A bundle that cannot be read, and an archive of another kind, get the line that closes
// their conversion ("Leaves bundle ... unchanged: ..."), after the lines of the members read
// before the fault. `path` is the file's path as the console shows it. Bad: a packet member
// that inspect_packet finds bad, or a bundle that cannot be read; a read error is that of the
// bundle (ENOMEM: too large for the memory).
[[nodiscard]] Inspection inspect_bundle(const InputKind& kind, int fd, off_t size,
                                        std::string_view path, const Conversion& c, bool to_target,
                                        Report& report, Workspace& workspace);

}  // namespace morva
