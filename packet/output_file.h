#pragma once
#include <sys/stat.h>

#include <string>

#include "packet/io.h"

namespace morva {

// A converted packet on its way to its output path. It is written to a temporary file in the
// same directory, ".morva-tmp-PID-N", created exclusively, and renamed onto the output path
// only when complete, so that the path holds either what stood there before or the whole
// packet. The temporary file removes itself unless it was committed.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for output path `path`. A regular file that it will replace hands
  // it its permission bits and, where the process may, its owner and group. Gives 0, or the
  // errno that tells why the output cannot be made: `path` is a directory, or a regular file
  // there may not be written, or the temporary file cannot be created.
  int open(const std::string& path);

  // The temporary file, to write the packet to.
  int fd() const { return file_.get(); }

  // Whether the regular file at the output path is the file that `st` describes.
  bool replaces(const struct stat& st) const;

  // Closes the temporary file and renames it onto the output path. Gives 0, or the errno of the
  // step that failed; the temporary file is then removed and the output path left as it was.
  int commit();

  // Closes and removes the temporary file; the output path is left as it was.
  void discard();

 private:
  std::string path_;
  std::string temp_path_;
  Descriptor file_;
  bool replaces_regular_ = false;  // a regular file stands at path_; its device and inode:
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace morva
