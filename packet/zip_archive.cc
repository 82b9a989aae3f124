/*
 * Connects libzip and zlib to plain file descriptors. ArchiveFiles::call answers libzip's commands
 * for the archive itself, reading one descriptor and writing another through block buffers;
 * ZipArchive opens an archive on it and writes the changes in close(). MemberSource gives a
 * member's inflated bytes and holds them against an expected size. For a replacement, MemberSpool
 * goes through begin(), write(), finish() and take() on one spool file, and SpoolReader turns the
 * SpooledMember into a source whose bytes libzip pulls during ZipArchive::close(). The spool, its
 * reader and the SpooledMember must therefore still be there at that time.
 */
#include "packet/zip_archive.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
// libzip turns a member's time into a time_t with mktime on every worker, and glibc's mktime
// reads the zone again under a lock of its own, which ThreadSanitizer does not see.
extern "C" const char* __tsan_default_suppressions() {
  // The ThreadSanitizer runtime calls this hook itself and reads one suppression a line; a race
  // report with a matching function in its stack is dropped.
  return "race:tzset_internal\n";
}
#endif

namespace morva {
namespace {

// The blocks in which the bundle is read, the output written and the spool read back: libzip's
// own pieces are 8 KiB, and a system call a piece would cost more than the work.
constexpr std::size_t file_block = 1 << 18;

// Reads `n` bytes at `at` of the file at `fd`, through interrupted calls and short reads: gives
// their number, fewer at the end of the file, or -1 with errno set.
ssize_t read_fully(int fd, unsigned char* p, std::size_t n, off_t at) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd, p + done, n - done, at + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Writes `n` bytes at `at` of the file at `fd`: false, with errno set, where they could not be.
bool write_fully(int fd, const unsigned char* p, std::size_t n, off_t at) {
  while (n != 0) {
    const ssize_t done = pwrite(fd, p, n, at);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += done;
    at += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// The commands of a source that reads: libzip asks for these alone of a member's data.
zip_int64_t reading_commands() {
  // No seek is offered, so libzip takes the data from front to back; the -1 ends the argument
  // list.
  return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                        ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                        ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
}

}  // namespace

ArchiveFiles::ArchiveFiles(int in, off_t in_size, int out) : in_(in), in_size_(in_size), out_(out) {
  zip_error_init(&error_);
}

zip_int64_t ArchiveFiles::read(unsigned char* p, std::size_t n) {
  // At the end of the bundle 0 is the answer that libzip takes for end of file; the subtraction
  // below also needs a positive difference.
  if (read_at_ >= in_size_) return 0;
  n = std::min(n, static_cast<std::size_t>(in_size_ - read_at_));
  const auto fail = [&] {
    // The first errno is kept through later failures, and EIO stands in for an errno of 0, since 0
    // here means that nothing failed.
    if (read_error_ == 0) read_error_ = errno != 0 ? errno : EIO;
    zip_error_set(&error_, ZIP_ER_READ, read_error_);
    return -1;
  };
  // Within the block read ahead, or a block read at the new place; a large read goes straight.
  if (read_at_ < ahead_at_ ||
      read_at_ + static_cast<off_t>(n) > ahead_at_ + static_cast<off_t>(ahead_size_)) {
    // The caller's memory is filled directly and the block read ahead stays as it was, still
    // described by its own offset and size.
    if (n >= file_block) {
      const ssize_t got = read_fully(in_, p, n, read_at_);
      if (got < 0) return fail();
      read_at_ += got;
      return got;
    }
    // The new block starts at the read position, not at a multiple of the block size. With 300000
    // bytes in the bundle and 8192 asked for at 262000, a block from 0 ends at 262144, too early
    // for 270192; the next one starts at 262000 and holds the last 38000 bytes.
    ahead_.resize(file_block);
    const ssize_t got = read_fully(in_, ahead_.data(), file_block, read_at_);
    if (got < 0) return fail();
    ahead_at_ = read_at_;
    ahead_size_ = static_cast<std::size_t>(got);
    n = std::min(n, ahead_size_);
  }
  std::memcpy(p, ahead_.data() + (read_at_ - ahead_at_), n);
  read_at_ += static_cast<off_t>(n);
  return static_cast<zip_int64_t>(n);
}

bool ArchiveFiles::flush() {
  if (pending_size_ == 0) return true;
  if (!write_fully(out_, pending_.data(), pending_size_, pending_at_)) {
    if (write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
    zip_error_set(&error_, ZIP_ER_WRITE, write_error_);
    return false;
  }
  // Reached only after the whole block was written; a failure leaves the bytes pending at their
  // old offset.
  pending_size_ = 0;
  return true;
}

zip_int64_t ArchiveFiles::write(const unsigned char* p, std::size_t n) {
  // Pending bytes go out before a piece that does not fit beside them. With 200000 pending, 70000
  // more would make 270000, over 262144, so the block is flushed and the piece starts a new one. A
  // piece of a full block or more finds nothing pending after this line, so it can be written
  // directly.
  if (pending_size_ + n > file_block && !flush()) return -1;
  if (n >= file_block) {
    if (!write_fully(out_, p, n, write_at_)) {
      if (write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
      zip_error_set(&error_, ZIP_ER_WRITE, write_error_);
      return -1;
    }
  } else {
    // Only the first piece of a block fixes its offset. Later ones are appended, which is right
    // only while pending_at_ + pending_size_ equals write_at_; whatever moves write_at_ must flush
    // first.
    if (pending_size_ == 0) {
      pending_.resize(file_block);
      pending_at_ = write_at_;
    }
    std::memcpy(pending_.data() + pending_size_, p, n);
    pending_size_ += n;
  }
  write_at_ += static_cast<off_t>(n);
  // The furthest byte written, not the current position: libzip may seek back to rewrite a header,
  // and the length that later seeks are measured against must not shrink by it.
  written_end_ = std::max(written_end_, write_at_);
  return static_cast<zip_int64_t>(n);
}

zip_int64_t ArchiveFiles::call(void* self, void* data, zip_uint64_t length,
                               zip_source_cmd_t command) {
  // `self` is the pointer that ZipArchive::open() gave to libzip. A command that fails leaves its
  // reason in error_ and returns -1; libzip then asks for the reason with ZIP_SOURCE_ERROR.
  ArchiveFiles& f = *static_cast<ArchiveFiles*>(self);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      f.read_at_ = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return f.read(static_cast<unsigned char*>(data), length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &f.error_);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(f.in_size_);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&f.error_, data, length);
    case ZIP_SOURCE_FREE:
      return 0;  // the files belong to their owner
    case ZIP_SOURCE_SEEK: {
      // libzip's helper works out the target from the start, the position or the end, and refuses
      // one outside 0 to in_size_, so read_at_ stays within the bundle.
      const zip_int64_t at = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(f.read_at_),
                                                            static_cast<zip_uint64_t>(f.in_size_),
                                                            data, length, &f.error_);
      if (at < 0) return -1;
      f.read_at_ = at;
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return f.read_at_;
    case ZIP_SOURCE_BEGIN_WRITE:
      if (f.out_ < 0) {
        zip_error_set(&f.error_, ZIP_ER_RDONLY, 0);
        return -1;
      }
      // Positions count from the start of the output, and anything still pending from an earlier
      // attempt is forgotten. The file itself is not truncated here.
      f.write_at_ = f.written_end_ = 0;
      f.pending_size_ = 0;
      return 0;
    case ZIP_SOURCE_WRITE:
      return f.write(static_cast<const unsigned char*>(data), length);
    case ZIP_SOURCE_SEEK_WRITE: {
      // The pending block is one unbroken run of bytes. Without this flush, the next small write
      // would be appended to it and land at the old place instead of the new one.
      if (!f.flush()) return -1;
      const zip_int64_t at = zip_source_seek_compute_offset(
          static_cast<zip_uint64_t>(f.write_at_), static_cast<zip_uint64_t>(f.written_end_), data,
          length, &f.error_);
      if (at < 0) return -1;
      f.write_at_ = at;
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      // Counts the pending bytes too, since write() moves write_at_ whether or not they have
      // reached the file.
      return f.write_at_;
    case ZIP_SOURCE_COMMIT_WRITE:
      // The output is put in place by its owner, once the archive is whole.
      return f.flush() ? 0 : -1;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      // Drops only what is pending; blocks already written stay in the output file.
      f.pending_size_ = 0;
      return 0;
    case ZIP_SOURCE_REMOVE:
      return 0;  // an archive left with no members: nothing is put in place
    case ZIP_SOURCE_SUPPORTS:
      // libzip decides by this bitmap what it may ask for, writing included, so it has to agree
      // with the cases above.
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
          ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE,
          ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_REMOVE, -1);
    // With no default case, a compiler that warns of unhandled enumerators can point out a command
    // that a newer libzip adds.
    case ZIP_SOURCE_RESERVED_1:
    case ZIP_SOURCE_BEGIN_WRITE_CLONING:
    case ZIP_SOURCE_ACCEPT_EMPTY:
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
      break;
  }
  zip_error_set(&f.error_, ZIP_ER_OPNOTSUPP, 0);
  return -1;
}

int ZipArchive::open(ArchiveFiles& files, bool read_only) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&ArchiveFiles::call, &files, &error);
  if (source != nullptr) {
    archive_ = zip_open_from_source(source, read_only ? ZIP_RDONLY : 0, &error);
    // Once the archive is open it owns the source and frees it; where opening failed, the source
    // is still ours to free.
    if (archive_ == nullptr) zip_source_free(source);
  }
  const int err = archive_ != nullptr ? 0 : zip_error_code_zip(&error);
  zip_error_fini(&error);
  // A result of 0 is given only with an archive in hand: a failure that left no code becomes
  // ZIP_ER_INTERNAL.
  return err != 0 || archive_ != nullptr ? err : ZIP_ER_INTERNAL;
}

int ZipArchive::close() {
  // Needs an open archive. This is where libzip calls the sources of replaced members and writes
  // the output, so a failed read of the spool or a failed write can first show here.
  if (zip_close(archive_) != 0) return zip_error_code_zip(zip_get_error(archive_));
  // zip_close has freed the archive; a pointer left here would make the destructor discard it a
  // second time.
  archive_ = nullptr;
  return 0;
}

int MemberSource::open(zip_t* archive, zip_uint64_t index, std::uint64_t limit) {
  // One object can serve member after member: the previous one is closed before the next is
  // opened.
  close();
  file_ = zip_fopen_index(archive, index, 0);
  if (file_ == nullptr) return zip_error_code_zip(zip_get_error(archive));
  head_size_ = head_given_ = 0;
  read_ = 0;
  limit_ = limit;
  zip_error_ = 0;
  wrong_size_ = false;
  return 0;
}

bool MemberSource::read_head() {
  head_size_ = 0;
  while (head_size_ < head_.size()) {
    const long got = read(head_.data() + head_size_, head_.size() - head_size_);
    if (got < 0) return false;
    if (got == 0) break;
    head_size_ += static_cast<std::size_t>(got);
  }
  head_given_ = 0;
  return true;
}

long MemberSource::read(unsigned char* p, std::size_t n) {
  if (head_given_ < head_size_) {
    // A call that takes bytes from the head does not go on to the archive, so it may give fewer
    // than asked: 58 left in the head and 4096 wanted gives 58.
    const std::size_t k = std::min(n, head_size_ - head_given_);
    std::memcpy(p, head_.data() + head_given_, k);
    head_given_ += k;
    return static_cast<long>(k);
  }
  // A failure sticks until the next open(), so a caller that reads again cannot mistake what
  // follows for good data.
  if (zip_error_ != 0 || wrong_size_) {
    errno = EIO;
    return -1;
  }
  // One byte past the limit at most: a member that inflates beyond its size is known by it.
  const std::uint64_t most = limit_ - std::min(read_, limit_) + 1;
  // With a limit of 100 and nothing read, at most 101 bytes are asked for, and a 101st byte proves
  // the member too long. With 100 read, one more is asked for, and 0 is then the proper end.
  const zip_int64_t got = zip_fread(file_, p, std::min<std::uint64_t>(n, most));
  if (got < 0) {
    zip_error_ = zip_error_code_zip(zip_file_get_error(file_));
    // The error must not be 0, or the check at the top of read() would let the next call through.
    if (zip_error_ == 0) zip_error_ = ZIP_ER_INTERNAL;
    errno = EIO;
    return -1;
  }
  read_ += static_cast<std::uint64_t>(got);
  // A read of 0 counts as the end of the data, so `n` must not be 0 before the limit is reached:
  // that would mark the member as too short.
  if (read_ > limit_ || (got == 0 && read_ != limit_)) {
    wrong_size_ = true;
    errno = EIO;
    return -1;
  }
  return static_cast<long>(got);
}

bool MemberSource::read_to_end() {
  // The bytes are thrown away; what matters is that read() goes on until it reports the end or a
  // failure.
  unsigned char rest[1 << 14];
  for (;;) {
    const long got = read(rest, sizeof rest);
    if (got < 0) return false;
    if (got == 0) return true;
  }
}

void MemberSource::close() {
  if (file_ != nullptr) zip_fclose(file_);
  file_ = nullptr;
}

MemberSpool::~MemberSpool() {
  // The stream holds zlib's memory only once begin() has set it up.
  if (started_) deflateEnd(&stream_);
}

int MemberSpool::begin() {
  if (!started_) {
    // Raw deflate, as a zip member holds it, with zlib's usual window and memory.
    if (deflateInit2(&stream_, member_deflate_level, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      return ENOMEM;
    // The stream and its output buffer are kept for later members, which only reset them instead
    // of allocating again.
    started_ = true;
    out_.resize(file_block);
  } else if (deflateReset(&stream_) != Z_OK) {
    return ENOMEM;
  }
  // After take(), end_ lies behind the member and the next one follows it; after drop(), end_ is
  // back at the old start and the next one overwrites the dropped bytes.
  start_ = end_;
  size_ = 0;
  crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  error_ = 0;
  return 0;
}

bool MemberSpool::deflate_some(int flush) {
  for (;;) {
    stream_.next_out = out_.data();
    stream_.avail_out = static_cast<uInt>(out_.size());
    const int status = deflate(&stream_, flush);
    // Z_BUF_ERROR is no failure here. It comes when the round before filled the output exactly and
    // nothing is left to do; the output then has room and the loop ends.
    if (status == Z_STREAM_ERROR) {
      error_ = EINVAL;
      errno = error_;
      return false;
    }
    const std::size_t made = out_.size() - stream_.avail_out;
    if (made != 0) {
      // Written at an explicit offset, not at the descriptor's own position, which is why drop()
      // can go back by changing end_ alone.
      if (!write_fully(fd_, out_.data(), made, end_)) {
        error_ = errno != 0 ? errno : EIO;
        return false;
      }
      end_ += static_cast<off_t>(made);
    }
    // Without a finish, deflate takes all the input once it leaves room in the output.
    if (flush == Z_FINISH ? status == Z_STREAM_END : stream_.avail_out != 0) return true;
  }
}

bool MemberSpool::write(const unsigned char* p, std::size_t n) {
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  size_ += n;
  while (n != 0) {
    // zlib counts input in a uInt, which can be narrower than size_t. Where it has 32 bits,
    // 5368709120 bytes go in as 4294967295 and then 1073741825.
    const auto piece = static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX));
    // Both the CRC and size_ are of the bytes before deflating, as a zip archive records them.
    crc_ = static_cast<std::uint32_t>(crc32(crc_, p, piece));
    // zlib may declare next_in without const, but deflate only reads from it.
    stream_.next_in = const_cast<unsigned char*>(p);
    stream_.avail_in = piece;
    if (!deflate_some(Z_NO_FLUSH)) return false;
    p += piece;
    n -= piece;
  }
  return true;
}

int MemberSpool::finish() {
  if (error_ == 0) {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    // The result is left aside because a failure is in error_ already. A member with no write()
    // still gets a valid stream here: two deflated bytes for a size of 0.
    deflate_some(Z_FINISH);
  }
  return error_;
}

SpooledMember MemberSpool::take() const {
  SpooledMember m;
  m.offset = start_;
  // Right only after finish() gave 0, since until then zlib may hold back bytes that have not
  // reached the spool. Nothing is changed by taking: the next begin() moves on.
  m.compressed_size = static_cast<std::uint64_t>(end_ - start_);
  m.size = size_;
  m.crc = crc_;
  return m;
}

SpoolReader::SpoolReader(int fd) : fd_(fd) {
  zip_error_init(&error_);
}

zip_source_t* SpoolReader::source(zip_t* archive, const SpooledMember& member) {
  // Keeps a pointer to the member, not a copy, together with a position of its own for each
  // source. Readings are not removed, so the address given to libzip holds as long as the reader.
  readings_.push_back({this, &member, 0});
  return zip_source_function(archive, &SpoolReader::call, &readings_.back());
}

zip_int64_t SpoolReader::read(off_t at, unsigned char* p, std::size_t n) {
  const auto fail = [&] {
    if (read_error_ == 0) read_error_ = errno != 0 ? errno : EIO;
    zip_error_set(&error_, ZIP_ER_READ, read_error_);
    return -1;
  };
  // One block serves all the sources. Members stand one after another in the spool, so one read
  // can cover several: 3000 bytes at 0 and 5000 at 3000 come from the same block.
  if (at < block_at_ || at + static_cast<off_t>(n) > block_at_ + static_cast<off_t>(block_size_)) {
    if (n >= file_block) {
      const ssize_t got = read_fully(fd_, p, n, at);
      return got < 0 ? fail() : got;
    }
    block_.resize(file_block);
    const ssize_t got = read_fully(fd_, block_.data(), file_block, at);
    if (got < 0) return fail();
    block_at_ = at;
    block_size_ = static_cast<std::size_t>(got);
    // Where the spool ends early this can come to 0, which call() turns into an error.
    n = std::min(n, block_size_);
  }
  std::memcpy(p, block_.data() + (at - block_at_), n);
  return static_cast<zip_int64_t>(n);
}

zip_int64_t SpoolReader::call(void* reading, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
  Reading& r = *static_cast<Reading*>(reading);
  SpoolReader& reader = *r.reader;
  const SpooledMember& m = *r.member;
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Each opening starts the member again from its first byte.
      r.given = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Stops at the member's own end, since the block may go on with the next member's bytes. Of
      // 10000 bytes with 8192 given, a request for 8192 gets the last 1808.
      const std::uint64_t n = std::min<std::uint64_t>(length, m.compressed_size - r.given);
      if (n == 0) return 0;
      const zip_int64_t got =
          reader.read(m.offset + static_cast<off_t>(r.given), static_cast<unsigned char*>(data),
                      static_cast<std::size_t>(n));
      if (got == 0) {
        // The spool is shorter than what was spooled to it.
        reader.read_error_ = reader.read_error_ != 0 ? reader.read_error_ : EIO;
        zip_error_set(&reader.error_, ZIP_ER_READ, reader.read_error_);
        return -1;
      }
      if (got > 0) r.given += static_cast<std::uint64_t>(got);
      return got;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &reader.error_);
      if (st == nullptr) return -1;
      // Deflated already: libzip writes the bytes as they are, with these.
      zip_stat_init(st);
      st->size = m.size;
      st->comp_size = m.compressed_size;
      st->crc = m.crc;
      st->comp_method = ZIP_CM_DEFLATE;
      st->encryption_method = ZIP_EM_NONE;
      st->mtime = m.modified;
      // libzip heeds only the fields whose bits are set here; one filled in without its bit would
      // be passed over.
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                   ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&reader.error_, data, length);
    case ZIP_SOURCE_FREE:
      return 0;  // the reading belongs to the reader
    case ZIP_SOURCE_SUPPORTS:
      return reading_commands();
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &reader.error_);
      if (attributes == nullptr) return -1;
      // The deflate option bits of the header say the usual level, as it is now.
      attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
      attributes->general_purpose_bit_flags = 0;
      // The mask names the two bits, 1 and 2, for which the value 0 counts; the other flags are
      // left to libzip.
      attributes->general_purpose_bit_mask = 0x0006;
      return 0;
    }
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_WRITE:
    case ZIP_SOURCE_SEEK_WRITE:
    case ZIP_SOURCE_TELL_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_RESERVED_1:
    case ZIP_SOURCE_BEGIN_WRITE_CLONING:
    case ZIP_SOURCE_ACCEPT_EMPTY:
      break;
  }
  zip_error_set(&reader.error_, ZIP_ER_OPNOTSUPP, 0);
  return -1;
}

}  // namespace morva
