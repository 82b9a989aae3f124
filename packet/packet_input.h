#pragma once
// The input of one packet, read in large blocks, from which records and the five strings of each
// message are taken.
#include <cstddef>
#include <span>
#include <vector>

#include "packet/format.h"
#include "packet/io.h"
#include "packet/workspace.h"

namespace morva {

// A string taken from the input: its bytes and, right after them, a 0.
struct InputString {
  unsigned char* data;
  std::size_t length;  // without the 0
};

// The five strings of a packed message, all held at once.
struct MessageStrings {
  InputString date_time, to_user, from_user, subject, text;
  // Where the text's ^A bytes stand, as indexes into it, in their order: found by the same pass
  // that found the text's end.
  std::span<const std::size_t> text_kludges;
};

// The input of one packet, read in large blocks. Records and strings are taken from the front;
// the block grows only when one message is longer than it. What a take gives points into the
// input's block and stays valid only until the next take.
class PacketInput {
 public:
  // An input from `source` whose block holds `block_size` bytes at first, in `storage`, which
  // it takes over.
  PacketInput(ByteSource& source, std::size_t block_size, ByteBuffer storage = {});

  // Gives the block back, for the next packet.
  ByteBuffer release() { return std::move(bytes_); }

  // What the input begins with, untaken: the first block is read where nothing is held yet.
  // Empty where nothing could be read (error() tells a failure from an empty input).
  std::span<const unsigned char> peek();

  // The next `n` bytes; nullptr when fewer remain (the rest is then taken too).
  const unsigned char* take_record(std::size_t n);

  // The next `n` bytes, or all that remain where fewer do: fewer than `n` only at the end.
  std::span<const unsigned char> take_up_to(std::size_t n);

  // The five strings of a message at once. Where the input ends inside one, that one is closed
  // where it ends and those after it are empty.
  MessageStrings take_message_strings();

  // Whether the last take_message_strings met the end of the input before the text's 0.
  bool message_cut() const { return message_cut_; }

  // Takes whatever is left and gives its number of bytes.
  std::size_t take_rest();

  // The errno of a read that failed, 0 when none did. A failed read ends the input.
  int error() const { return error_; }

 private:
  bool read_more();

  ByteSource& source_;
  ByteBuffer bytes_;  // [start_, end_) read and not yet taken, one spare byte after them
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  std::vector<std::size_t> kludges_;  // of the last message's text, from start_ until it is set
  bool message_cut_ = false;
  int error_ = 0;
};

}  // namespace morva
