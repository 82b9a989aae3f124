#include "packet/packet.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "driver/report.h"
#include "packet/message.h"
#include "packet/output_buffer.h"
#include "packet/output_file.h"
#include "packet/packet_input.h"

namespace morva {
namespace {

constexpr std::size_t largest_block = 1 << 20;
constexpr std::size_t stream_block = 1 << 16;

// A block that holds a small packet whole and a large one in pieces of a mebibyte.
std::size_t block_size_for(std::FILE* in) {
  struct stat st;
  const int fd = fileno(in);
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return stream_block;
  const auto size = static_cast<std::size_t>(st.st_size);
  return size < largest_block ? size + 1 : largest_block;
}

// Puts the converted packet in place, or, when `keep` is set, leaves the output path as it is.
void finish_output(OutputFile& output, bool keep, const char* out_path) {
  if (keep)
    discard_output_file(output);
  else if (const int err = commit_output_file(output))
    report_error("Can't write file " + std::string(out_path), err);
}

}  // namespace

PacketResult convert_packet_stream(std::FILE* in, std::FILE* out, CharsetId from, CharsetId to) {
  PacketInput input = make_packet_input(in, block_size_for(in));
  PacketHeader header;
  const unsigned char* header_bytes = read_record(input, sizeof header.bytes);
  if (header_bytes == nullptr) {
    if (input.error != 0) return {PacketOutcome::read_failed, input.error};
    return {PacketOutcome::not_converted, 0};
  }
  std::memcpy(header.bytes, header_bytes, sizeof header.bytes);
  std::printf("PKT-file created at node : %d/%d\n", get_le16(header.bytes + orig_net_offset),
              get_le16(header.bytes + orig_node_offset));
  if (get_le16(header.bytes + packet_type_offset) != 2) {
    std::printf("Unknown packet type\n");
    return {PacketOutcome::not_converted, 0};
  }
  // One buffer for the whole packet, so that `out` sees large writes only.
  OutputBuffer buffer;
  buffer.out = out;
  put_bytes(buffer, header.bytes, sizeof header.bytes);

  // The next header is read before the stop is tested: after a message of a bad type one more
  // header is taken, and not converted.
  MessageResult stop = message_converted;
  MessageHeader message;
  while (const unsigned char* message_bytes = read_record(input, sizeof message.bytes)) {
    if (stop != message_converted) break;
    std::memcpy(message.bytes, message_bytes, sizeof message.bytes);
    stop = convert_message(message, input, buffer, from, to);
  }
  static constexpr unsigned char packet_end[3] = {0, 0, 0};
  put_bytes(buffer, packet_end, sizeof packet_end);
  flush(buffer);
  if (input.error != 0) return {PacketOutcome::read_failed, input.error};
  return {PacketOutcome::converted, 0};
}

void convert_packet(const char* in_path, const char* out_path, CharsetId from, CharsetId to) {
  OutputFile output;
  if (const int err = open_output_file(out_path, output)) {
    report_error("Can't open file " + std::string(out_path) + " for writing", err);
    return;
  }
  struct stat in_stat;
  std::FILE* in = std::fopen(in_path, "rb");
  if (in == nullptr) {
    const int err = errno;  // before building the message, which may change errno
    report_error("Can't open file " + std::string(in_path) + " for reading", err);
    // An output path that names the input itself keeps the input as it is.
    finish_output(output, stat(in_path, &in_stat) == 0 && is_output_file(output, in_stat),
                  out_path);
    return;
  }
  std::setvbuf(in, nullptr, _IONBF, 0);  // blocks are read straight into the packet input
  const bool same_file = fstat(fileno(in), &in_stat) == 0 && is_output_file(output, in_stat);
  const PacketResult result = convert_packet_stream(in, output.file, from, to);
  std::fclose(in);

  if (result.outcome == PacketOutcome::read_failed) {
    report_error("Can't read file " + std::string(in_path), result.error);
    discard_output_file(output);
  } else {
    finish_output(output, result.outcome == PacketOutcome::not_converted && same_file, out_path);
  }
}

}  // namespace morva
