#include "packet/packet.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "os/handles.h"
#include "packet/bundle.h"
#include "packet/links.h"
#include "packet/message.h"
#include "packet/outcome.h"
#include "packet/output_buffer.h"
#include "packet/output_file.h"
#include "packet/packet_input.h"

namespace morva {
namespace {

constexpr std::size_t largest_block = 1 << 18;
constexpr std::size_t stream_block = 1 << 16;
constexpr std::size_t smallest_output = 1 << 12;
// A packet this large has its output's blocks reserved before it is written; for a smaller one
// the two system calls cost more than they save.
constexpr std::size_t reserved_output_size = 4 << 20;

// A block that holds a small packet whole and a large one in pieces of a quarter of a mebibyte,
// which keeps the memory of eight workers small.
std::size_t input_block_for(std::size_t size_hint) {
  if (size_hint == 0) return stream_block;
  return size_hint < largest_block ? size_hint + 1 : largest_block;
}

// An output buffer as large as a small packet's conversion is likely to be, so that a small
// packet costs no large buffer.
std::size_t output_block_for(std::size_t size_hint) {
  if (size_hint == 0) return output_capacity;
  const std::size_t likely = size_hint + size_hint / 8 + 256;
  return likely < smallest_output   ? smallest_output
         : likely < output_capacity ? likely
                                    : output_capacity;
}

}  // namespace

namespace {

// How the messages of a packet ended: the result of the last, its number, and how many were left
// as they were.
struct MessagesRead {
  MessageResult stop = MessageResult::converted;
  int number = 0;
  int left_unchanged = 0;
};

// Converts the messages of `input` into `buffer`, up to the packet end or the message that ends
// the packet.
MessagesRead convert_messages(PacketInput& input, OutputBuffer& buffer, const Conversion& used,
                              Report& report, MessageWorkspace& workspace) {
  // The next header is read before the stop is tested: after a message of a bad type one more
  // header is taken, and not converted. What is left after the last message is the packet end
  // where it begins with two 0 bytes or is nothing; any other remainder shorter than a message's
  // header is a message cut short.
  MessagesRead read;
  MessageHeader message;
  const auto going_on = [&read] {
    return read.stop == MessageResult::converted || read.stop == MessageResult::left_unchanged;
  };
  for (;;) {
    const std::span<const unsigned char> next = input.take_up_to(sizeof message.bytes);
    if (next.size() < sizeof message.bytes) {
      const bool packet_end = next.empty() || (next.size() >= 2 && next[0] == 0 && next[1] == 0);
      if (!packet_end && input.error() == 0 && going_on()) {
        ++read.number;
        read.stop = MessageResult::cut;
      }
      return read;
    }
    if (!going_on()) return read;
    std::memcpy(message.bytes, next.data(), sizeof message.bytes);
    read.stop = convert_message(message, input, buffer, used, ++read.number, report, workspace);
    if (read.stop == MessageResult::left_unchanged) ++read.left_unchanged;
    if (read.stop == MessageResult::cut) return read;
  }
}

PacketResult convert_packet_records(PacketInput& input, ByteSink& out, const Conversion& c,
                                    Report& report, Workspace& workspace, std::size_t size_hint) {
  PacketHeader header;
  const unsigned char* header_bytes = input.take_record(sizeof header.bytes);
  if (header_bytes == nullptr) {
    if (input.error() != 0) return {StreamOutcome::read_failed, input.error()};
    report.line("Not a packet: shorter than its 58-byte header");
    return {StreamOutcome::too_short};
  }
  std::memcpy(header.bytes, header_bytes, sizeof header.bytes);
  // Written into a place of its own: the line of every packet costs no allocation.
  char node_line[64];
  const int length = std::snprintf(node_line, sizeof node_line, "PKT-file created at node : %d/%d",
                                   get_le16(header.bytes + orig_net_offset),
                                   get_le16(header.bytes + orig_node_offset));
  report.line(std::string_view(node_line, static_cast<std::size_t>(length)));
  if (get_le16(header.bytes + packet_type_offset) != type_2) {
    report.line("Unknown packet type");
    return {StreamOutcome::wrong_packet_type};
  }
  // A rule of the packet's destination or origin gives its own target or starting set.
  Conversion linked;
  const PacketConversion packet_conversion = conversion_for_packet(header.bytes, c, linked);
  const Conversion& used = *packet_conversion.conversion;
  if (packet_conversion.to_link)
    report.line("Converts into set " + std::to_string(used.to) + " for " +
                destination_address(header.bytes));
  // One buffer for the whole packet, so that `out` sees large writes only.
  OutputBuffer buffer(&out, output_block_for(size_hint), std::move(workspace.output));
  put_bytes(buffer, header.bytes, sizeof header.bytes);

  const MessagesRead read = convert_messages(input, buffer, used, report, workspace.message);
  const MessageResult stop = read.stop;
  // A packet cut short gets no packet end: what was written of it goes nowhere, as its result
  // says, for what it holds is not known to be whole.
  static constexpr unsigned char packet_end[3] = {0, 0, 0};
  if (stop != MessageResult::cut) put_bytes(buffer, packet_end, sizeof packet_end);
  flush(buffer);
  if (const int err = out.finish(); err != 0 && buffer.error == 0) buffer.error = err;
  workspace.output = std::move(buffer.bytes);
  if (input.error() != 0) return {StreamOutcome::read_failed, input.error()};
  if (buffer.error != 0) return {StreamOutcome::write_failed, buffer.error};
  // A message header of type 0 is the packet end, whatever follows it.
  PacketResult result{stop == MessageResult::stop  ? StreamOutcome::ended_early
                      : stop == MessageResult::cut ? StreamOutcome::cut_short
                                                   : StreamOutcome::converted};
  result.messages_left_unchanged = read.left_unchanged;
  if (stop == MessageResult::cut) result.message = read.number;
  return result;
}

}  // namespace

PacketResult convert_packet_stream(ByteSource& in, ByteSink& out, const Conversion& c,
                                   Report& report, Workspace& workspace, std::size_t size_hint) {
  try {
    PacketInput input(in, input_block_for(size_hint), std::move(workspace.input));
    PacketResult result = convert_packet_records(input, out, c, report, workspace, size_hint);
    workspace.input = input.release();
    return result;
  } catch (const std::bad_alloc&) {
    // What the buffers held is gone with the failure; the next packet starts them anew.
    return {StreamOutcome::out_of_memory, ENOMEM};
  }
}

namespace {

// The names a bad packet may take in the folder for bad packets: its own, then with ".1", ".2",
// ... after it.
std::string bad_name(const std::string& name, unsigned n) {
  return n == 0 ? name : name + "." + std::to_string(n);
}

// Whether the name of `files` still names the file that was read, `read`, which is to be moved:
// where it does not, what the run must say instead. A name that is a symbolic link is not
// moved, for a link moved elsewhere may lead nowhere.
std::optional<PacketResult> check_before_move(const PacketFiles& files, const struct stat& read,
                                              const OutputFolder& folder) {
  struct stat now;
  if (fstatat(files.in_folder, files.in_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
    return PacketResult{FileOutcome::changed_since_listed};
  if (S_ISLNK(now.st_mode)) {
    PacketResult refused{FileOutcome::move_failed};
    refused.moved_to = folder.bad_dir() + console_safe(files.in_name);
    refused.link = true;
    return refused;
  }
  if (now.st_dev != read.st_dev || now.st_ino != read.st_ino)
    return PacketResult{FileOutcome::replaced_while_converted};
  return std::nullopt;
}

// Moves the input of `files` into the folder for bad packets by a copy, where the folder is on
// another file system: the bytes into an unnamed file there, synced, linked to a free name, then
// the original removed; gives 0 with the name taken in `taken`, or the errno of the step that
// failed, the original left as it was.
int copy_to_bad(const PacketFiles& files, const struct stat& read, OutputFolder& folder,
                std::string& taken) {
  const Descriptor in(
      openat(files.in_folder, files.in_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!in.valid() || fstat(in.get(), &st) != 0) return errno;
  if (st.st_dev != read.st_dev || st.st_ino != read.st_ino) return ESTALE;
  const Descriptor copy(
      openat(folder.bad_fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0666));
  if (!copy.valid()) return errno;
  const CopyResult copied = copy_bytes(in.get(), st.st_size, copy.get());
  if (copied.status != CopyResult::Status::copied) return copied.error;
  if (fsync(copy.get()) != 0) return errno;
  for (unsigned n = 0;; ++n) {
    taken = bad_name(files.in_name, n);
    if (link_unnamed_file(copy.get(), folder.bad_fd(), taken, folder.links_by_descriptor())) break;
    if (errno != EEXIST) return errno;
  }
  if (unlinkat(files.in_folder, files.in_name.c_str(), 0) == 0) return 0;
  const int err = errno;
  unlinkat(folder.bad_fd(), taken.c_str(), 0);
  return err;
}

// Moves the input of `files`, read as `read`, into the folder for bad packets, under its own
// name or, where that is taken, with ".1", ".2", ... after it; in a dry run only finds the name
// it would take. A name that no longer names the file that was read is not moved.
PacketResult move_to_bad(const PacketFiles& files, const struct stat& read, OutputFolder& folder) {
  if (std::optional<PacketResult> instead = check_before_move(files, read, folder)) return *instead;
  PacketResult result{FileOutcome::moved_to_bad};
  const auto failed = [&result](int err) {
    result.outcome = FileOutcome::move_failed;
    result.error = err;
    return result;
  };
  for (unsigned n = 0;; ++n) {
    const std::string name = bad_name(files.in_name, n);
    result.moved_to = folder.bad_dir() + console_safe(name);
    if (folder.dry_run()) {
      struct stat st;
      if (fstatat(folder.bad_fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return result;
      continue;
    }
    if (renameat2(files.in_folder, files.in_name.c_str(), folder.bad_fd(), name.c_str(),
                  RENAME_NOREPLACE) == 0)
      return result;
    const int err = errno;
    if (err == EEXIST) continue;
    if (err == EXDEV) {
      std::string taken;
      if (const int copy_err = copy_to_bad(files, read, folder, taken)) return failed(copy_err);
      result.moved_to = folder.bad_dir() + console_safe(taken);
      return result;
    }
    if (err != EINVAL) return failed(err);
    // A file system that cannot rename without replacing: a link, taken only where the name is
    // free, and the old name removed.
    if (linkat(files.in_folder, files.in_name.c_str(), folder.bad_fd(), name.c_str(), 0) != 0) {
      if (errno == EEXIST) continue;
      return failed(errno);
    }
    if (unlinkat(files.in_folder, files.in_name.c_str(), 0) == 0) return result;
    const int unlink_err = errno;
    unlinkat(folder.bad_fd(), name.c_str(), 0);
    return failed(unlink_err);
  }
}

// Converts the packet whose input is `input` into `output` (nowhere in a dry run). A large
// packet's output gets as many blocks as its conversion is likely to fill before it is written:
// reading, converting and writing one block after another on one thread then costs no more than
// a thread that writes beside the conversion, whose copies read bytes that another core wrote, and
// varies far less with where the threads run; at several workers it costs less.
PacketResult convert_packet_input(PacketInput& input, OutputFile& output, bool dry_run,
                                  const Conversion& c, Report& report, Workspace& workspace,
                                  std::size_t size) {
  if (dry_run) {
    DiscardingSink discarding;
    return convert_packet_records(input, discarding, c, report, workspace, size);
  }
  if (size >= reserved_output_size) output.reserve(static_cast<off_t>(size + size / 8));
  DescriptorSink sink(output.fd());
  PacketResult result = convert_packet_records(input, sink, c, report, workspace, size);
  output.trim();
  return result;
}

// Converts the bundle open at `in` into `output`, its converted members spooled beside it.
PacketResult convert_bundle_file(int in, off_t size, OutputFile& output, OutputFolder& out_folder,
                                 const Conversion& c, Report& report, Workspace& workspace) {
  Descriptor spool;
  if (!out_folder.dry_run()) {
    spool = make_scratch_file(out_folder);
    if (!spool.valid()) return {StreamOutcome::write_failed, errno};
  }
  return convert_bundle({in, size, output.fd(), spool.get()}, c, report, workspace);
}

// What becomes of a file whose conversion gave `result`: put aside as a bad packet where there
// is a folder for them, left as it was, or committed into place.
PacketResult put_in_place(const PacketResult& result, const PacketFiles& files,
                          const struct stat& read, bool same_file, OutputFile& output,
                          OutputFolder& out_folder, Report& report, Workspace& workspace) {
  // A packet that cannot be converted for what it holds goes to the folder for bad packets,
  // where there is one, with nothing written for it.
  if (out_folder.bad_fd() >= 0 && is_bad_packet(result.outcome))
    return move_to_bad(files, read, out_folder);
  if (!has_output(result.outcome)) return result;
  if (result.outcome == StreamOutcome::ended_early && same_file) return {FileOutcome::kept_input};
  const CommitResult committed = output.commit(workspace.folder_lock);
  switch (committed.status) {
    case CommitResult::Status::committed:
      break;
    case CommitResult::Status::failed:
      return {StreamOutcome::write_failed, committed.error};
    case CommitResult::Status::name_replaced:
      return {FileOutcome::replaced_while_converted};
    case CommitResult::Status::name_written:
      return {PlanOutcome::output_written};
  }
  if (committed.acl_error != 0) {
    try {
      report.error("Can't keep the access control list of file " + files.out_path,
                   committed.acl_error);
    } catch (const std::bad_alloc&) {
      // The packet stands in place; the line that says what it lost is lost too.
    }
  }
  return result;
}

// convert_packet, but for the line that closes the packet's lines.
PacketResult convert_packet_file(const PacketFiles& files, OutputFolder& out_folder,
                                 const Conversion& c, Report& report, Workspace& workspace) {
  OutputFile output;
  if (const int err = output.open(out_folder, files.out_name))
    return {FileOutcome::cannot_make_output, err};
  // Without blocking: a FIFO put in the file's place must not hold the run.
  Descriptor in(openat(files.in_folder, files.in_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) {
    const int err = errno;
    // A listed file that is gone was taken since, by another run or program.
    if (err == ENOENT) return {FileOutcome::changed_since_listed};
    return {FileOutcome::cannot_open_input, err};
  }
  struct stat st;
  if (fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != files.listed_device ||
      st.st_ino != files.listed_inode)
    return {FileOutcome::changed_since_listed};
  const bool same_file = files.in_place || output.replaces(st);
  if (same_file) output.require_at_name(st);
  DescriptorSource source(in.get(), st.st_size);
  const auto size = static_cast<std::size_t>(st.st_size);
  PacketResult result;
  try {
    PacketInput input(source, input_block_for(size), std::move(workspace.input));
    // What the file is, told from the first block that its conversion as a packet reads: a
    // packet costs no read of its own for it.
    const InputKind kind = classify_input(input.peek(), in.get(), st.st_size);
    switch (kind.kind) {
      case InputKind::Kind::packet:
        result =
            convert_packet_input(input, output, out_folder.dry_run(), c, report, workspace, size);
        break;
      case InputKind::Kind::bundle:
        workspace.input = input.release();
        result =
            convert_bundle_file(in.get(), st.st_size, output, out_folder, c, report, workspace);
        break;
      case InputKind::Kind::other_archive:
        result = PacketResult(BundleOutcome::other_archive);
        result.fault = kind.archive;
        break;
    }
    if (kind.kind != InputKind::Kind::bundle) workspace.input = input.release();
  } catch (const std::bad_alloc&) {
    // What the buffers held is gone with the failure; the next packet starts them anew.
    result = {StreamOutcome::out_of_memory, ENOMEM};
  }
  in.reset();
  PacketResult placed =
      put_in_place(result, files, st, same_file, output, out_folder, report, workspace);
  // What the packet's lines have said stays counted, whatever became of the file.
  placed.messages_left_unchanged = result.messages_left_unchanged;
  return placed;
}

}  // namespace

PacketResult convert_packet(const PacketFiles& files, OutputFolder& out_folder, const Conversion& c,
                            Report& report, Workspace& workspace) {
  // Gathered first, in the worker's room: a packet skipped at its commit says its skip alone.
  GatheredReport& said = workspace.packet_lines;
  said.clear();
  PacketResult result = convert_packet_file(files, out_folder, c, said, workspace);
  if (skipped_at_commit(result.outcome)) {
    result.messages_left_unchanged = 0;  // its lines are not said
    return result;
  }
  try {
    said.replay(report);
    report_closing(result, files, report);
  } catch (const std::bad_alloc&) {
    // The file is what it became, put in place or not; only its lines are lost.
    result.lines_lost = true;
  }
  return result;
}

}  // namespace morva
