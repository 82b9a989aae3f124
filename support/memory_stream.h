#pragma once
// Sources, sinks and reports in memory, for tests and fuzzing: reads that end anywhere, writes that
// fail at a limit, the console recorded, and files in memory.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "os/handles.h"
#include "packet/io.h"
#include "packet/report.h"

namespace morva::test_support {

// Bytes read from memory, at most `piece` of them a read, so that reads can be made to end
// anywhere.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t piece = std::string::npos)
      : bytes_(std::move(bytes)), piece_(piece) {}
  long read(unsigned char* p, std::size_t n) override;

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// A source whose first read gives `good` and whose next read fails with `err`.
class FailingSource : public ByteSource {
 public:
  FailingSource(std::string good, int err) : good_(std::move(good)), err_(err) {}
  long read(unsigned char* p, std::size_t n) override;

 private:
  std::string good_;
  int err_;
  bool failed_ = false;
};

// Bytes written to memory. With a limit, a write that would go past it fails with `err`.
class MemorySink : public ByteSink {
 public:
  MemorySink() = default;
  MemorySink(std::size_t limit, int err) : limit_(limit), err_(err) {}
  bool write(const unsigned char* p, std::size_t n) override;
  const std::string& bytes() const { return bytes_; }
  // Room for `n` bytes, so that a large packet is written without copying what came before.
  void reserve(std::size_t n) { bytes_.reserve(n); }
  // The bytes written, moved out; the sink holds none afterwards.
  std::string take_bytes() {
    std::string taken = std::move(bytes_);
    bytes_.clear();
    return taken;
  }

 private:
  std::string bytes_;
  std::size_t limit_ = std::string::npos;
  int err_ = 0;
};

// A report that records what a conversion says: the standard output lines, the error lines in
// the system's error form, and both in the order they came.
class RecordingReport : public Report {
 public:
  void line(std::string_view text) override;
  void error(std::string_view what, int err) override;

  std::string out;     // each line with its newline
  std::string err;     // "what: reason\n" for each failure
  std::string merged;  // both, in order
};

// A report that says nothing, for fuzzing, where the console would cost more than the work.
class SilentReport : public Report {
 public:
  void line(std::string_view) override {}
  void error(std::string_view, int) override {}
};

// A file in memory (memfd) that holds `bytes`, read and written by offset like a file on disk; an
// invalid descriptor where it cannot be made or filled.
Descriptor memory_file(std::string_view bytes = {});

// Every byte of the file open at `fd`, read by offset from its start.
std::string file_bytes(int fd);

}  // namespace morva::test_support
