#pragma once
// A bundle's zip archive through libzip and zlib: the archive read from one descriptor and written
// to another, its members read inflated as byte sources, and converted members deflated into a
// spool file, from which the archive takes them as they are.
#include <sys/types.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "packet/byte_buffer.h"
#include "packet/io.h"

namespace morva {

// The level at which converted members are deflated: zlib's default, which Info-ZIP's zip and
// the packers of mailers use too, so that a bundle comes out about as large as it went in; level
// 9 costs twice the time for a percent of mail text.
constexpr int member_deflate_level = 6;

// The descriptors on which libzip reads an archive and writes its new form: the bundle, read by
// offset in large blocks, and the output, written by offset in large blocks (libzip reads and
// writes a few KiB at a time). A failed read or write keeps its errno.
class ArchiveFiles {
 public:
  // Borrowed: `in` holds the bundle, `in_size` bytes; `out` is empty, or -1 where nothing is
  // written.
  ArchiveFiles(int in, off_t in_size, int out);
  ~ArchiveFiles() { zip_error_fini(&error_); }
  ArchiveFiles(const ArchiveFiles&) = delete;
  ArchiveFiles& operator=(const ArchiveFiles&) = delete;

  // The errno of the first read of the bundle and the first write of the output that failed;
  // 0 where none did.
  int read_error() const { return read_error_; }
  int write_error() const { return write_error_; }

  // libzip's callback for a source on these files (zip_source_function_create).
  static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);

 private:
  zip_int64_t read(unsigned char* p, std::size_t n);
  zip_int64_t write(const unsigned char* p, std::size_t n);
  bool flush();

  int in_;
  off_t in_size_;
  off_t read_at_ = 0;
  ByteBuffer ahead_;  // the bundle's bytes from ahead_at_ on, ahead_size_ of them
  off_t ahead_at_ = 0;
  std::size_t ahead_size_ = 0;
  int out_;
  off_t write_at_ = 0;
  off_t written_end_ = 0;
  ByteBuffer pending_;  // bytes to write at pending_at_, pending_size_ of them, ending at write_at_
  off_t pending_at_ = 0;
  std::size_t pending_size_ = 0;
  int read_error_ = 0;
  int write_error_ = 0;
  zip_error_t error_;
};

// An archive open on ArchiveFiles, discarded unless it was closed.
class ZipArchive {
 public:
  ZipArchive() = default;
  ~ZipArchive() {
    if (archive_ != nullptr) zip_discard(archive_);
  }
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens the archive of `files`, which must outlive it, read only or to be written. Gives 0, or
  // the libzip error (ZIP_ER_*) that kept it from opening.
  [[nodiscard]] int open(ArchiveFiles& files, bool read_only);
  zip_t* get() const { return archive_; }
  // Writes the archive with its changes and closes it. Gives 0, or the libzip error of the
  // failure, which leaves it open.
  [[nodiscard]] int close();

 private:
  zip_t* archive_ = nullptr;
};

// The most bytes of a member read ahead to tell whether it is a packet: a packet header.
constexpr std::size_t member_head_size = 58;

// A member of an open archive, read inflated as a byte source: first the bytes read ahead with
// read_head(), then the rest. Data that goes on past `limit` bytes, the size that the archive
// gives the member, or ends before it, fails as a member that does not match its size (no more
// than one byte past it is inflated); a read that fails gives -1 (errno EIO), and the libzip
// error is kept.
class MemberSource : public ByteSource {
 public:
  MemberSource() = default;
  ~MemberSource() override { close(); }
  MemberSource(const MemberSource&) = delete;
  MemberSource& operator=(const MemberSource&) = delete;

  // Opens member `index` of `archive`: 0, or the libzip error.
  [[nodiscard]] int open(zip_t* archive, zip_uint64_t index, std::uint64_t limit);
  // Reads its first bytes, up to member_head_size of them, to be given again by read(). False
  // where the read failed.
  bool read_head();
  const unsigned char* head() const { return head_.data(); }
  std::size_t head_size() const { return head_size_; }

