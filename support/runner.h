#pragma once
#include <functional>
#include <string>
#include <vector>

namespace morva::testing {

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the child
  std::string out;
  std::string err;
};

struct RunSettings {
  std::string cwd;               // the child's working directory; empty: this one
  std::vector<std::string> env;  // the child's whole environment, NAME=value
  long file_size_limit = -1;     // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1: none
  int uid = -1;                  // run as this user (and its group) when root; -1: as is
  int kill_after_ms = -1;        // SIGKILL the child after this long; -1: never
  std::function<void(int pid)> while_running;  // run on a thread of its own beside the child
};

// Runs `program` with `args` as a child process, its input empty, and collects both streams.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunSettings& settings = {});

// Runs `body` in a child process under the limits of `settings` (not its environment) and gives
// the child's exit status, `body`'s result.
int run_in_child(const std::function<int()>& body, const RunSettings& settings);

}  // namespace morva::testing
