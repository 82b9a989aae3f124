#include "driver/filter.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>

#include "packet/bundle.h"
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

// Copies what is left to read at `from` to `to`, through a buffer; gives 0 or the errno of what
// failed.
int copy_rest(int from, int to) {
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
  return copy_rest(from, to);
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

namespace {

// Reads up to `n` bytes of the descriptor `fd` into `p`, through short reads: fewer only at the
// end; -1 with errno where a read failed.
long read_up_to(int fd, unsigned char* p, std::size_t n) {
  DescriptorSource source(fd);
  return source.read(p, n);
}

// A source that gives `head` first, then what `rest` gives: standard input, its first bytes read
// already to tell what it is.
class HeadThenRest : public ByteSource {
 public:
  HeadThenRest(std::span<const unsigned char> head, ByteSource& rest) : head_(head), rest_(rest) {}
  long read(unsigned char* p, std::size_t n) override {
    if (head_.empty()) return rest_.read(p, n);
    const std::size_t k = std::min(n, head_.size());
    std::memcpy(p, head_.data(), k);
    head_ = head_.subspan(k);
    if (k == n) return static_cast<long>(k);
    const long more = rest_.read(p + k, n - k);
    return more < 0 ? more : static_cast<long>(k) + more;
  }

 private:
  std::span<const unsigned char> head_;
  ByteSource& rest_;
};

// Standard input as the filter reads it: where it is a pipe that may hold a bundle, copied to an
// unnamed file first, for a bundle is read where its end tells.
struct FilterInput {
  int fd = STDIN_FILENO;
  off_t size = 0;
  bool seekable = false;  // fd is a regular file, read by offset
  Descriptor copy;
  unsigned char head[input_kind_head_size];
  std::size_t head_size = 0;  // of a pipe: what was read of it, not in `copy`
  InputKind kind;
  int error = 0;  // a read or write that failed
};

// Reads what the filter needs of standard input to tell what it is.
void open_filter_input(FilterInput& in) {
  struct stat st;
  if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    in.size = st.st_size;
    in.seekable = true;
    in.kind = classify_input(STDIN_FILENO, in.size);
    return;
  }
  const long got = read_up_to(STDIN_FILENO, in.head, sizeof in.head);
  if (got < 0) {
    in.error = errno;
    return;
  }
  in.head_size = static_cast<std::size_t>(got);
  const std::span<const unsigned char> head(in.head, in.head_size);
  // Only what begins as a zip archive needs its end to tell; everything else is streamed.
  if (head.size() < 2 || head[0] != 'P' || head[1] != 'K') {
    in.kind = classify_input(head, -1, 0);
    return;
  }
  in.copy = unnamed_temporary_file();
  if (!in.copy.valid()) {
    in.error = errno;
    return;
  }
  if (!DescriptorSink(in.copy.get()).write(in.head, in.head_size)) {
    in.error = errno;
    return;
  }
  if (const int err = copy_rest(STDIN_FILENO, in.copy.get())) {
    in.error = err;
    return;
  }
  struct stat copy_st;
  if (fstat(in.copy.get(), &copy_st) != 0) {
    in.error = errno;
    return;
  }
  in.fd = in.copy.get();
  in.size = copy_st.st_size;
  in.seekable = true;
  in.head_size = 0;
  in.kind = classify_input(in.fd, in.size);
}

// Converts the bundle of `in` into an unnamed file, written to standard output where it stands
// (converted whole or in part, and not a dry run, nor standard output closed).
PacketResult filter_bundle(const FilterInput& in, bool dry_run, bool output_closed,
                           const Conversion& c, Report& lines, Workspace& workspace) {
  Descriptor out;
  Descriptor spool;
  if (!dry_run) {
    out = unnamed_temporary_file();
    spool = unnamed_temporary_file();
    if (!out.valid() || !spool.valid()) return {StreamOutcome::write_failed, errno};
  }
  PacketResult result = convert_bundle(
      {in.fd, in.size, dry_run ? -1 : out.get(), dry_run ? -1 : spool.get()}, c, lines, workspace);
  if (dry_run || !has_output(result.outcome)) return result;
  struct stat st;
  if (output_closed || fstat(out.get(), &st) != 0) return {StreamOutcome::write_failed, EBADF};
  const CopyResult copied = copy_bytes(out.get(), st.st_size, STDOUT_FILENO);
  if (copied.status != CopyResult::Status::copied)
    return {copied.status == CopyResult::Status::read_failed ? StreamOutcome::read_failed
                                                             : StreamOutcome::write_failed,
            copied.error};
  return result;
}

// Converts the packet of `in`, held until it is known to convert, then written to standard
// output (not in a dry run, nor where standard output was closed).
PacketResult filter_packet(const FilterInput& in, bool dry_run, bool output_closed,
                           const Conversion& c, Report& lines, Workspace& workspace) {
  DescriptorSource rest(in.fd);
  HeadThenRest source({in.head, in.head_size}, rest);
  if (in.seekable && in.copy.valid() && lseek(in.fd, 0, SEEK_SET) != 0)
    return {StreamOutcome::read_failed, errno};
  // The whole packet is held, so that nothing reaches standard output unless it converts.
  HeldOutput held;
  PacketResult result = convert_packet_stream(source, held, c, lines, workspace,
                                              in.seekable ? static_cast<std::size_t>(in.size) : 0);
  if (result.outcome == StreamOutcome::converted && !dry_run) {
    const int err = output_closed ? EBADF : held.write_to(STDOUT_FILENO);
    if (err != 0) result = {StreamOutcome::write_failed, err};
  }
  return result;
}

}  // namespace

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
  FilterInput in;
  open_filter_input(in);
  PacketResult result;
  if (in.error != 0) {
    result = {StreamOutcome::read_failed, in.error};
  } else if (in.kind.kind == InputKind::Kind::bundle) {
    result = filter_bundle(in, s.dry_run, output_closed, s.conversion, lines, workspace);
  } else if (in.kind.kind == InputKind::Kind::other_archive) {
    result = PacketResult(BundleOutcome::other_archive);
    result.fault = in.kind.archive;
  } else {
    result = filter_packet(in, s.dry_run, output_closed, s.conversion, lines, workspace);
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