  long read(unsigned char* p, std::size_t n) override;
  // Reads what is left, which checks the member's CRC and size at its end: false where that or
  // a read failed.
  bool read_to_end();
  void close();

  // The libzip error of the read that failed, and whether the data was longer or shorter than
  // the limit.
  int zip_error() const { return zip_error_; }
  bool wrong_size() const { return wrong_size_; }

 private:
  zip_file_t* file_ = nullptr;
  std::array<unsigned char, member_head_size> head_{};
  std::size_t head_size_ = 0;
  std::size_t head_given_ = 0;
  std::uint64_t read_ = 0;  // inflated bytes read, the head's included
  std::uint64_t limit_ = 0;
  int zip_error_ = 0;
  bool wrong_size_ = false;
};

// Where a converted member stands in the spool: deflated, with what the archive says of it.
struct SpooledMember {
  zip_uint64_t index = 0;  // in the archive
  off_t offset = 0;        // of its deflated bytes in the spool
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  time_t modified = 0;  // as the archive gave it
};

// The converted members, deflated at member_deflate_level one after another into the spool file
// (read and written, borrowed), each from begin() to take() or drop(); a sink for the conversion
// of one packet member.
class MemberSpool : public ByteSink {
 public:
  explicit MemberSpool(int fd) : fd_(fd) {}
  ~MemberSpool() override;
  MemberSpool(const MemberSpool&) = delete;
  MemberSpool& operator=(const MemberSpool&) = delete;

  // Starts the next member: 0, or the errno (ENOMEM) that keeps zlib from deflating.
  [[nodiscard]] int begin();
  bool write(const unsigned char* p, std::size_t n) override;
  // Ends the member's deflated stream; gives 0, or the errno of a write that failed.
  int finish() override;
  // The member begun last, ended; `index` and `modified` are left for the caller.
  SpooledMember take() const;
  // Forgets the member begun last: the next is spooled where it began.
  void drop() { end_ = start_; }

 private:
  bool deflate_some(int flush);

  int fd_;
  z_stream stream_{};
  bool started_ = false;
  ByteBuffer out_;
  off_t start_ = 0;  // of the member begun last
  off_t end_ = 0;    // of what is written
  std::uint64_t size_ = 0;
  std::uint32_t crc_ = 0;
  int error_ = 0;
};

// The spool read back, a large block at a time, by the sources of the members that replace
// their originals in the archive: each gives its deflated bytes as they are, with the member's
// CRC, sizes and time, so that libzip writes them unchanged. The archive may call its sources
// until it is discarded: the reader must outlive it.
class SpoolReader {
 public:
  // A reader of the spool at `fd` (borrowed).
  explicit SpoolReader(int fd);
  ~SpoolReader() { zip_error_fini(&error_); }
  SpoolReader(const SpoolReader&) = delete;
  SpoolReader& operator=(const SpoolReader&) = delete;

  // A libzip source for `member`, which must outlive it; nullptr where none could be made.
  zip_source_t* source(zip_t* archive, const SpooledMember& member);
  // The errno of a read of the spool that failed, 0 where none did.
  int read_error() const { return read_error_; }

 private:
  // One member's source: the member, and how much of it has been given.
  struct Reading {
    SpoolReader* reader;
    const SpooledMember* member;
    std::uint64_t given;
  };
  static zip_int64_t call(void* reading, void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t read(off_t at, unsigned char* p, std::size_t n);

  int fd_;
  std::deque<Reading> readings_;  // where a source's pointer stays valid as more are made
  ByteBuffer block_;              // the spool's bytes from block_at_ on, block_size_ of them
  off_t block_at_ = 0;
  std::size_t block_size_ = 0;
  int read_error_ = 0;
  zip_error_t error_;
};

}  // namespace morva
