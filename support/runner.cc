#include "support/runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace morva::test_support {
namespace {

long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The working directory, limits and user of `settings`, in a child before it goes on.
void apply_settings(const RunSettings& settings) {
  if (!settings.cwd.empty() && chdir(settings.cwd.c_str()) != 0) _exit(126);
  if (settings.file_size_limit >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(settings.file_size_limit),
                       static_cast<rlim_t>(settings.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (settings.address_space_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(settings.address_space_limit),
                       static_cast<rlim_t>(settings.address_space_limit)};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (settings.open_files_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(settings.open_files_limit),
                       static_cast<rlim_t>(settings.open_files_limit)};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (settings.uid >= 0 && geteuid() == 0) {
    std::vector<gid_t> groups(settings.groups.begin(), settings.groups.end());
    const gid_t gid = static_cast<gid_t>(settings.gid >= 0 ? settings.gid : settings.uid);
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 ||
        setuid(static_cast<uid_t>(settings.uid)) != 0)
      _exit(125);
  }
  if (settings.process_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(settings.process_limit),
                       static_cast<rlim_t>(settings.process_limit)};
    setrlimit(RLIMIT_NPROC, &limit);
  }
}

// The part of an environment entry before its '='.
std::string variable_name(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// The child's environment as `settings` asks for it.
std::vector<std::string> child_environment(const RunSettings& settings) {
  std::vector<std::string> env;
  if (settings.keep_environment) {
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = variable_name(entry);
      const auto named = [&name](const std::string& s) { return variable_name(s) == name; };
      if (std::none_of(settings.drop_env.begin(), settings.drop_env.end(), named) &&
          std::none_of(settings.env.begin(), settings.env.end(), named))
        env.push_back(entry);
    }
  }
  env.insert(env.end(), settings.env.begin(), settings.env.end());
  return env;
}

// Pointers to the strings of `strings`, closed by a null pointer, as execve takes them.
std::vector<char*> pointers_to(const std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (const std::string& s : strings) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

// What the child execs, made before the fork, so that the child allocates nothing.
struct ChildCall {
  std::string path;
  std::vector<std::string> argv_strings;
  std::vector<std::string> env_strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// Opens `path` for a stream of the child, or gives `piped` where there is no path; ends the
// child with 126 where the file cannot be made.
int child_stream(const std::string& path, int piped) {
  if (path.empty()) return piped;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) _exit(126);
  return fd;
}

// The streams are opened before the working directory changes, so that relative paths are the
// caller's.
[[noreturn]] void exec_child(const ChildCall& call, const RunSettings& settings, int out_pipe,
                             int err_pipe) {
  const int null_fd =
      open(settings.stdin_path.empty() ? "/dev/null" : settings.stdin_path.c_str(), O_RDONLY);
  if (null_fd < 0) _exit(126);
  const int out_fd = child_stream(settings.stdout_path, out_pipe);
  const int err_fd = child_stream(settings.stderr_path, err_pipe);
  dup2(null_fd, 0);
  dup2(out_fd, 1);
  dup2(settings.merge_streams ? out_fd : err_fd, 2);
  if (settings.close_stdout) close(1);
  if (settings.close_stderr) close(2);
  apply_settings(settings);
  execve(call.path.c_str(), call.argv.data(), call.envp.data());
  _exit(127);
}

// Waits for the child and gives its wait status; with a `deadline` (-1: none) that it outlives,
// kills it first unless `killed` says that is done.
int reap(pid_t pid, long deadline, bool killed, rusage& usage) {
  int wstatus = 0;
  if (deadline >= 0 && !killed) {
    // Nothing is left to poll: the child is asked in short steps whether it has ended.
    for (;;) {
      if (wait4(pid, &wstatus, WNOHANG, &usage) == pid) return wstatus;
      if (now_ms() >= deadline) {
        kill(pid, SIGKILL);
        break;
      }
      const timespec step{0, 1000000};
      nanosleep(&step, nullptr);
    }
  }
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  return wstatus;
}

}  // namespace

std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::size_t at = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', at);
    const std::string dir = dirs.substr(at, colon == std::string::npos ? colon : colon - at);
    // An empty entry of PATH stands for the working directory.
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) return std::string();
    at = colon + 1;
  }
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunSettings& settings) {
  ChildCall call;
  call.path = find_program(program);
  if (call.path.empty()) call.path = program;  // execve fails, and the child ends with 127
  call.argv_strings.push_back(program);
  call.argv_strings.insert(call.argv_strings.end(), args.begin(), args.end());
  call.env_strings = child_environment(settings);
  call.argv = pointers_to(call.argv_strings);
  call.envp = pointers_to(call.env_strings);

  const bool collect[2] = {settings.stdout_path.empty(), settings.stderr_path.empty()};
  int pipes[2][2] = {{-1, -1}, {-1, -1}};
  for (int i = 0; i < 2; ++i)
    if (collect[i] && pipe2(pipes[i], O_CLOEXEC) != 0) std::abort();
  RunResult result;
  const double start = now_seconds();
  const pid_t pid = fork();
  if (pid == 0) exec_child(call, settings, pipes[0][1], pipes[1][1]);
  if (pid < 0) std::abort();
  for (int i = 0; i < 2; ++i)
    if (collect[i]) close(pipes[i][1]);

  std::thread beside;
  if (settings.while_running) beside = std::thread(settings.while_running, static_cast<int>(pid));
  const long deadline = settings.kill_after_ms >= 0 ? now_ms() + settings.kill_after_ms : -1;
  bool killed = false;
  // A stream that goes to a file has no pipe; poll skips its entry.
  pollfd fds[2] = {{pipes[0][0], POLLIN, 0}, {pipes[1][0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = static_cast<int>(collect[0]) + static_cast<int>(collect[1]);
  while (open_count > 0) {
    int timeout = -1;
    if (deadline >= 0 && !killed) timeout = static_cast<int>(std::max(0L, deadline - now_ms()));
    const int ready = poll(fds, 2, timeout);
    if (ready == 0 && !killed) {
      kill(pid, SIGKILL);
      killed = true;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[65536];
      std::size_t wanted = sizeof buffer;
      if (i == 0 && settings.stdout_read_limit >= 0)
        wanted = std::min(
            wanted,
            static_cast<std::size_t>(settings.stdout_read_limit) -
                std::min(result.out.size(), static_cast<std::size_t>(settings.stdout_read_limit)));
      const ssize_t n = wanted == 0 ? 0 : read(fds[i].fd, buffer, wanted);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  if (beside.joinable()) beside.join();
  rusage usage{};
  const int wstatus = reap(pid, deadline, killed, usage);
  result.wall_seconds = now_seconds() - start;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.user_seconds = seconds_of(usage.ru_utime);
  result.system_seconds = seconds_of(usage.ru_stime);
  result.peak_rss_kib = usage.ru_maxrss;
  return result;
}

int run_in_child(const std::function<int()>& body, const RunSettings& settings) {
  const pid_t pid = fork();
  if (pid == 0) {
    apply_settings(settings);
    _exit(body());
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace morva::test_support
