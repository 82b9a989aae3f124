#include "support/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace morva::testing {
namespace {

long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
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
  if (settings.uid >= 0 && geteuid() == 0) {
    if (setgid(static_cast<gid_t>(settings.uid)) != 0 ||
        setuid(static_cast<uid_t>(settings.uid)) != 0)
      _exit(125);
  }
}

[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args,
                             const RunSettings& settings, int out_fd, int err_fd) {
  const int null_fd = open("/dev/null", O_RDONLY);
  dup2(null_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  apply_settings(settings);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : settings.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunSettings& settings) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) exec_child(program, args, settings, out_pipe[1], err_pipe[1]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  std::thread beside;
  if (settings.while_running) beside = std::thread(settings.while_running, static_cast<int>(pid));
  RunResult result;
  const long deadline = settings.kill_after_ms >= 0 ? now_ms() + settings.kill_after_ms : -1;
  bool killed = false;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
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
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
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
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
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

}  // namespace morva::testing
