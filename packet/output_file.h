#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace morva {

// A converted packet on its way to its output path. It is written to a temporary file in the
// same directory, ".morva-tmp-PID-N", created exclusively, and renamed onto the output path
// only when complete, so that the path holds either what stood there before or the whole packet.
struct OutputFile {
  std::string path;
  std::string temp_path;
  std::FILE* file;
  bool replaces_regular;  // a regular file stands at `path`; its device and inode follow
  dev_t device;
  ino_t inode;
};

// Creates the temporary file for output path `path`. A regular file that it will replace hands
// it its permission bits and, where the process may, its owner and group. Gives 0, or the errno
// that tells why the output cannot be made: `path` is a directory, or a regular file there may
// not be written, or the temporary file cannot be created.
int open_output_file(const char* path, OutputFile& output);

// Whether the regular file at the output path is the file that `st` describes.
bool is_output_file(const OutputFile& output, const struct stat& st);

// Flushes and closes the temporary file and renames it onto the output path. Gives 0, or the
// errno of the first step that failed; the temporary file is then removed and the output path
// left as it was.
int commit_output_file(OutputFile& output);

// Closes and removes the temporary file; the output path is left as it was.
void discard_output_file(OutputFile& output);

}  // namespace morva
