#include "driver/filter.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "packet/outcome.h"
#include "packet/packet.h"
#include "packet/report.h"

namespace morva {
namespace {

// An unnamed file to read and write in $TMPDIR, or in /tmp where that is not set or takes none.
Descriptor unnamed_temporary_file() {
  const char* const dirs[] = {std::getenv("TMPDIR"), "/tmp"};
  for (const char* dir : dirs) {
    if (dir == nullptr || *dir == '\0') continue;
    Descriptor file(open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file.valid()) return file;
  }
  return Descriptor();
}

// Copies what the file open at `from` holds, from its start, to `to`: in the kernel where it can,
// else through a buffer. Gives 0 or the errno of what failed.
int copy_file(int from, int to) {
  if (lseek(from, 0, SEEK_SET) != 0) return errno;
  for (;;) {
    const ssize_t sent = sendfile(to, from, nullptr, 1 << 30);
    if (sent > 0) continue;
    if (sent == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    break;  // a descriptor that sendfile does not take: through a buffer
  }
  unsigned char block[1 << 16];
  DescriptorSource source(from);
  DescriptorSink sink(to);
  for (;;) {
    const long got = source.read(block, sizeof block);
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (!sink.write(block, static_cast<std::size_t>(got))) return errno;
  }
}

}  // namespace

bool HeldOutput::write(const unsigned char* p, std::size_t n) {
  if (!file_.valid() && (no_file_ || memory_.size() + n <= memory_limit_)) {
    // Grown by doubling up to the limit, never past it but where the memory holds all.
    if (memory_.capacity() < memory_.size() + n)
      memory_.reserve(
          std::max(memory_.size() + n, std::min(memory_limit_, 2 * memory_.capacity() + n)));
    memory_.insert(memory_.end(), p, p + n);
    return true;
  }
  if (!file_.valid()) {
    file_ = unnamed_temporary_file();
    if (!file_.valid()) {
      no_file_ = true;
      return write(p, n);
    }
  }
  return DescriptorSink(file_.get()).write(p, n);
}

int HeldOutput::write_to(int fd) {
  if (!DescriptorSink(fd).write(memory_.data(), memory_.size())) return errno;
  return file_.valid() ? copy_file(file_.get(), fd) : 0;
}

ExitStatus filter_run(Settings& s, Console& console, bool output_closed, RunCount& count) {
  const std::time_t start = std::time(nullptr);
  Report& unless_quiet = console.unless_quiet();
  report_switches(s.conversion, unless_quiet);
  if (!check_settings(s, console)) return ExitStatus::refused;
  report_translation(s.conversion, unless_quiet);
  unless_quiet.line("Input files in  : -");
  unless_quiet.line("Output files in : -");
  unless_quiet.line("Files = 1");
  PacketFiles files;
  // Pushed, not assigned: g++ 12 takes the assignment of "-" for an overlapping copy.
  files.in_path.push_back('-');
  files.out_path.push_back('-');
  GatheredReport lines;
  Workspace workspace;
  struct stat st;
  const std::size_t size_hint = fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)
                                    ? static_cast<std::size_t>(st.st_size)
                                    : 0;
  DescriptorSource source(STDIN_FILENO);
  // The whole packet is held, so that nothing reaches standard output unless it converts.
  HeldOutput held;
  PacketResult result =
      convert_packet_stream(source, held, s.conversion, lines, workspace, size_hint);
  if (result.outcome == StreamOutcome::converted && !s.dry_run) {
    const int err = output_closed ? EBADF : held.write_to(STDOUT_FILENO);
    if (err != 0) result = {StreamOutcome::write_failed, err};
  }
  count.add(result);
  report_closing(result, files, lines);
  // A quiet run shows the lines of a packet that failed.
  Report& said = handled(result) ? unless_quiet : console;
  report_opening(result, files, {}, said);
  lines.replay(said);
  report_run_time(start, unless_quiet);
  return handled(result) ? ExitStatus::done : ExitStatus::failed;
}

}  // namespace morva
