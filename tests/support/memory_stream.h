#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace morva::testing {

// A stream that reads `bytes` from memory; closed at the end of its scope.
class InputStream {
 public:
  explicit InputStream(const std::string& bytes)
      : bytes_(bytes),
        file_(bytes_.empty() ? std::tmpfile() : fmemopen(&bytes_[0], bytes_.size(), "rb")) {}
  ~InputStream() { std::fclose(file_); }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::string bytes_;
  std::FILE* file_;
};

// A stream that gathers what is written to it in memory.
class OutputStream {
 public:
  OutputStream() : file_(open_memstream(&bytes_, &size_)) {}
  ~OutputStream() {
    std::fclose(file_);
    std::free(bytes_);
  }
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  std::FILE* get() const { return file_; }
  std::string bytes() {
    std::fflush(file_);
    return std::string(bytes_, size_);
  }

 private:
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

}  // namespace morva::testing
