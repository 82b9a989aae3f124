#include "packet/packet_input.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace morva {

PacketInput::PacketInput(ByteSource& source, std::size_t block_size, ByteBuffer storage)
    : source_(source), bytes_(std::move(storage)) {
  bytes_.resize((block_size < 64 ? 64 : block_size) + 1);
}

// Moves the untaken bytes to the front and reads more after them, growing the block when it is
// full; gives false when nothing more could be read.
bool PacketInput::read_more() {
  if (at_end_) return false;
  if (start_ != 0) {
    std::memmove(bytes_.data(), bytes_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (end_ + 1 >= bytes_.size()) bytes_.resize(bytes_.size() * 2);
  const std::size_t wanted = bytes_.size() - 1 - end_;
  const long got = source_.read(bytes_.data() + end_, wanted);
  if (got <= 0) {
    at_end_ = true;
    if (got < 0) error_ = errno != 0 ? errno : EIO;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

std::span<const unsigned char> PacketInput::peek() {
  if (end_ == start_) read_more();
  return {bytes_.data() + start_, end_ - start_};
}

const unsigned char* PacketInput::take_record(std::size_t n) {
  while (end_ - start_ < n)
    if (!read_more()) {
      start_ = end_;
      return nullptr;
    }
  const unsigned char* record = bytes_.data() + start_;
  start_ += n;
  return record;
}

std::span<const unsigned char> PacketInput::take_up_to(std::size_t n) {
  while (end_ - start_ < n && read_more()) {
  }
  const std::size_t taken = end_ - start_ < n ? end_ - start_ : n;
  const unsigned char* record = bytes_.data() + start_;
  start_ += taken;
  return {record, taken};
}

std::size_t PacketInput::take_rest() {
  std::size_t count = end_ - start_;
  start_ = end_;
  while (read_more()) {
    count += end_ - start_;
    start_ = end_;
  }
  return count;
}

MessageStrings PacketInput::take_message_strings() {
  // Where each string's 0 stands, as an offset from start_, which stays right when read_more
  // moves the bytes to the front.
  std::size_t zeros[message_string_count];
  int found = 0;
  std::size_t searched = 0;
  kludges_.clear();
  while (found < message_string_count) {
    const unsigned char* const first = bytes_.data() + start_;
    const std::size_t available = end_ - start_;
    std::size_t zero = available;
    if (found < message_string_count - 1) {
      if (const void* at = std::memchr(first + searched, 0, available - searched))
        zero = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - first);
    } else {
      // The text: its 0 and its ^A bytes, which the conversion looks at first, in one pass, up
      // to the 0 that the spare byte after what is held stands for where the text goes on.
      bytes_[end_] = 0;
      const char* p = reinterpret_cast<const char*>(first + searched);
      for (;;) {
        p = strchrnul(p, 0x01);
        if (*p == 0) break;
        kludges_.push_back(
            static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(p) - first));
        ++p;
      }
      zero = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(p) - first);
    }
    if (zero < available) {
      zeros[found] = zero;
      searched = zeros[found++] + 1;
    } else if (!read_more()) {
      break;
    } else {
      searched = available;
    }
  }
  unsigned char* const first = bytes_.data() + start_;
  const std::size_t available = end_ - start_;
  // The string that the end of the input cuts off is closed by the spare byte; those after it
  // are empty and rest on that same 0.
  message_cut_ = found < message_string_count;
  if (message_cut_) bytes_[end_] = 0;
  InputString s[message_string_count];
  std::size_t begin = 0;
  for (int k = 0; k < message_string_count; ++k) {
    if (begin > available) {
      s[k] = {first + available, 0};
      continue;
    }
    const std::size_t zero = k < found ? zeros[k] : available;
    s[k] = {first + begin, zero - begin};
    begin = zero + 1;
  }
  start_ += begin < available ? begin : available;
  // The ^A bytes as indexes into the text.
  const std::size_t text_begin = static_cast<std::size_t>(s[4].data - first);
  for (std::size_t& k : kludges_) k -= text_begin;
  return {s[0], s[1], s[2], s[3], s[4], kludges_};
}

}  // namespace morva
