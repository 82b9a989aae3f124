#pragma once
// Child processes for tests and the benchmark: a program run with an environment and limits of the
// caller's choosing, its streams collected and its resources measured.
#include <functional>
#include <string>
#include <vector>

namespace morva::test_support {

struct RunResult {
  int status = -1;            // the exit status, or 128 + the signal that ended the child
  std::string out;            // empty where RunSettings::stdout_path sent it to a file
  std::string err;            // empty where RunSettings::stderr_path sent it to a file
  double wall_seconds = 0;    // from just before the fork to the reaping
  double user_seconds = 0;    // the child's CPU time in user space, from wait4
  double system_seconds = 0;  // the child's CPU time in the kernel, from wait4
  long peak_rss_kib = 0;      // the child's largest resident set (ru_maxrss), in KiB
};

struct RunSettings {
  std::string cwd;  // the child's working directory; empty: this one
  // The child's whole environment, NAME=value; with keep_environment, what is added to this
  // process's own, each replacing a variable of the same name.
  std::vector<std::string> env;
  bool keep_environment = false;      // start the child's environment from this process's
  std::vector<std::string> drop_env;  // names taken out of a kept environment
  std::string stdin_path;             // read standard input from this file; empty: an empty input
  std::string stdout_path;  // write standard output to this file (made or emptied); empty: collect
  std::string stderr_path;  // the same for the error stream
  long file_size_limit = -1;      // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1: none
  long address_space_limit = -1;  // RLIMIT_AS in bytes; -1: none
  long open_files_limit = -1;     // RLIMIT_NOFILE, soft and hard; -1: none
  // RLIMIT_NPROC, set once the child runs as its user, so that the other processes of that user
  // cannot fail its exec; it binds no process of root. -1: none
  long process_limit = -1;
  int uid = -1;             // run as this user (and, without `gid`, its group) when root; -1: as is
  int gid = -1;             // with `uid`: the group to run as
  std::vector<int> groups;  // with `uid`: the supplementary groups; none when empty
  bool close_stdout = false;    // start the child with descriptor 1 closed
  bool close_stderr = false;    // start the child with descriptor 2 closed
  bool merge_streams = false;   // the error stream goes where standard output goes, in order
  long stdout_read_limit = -1;  // stop reading standard output after this many bytes and close
                                // the pipe, as `| head -c N` would; -1: read all
  int kill_after_ms = -1;       // SIGKILL the child after this long; -1: never
  std::function<void(int pid)> while_running;  // run on a thread of its own beside the child
};

// The file that runs as `name`: `name` itself when it holds a slash, else the first executable
// file of that name in a directory of this process's PATH; empty when there is none.
std::string find_program(const std::string& name);

// Runs `program` with `args` as a child process, its input empty (or the file that `settings`
// names), and collects both streams
// (or sends them to the files that `settings` names). A `program` without a slash is looked up
// in PATH; it is the child's argv[0] as given.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunSettings& settings = {});

// Runs `body` in a child process under the limits of `settings` (not its environment) and gives
// the child's exit status, `body`'s result.
int run_in_child(const std::function<int()>& body, const RunSettings& settings);

}  // namespace morva::test_support
