#pragma once
// The run of morva as a filter, `morva - - FROM TO`: the one packet of standard input, converted,
// to standard output, which gets nothing unless the packet converts whole.
#include <cstddef>

#include "driver/console.h"
#include "driver/exit_status.h"
#include "driver/settings.h"
#include "os/handles.h"
#include "packet/byte_buffer.h"
#include "packet/io.h"

namespace morva {

// The output of the filter, held until the packet is known to convert: in memory up to
// `memory_limit` bytes, and beyond that in an unnamed temporary file in $TMPDIR or /tmp, so that
// a large packet costs no more memory than a small one; where no such file can be made, in
// memory.
class HeldOutput : public ByteSink {
 public:
  static constexpr std::size_t default_memory_limit = 4 << 20;
  explicit HeldOutput(std::size_t memory_limit = default_memory_limit)
      : memory_limit_(memory_limit) {}

  bool write(const unsigned char* p, std::size_t n) override;
  // Writes every byte held to `fd`, in the order they came; gives 0 or the errno of the write
  // that failed.
  [[nodiscard]] int write_to(int fd);
  // Whether the bytes beyond the memory went to a temporary file.
  bool spooled() const { return file_.valid(); }

 private:
  std::size_t memory_limit_;
  ByteBuffer memory_;
  Descriptor file_;
  bool no_file_ = false;  // a temporary file could not be made: the memory holds all
};

// The filter's run: its console lines on `console`, which sends them to the error stream, and
// what became of its packet into `count`. Where standard output was closed when the run began
// (`output_closed`), nothing can be written: the packet fails. Gives the exit status.
[[nodiscard]] ExitStatus filter_run(Settings& s, Console& console, bool output_closed,
                                    RunCount& count);

}  // namespace morva
