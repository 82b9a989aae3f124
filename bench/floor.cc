// The floors of morva's work: small programs that do only what no converter of these files can
// avoid, with no translation, timed beside morva in the same rounds.
//   floor small  CORPUS OUT THREADS   each file: open, fstat, one read of its size, an unnamed file
//                                     in OUT (O_TMPFILE), one write, a link to its name
//   floor large  CORPUS OUT THREADS   each file read and written through one buffer of 512 KiB,
//                                     into an unnamed file linked to its name
//   floor bundle CORPUS OUT THREADS   each archive's members inflated with zlib and deflated
//                                     again at morva's level, the deflated bytes written out
// CORPUS holds the files (every regular file whose name does not start with a dot); THREADS
// threads take the files in turn, as morva's workers do.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The buffer of the large floor, between morva's input block (256 KiB) and its output block
// (768 KiB): the floor takes the same time with each of the three; and morva's deflate level for
// converted members.
constexpr std::size_t input_block = std::size_t{512} << 10;
constexpr int deflate_level = 6;

struct Job {
  std::string corpus;
  int out = -1;  // the output folder
  std::vector<std::string> names;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
};

void fail(Job& job, const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  job.failed = true;
}

bool write_all(int fd, const unsigned char* p, std::size_t n) {
  while (n != 0) {
    const ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// An unnamed file in the output folder, to be linked as `name` by link_output.
int make_output(const Job& job) {
  return openat(job.out, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
}

bool link_output(const Job& job, int fd, const std::string& name) {
  if (linkat(fd, "", job.out, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, proc.c_str(), job.out, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

int open_input(const Job& job, const std::string& name) {
  return open((job.corpus + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
}

// What a thread keeps from one file to the next, as morva's workers keep their buffers and
// their deflate stream.
struct Room {
  Room() {
    inflateInit2(&inflater, -MAX_WBITS);
    deflateInit2(&deflater, deflate_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  }
  ~Room() {
    inflateEnd(&inflater);
    deflateEnd(&deflater);
  }
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  std::vector<unsigned char> buffer = std::vector<unsigned char>(input_block);
  std::vector<unsigned char> packed = std::vector<unsigned char>(input_block);
  std::vector<unsigned char> plain = std::vector<unsigned char>(input_block);
  z_stream inflater{};
  z_stream deflater{};
};

// One read of the whole file, then one write of it.
bool copy_small(Job& job, const std::string& name, Room& room) {
  std::vector<unsigned char>& buffer = room.buffer;
  const int in = open_input(job, name);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return false;
  buffer.resize(static_cast<std::size_t>(st.st_size));
  const ssize_t got = read(in, buffer.data(), buffer.size());
  close(in);
  if (got != st.st_size) return false;
  const int out = make_output(job);
  const bool ok =
      out >= 0 && write_all(out, buffer.data(), buffer.size()) && link_output(job, out, name);
  if (out >= 0) close(out);
  return ok;
}

// The file through one buffer of the input block, read and written in turn.
bool copy_large(Job& job, const std::string& name, Room& room) {
  std::vector<unsigned char>& buffer = room.buffer;
  const int in = open_input(job, name);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return false;
  buffer.resize(input_block);
  const int out = make_output(job);
  bool ok = out >= 0;
  while (ok) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = write_all(out, buffer.data(), static_cast<std::size_t>(got));
  }
  close(in);
  ok = ok && link_output(job, out, name);
  if (out >= 0) close(out);
  return ok;
}

// Inflates and deflates again every member of the archive, writing the deflated bytes.
bool recompress_bundle(Job& job, const std::string& name, Room& room) {
  int error = 0;
  zip_t* archive = zip_open((job.corpus + "/" + name).c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return false;
  const int out = make_output(job);
  bool ok = out >= 0;
  std::vector<unsigned char>&buffer = room.buffer, &packed = room.packed, &plain = room.plain;
  buffer.resize(input_block);
  z_stream& inflater = room.inflater;
  z_stream& deflater = room.deflater;
  const zip_int64_t members = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; ok && i < members; ++i) {
    zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    ok = member != nullptr && inflateReset(&inflater) == Z_OK && deflateReset(&deflater) == Z_OK;
    int inflated = Z_OK;
    while (ok && inflated != Z_STREAM_END) {
      const zip_int64_t got = zip_fread(member, packed.data(), packed.size());
      if (got <= 0) {
        ok = false;
        break;
      }
      inflater.next_in = packed.data();
      inflater.avail_in = static_cast<uInt>(got);
      while (ok && inflater.avail_in != 0 && inflated != Z_STREAM_END) {
        inflater.next_out = plain.data();
        inflater.avail_out = static_cast<uInt>(plain.size());
        inflated = inflate(&inflater, Z_NO_FLUSH);
        ok = inflated == Z_OK || inflated == Z_STREAM_END;
        deflater.next_in = plain.data();
        deflater.avail_in = static_cast<uInt>(plain.size() - inflater.avail_out);
        const int flush = inflated == Z_STREAM_END ? Z_FINISH : Z_NO_FLUSH;
        int deflated = Z_OK;
        do {
          deflater.next_out = buffer.data();
          deflater.avail_out = static_cast<uInt>(buffer.size());
          deflated = deflate(&deflater, flush);
          ok = ok && deflated != Z_STREAM_ERROR &&
               write_all(out, buffer.data(), buffer.size() - deflater.avail_out);
        } while (ok && (flush == Z_FINISH ? deflated != Z_STREAM_END : deflater.avail_out == 0));
      }
    }
    if (member != nullptr) zip_fclose(member);
  }
  zip_discard(archive);
  ok = ok && link_output(job, out, name);
  if (out >= 0) close(out);
  return ok;
}

using Work = bool (*)(Job&, const std::string&, Room&);

void take_files(Job& job, Work work) {
  Room room;
  for (std::size_t i; (i = job.next.fetch_add(1)) < job.names.size();)
    if (!work(job, job.names[i], room)) fail(job, job.corpus + "/" + job.names[i]);
}

bool list_corpus(Job& job) {
  DIR* dir = opendir(job.corpus.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') job.names.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(job.names.begin(), job.names.end());
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: floor small|large|bundle CORPUS OUT THREADS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return usage();
  const std::string mode = argv[1];
  const Work work = mode == "small"    ? copy_small
                    : mode == "large"  ? copy_large
                    : mode == "bundle" ? recompress_bundle
                                       : nullptr;
  const int threads = std::atoi(argv[4]);
  if (work == nullptr || threads < 1) return usage();
  Job job;
  job.corpus = argv[2];
  job.out = open(argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (job.out < 0 || !list_corpus(job)) {
    std::fprintf(stderr, "floor: can't open %s or %s: %s\n", argv[2], argv[3],
                 std::strerror(errno));
    return 1;
  }
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(take_files, std::ref(job), work);
  take_files(job, work);
  for (std::thread& t : pool) t.join();
  return job.failed ? 1 : 0;
}
