#include "packet/bundle.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "os/handles.h"
#include "packet/format.h"
#include "packet/io.h"
#include "packet/outcome.h"
#include "packet/zip_archive.h"

namespace morva {
namespace {

// libzip rather than libarchive: it rewrites an archive with the members it was not given new
// data for copied as they are, compressed bytes, names, times, attributes, extra fields and
// comments, and reads an archive through a source of our own, by offset, so that the bundle and
// the new one stay files on descriptors and a member is read and written in pieces. The
// converted members are deflated here with zlib, at a level of our choosing, and handed to
// libzip as deflated data, which it writes as it is.

// The most members a bundle may have, and the most bytes a member may inflate to.
constexpr zip_int64_t most_members = 65535;
constexpr std::uint64_t largest_member = std::uint64_t{256} << 20;

// The first bytes of the archives of other kinds, at their offsets.
struct ArchiveMagic {
  const char* bytes;
  std::size_t length;
  std::size_t offset;
  BundleFault kind;
};
constexpr ArchiveMagic archive_magics[] = {
    // bytes, length, offset, kind
    {"\x60\xEA", 2, 0, BundleFault::arj_archive},          // ARJ
    {"Rar!", 4, 0, BundleFault::rar_archive},              // RAR
    {"7z\xBC\xAF", 4, 0, BundleFault::seven_zip_archive},  // 7z
    {"-lh", 3, 2, BundleFault::lha_archive},               // LHA, after a size and a sum
};
constexpr bool magic_lengths_match() {
  for (const ArchiveMagic& m : archive_magics)
    if (std::char_traits<char>::length(m.bytes) != m.length) return false;
  return true;
}
static_assert(magic_lengths_match(), "an archive's first bytes and their length disagree");

// An ARC archive begins with 0x1A and its first member's method: ARC's own 1 to 9, and the 10
// and 11 that PAK added.
constexpr unsigned char arc_mark = 0x1A;
constexpr unsigned char arc_first_method = 1;
constexpr unsigned char arc_last_method = 11;

// A zip end record: its signature, its size without the comment, where the comment's length
// stands in it, and the most bytes it takes with the longest comment.
constexpr unsigned char end_record_signature[] = {'P', 'K', 5, 6};
constexpr std::size_t end_record_size = 22;
constexpr std::size_t end_comment_length_offset = 20;
constexpr std::size_t end_record_most = end_record_size + 0xFFFF;

bool begins_with(std::span<const unsigned char> head, const void* bytes, std::size_t length,
                 std::size_t offset = 0) {
  return head.size() >= offset + length && std::memcmp(head.data() + offset, bytes, length) == 0;
}

// Whether the bytes of a file begin as those of a packet of type 2 do.
bool reads_as_type_2(std::span<const unsigned char> head) {
  return head.size() > packet_type_offset + 1 &&
         get_le16(head.data() + packet_type_offset) == type_2;
}

// Whether the file open at `fd` of `size` bytes ends with a zip end record: one whose comment
// runs to the end of the file.
bool ends_with_end_record(int fd, off_t size) {
  const std::size_t tail = static_cast<std::size_t>(std::min<off_t>(size, end_record_most));
  if (tail < end_record_size) return false;
  std::vector<unsigned char> bytes(tail);
  std::size_t got = 0;
  while (got < tail) {
    const ssize_t n = pread(fd, bytes.data() + got, tail - got,
                            size - static_cast<off_t>(tail) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  for (std::size_t at = tail - end_record_size + 1; at-- > 0;)
    if (std::memcmp(bytes.data() + at, end_record_signature, sizeof end_record_signature) == 0 &&
        at + end_record_size +
                static_cast<std::uint16_t>(
                    get_le16(bytes.data() + at + end_comment_length_offset)) ==
            tail)
      return true;
  return false;
}

// Whether a member's name ends in ".pkt", in any case.
bool named_as_packet(const std::string& name) {
  static constexpr char suffix[] = ".pkt";
  constexpr std::size_t n = sizeof suffix - 1;
  if (name.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char ch = name[name.size() - n + i];
    if ((ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch) != suffix[i]) return false;
  }
  return true;
}

PacketResult bundle_fault(BundleFault fault, std::string member = {}) {
  PacketResult result(BundleOutcome::unreadable);
  result.fault = fault;
  result.member = std::move(member);
  return result;
}

// What a failure of libzip on the whole archive (`zip_error`) comes to, in the light of the reads
// and writes of `files` and of `spool_error`, that of a read of the spool.
PacketResult archive_failure(int zip_error, const ArchiveFiles& files, int spool_error = 0) {
  if (files.write_error() != 0) return {StreamOutcome::write_failed, files.write_error()};
  if (spool_error != 0) return {StreamOutcome::write_failed, spool_error};
  if (files.read_error() != 0) return {StreamOutcome::read_failed, files.read_error()};
  if (zip_error == ZIP_ER_MEMORY) return {StreamOutcome::out_of_memory, ENOMEM};
  return bundle_fault(zip_error == ZIP_ER_NOZIP ? BundleFault::no_directory
                                                : BundleFault::damaged_directory);
}

// What a failure to open member `name` with libzip error `zip_error` comes to.
PacketResult open_failure(int zip_error, const ArchiveFiles& files, std::string name) {
  if (files.read_error() != 0) return {StreamOutcome::read_failed, files.read_error()};
  switch (zip_error) {
    case ZIP_ER_MEMORY:
      return {StreamOutcome::out_of_memory, ENOMEM};
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
      return bundle_fault(BundleFault::member_encrypted, std::move(name));
    case ZIP_ER_COMPNOTSUPP:
      return bundle_fault(BundleFault::member_method, std::move(name));
    default:
      return bundle_fault(BundleFault::member_damaged, std::move(name));
  }
}

// What a failed read of member `name` from `source` comes to.
PacketResult read_failure(const MemberSource& source, const ArchiveFiles& files, std::string name) {
  if (files.read_error() != 0) return {StreamOutcome::read_failed, files.read_error()};
  if (source.wrong_size()) return bundle_fault(BundleFault::member_size, std::move(name));
  switch (source.zip_error()) {
    case ZIP_ER_MEMORY:
      return {StreamOutcome::out_of_memory, ENOMEM};
    case ZIP_ER_CRC:
      return bundle_fault(BundleFault::member_crc, std::move(name));
    case ZIP_ER_INCONS:  // the data ended before the member's size
      return bundle_fault(BundleFault::member_size, std::move(name));
    default:
      return bundle_fault(BundleFault::member_damaged, std::move(name));
  }
}

// A member as the archive lists it, and what it is.
struct Member {
  enum class Kind { packet, other, fault } kind = Kind::other;
  std::string name;  // as the archive has it
  std::uint64_t size = 0;
  time_t modified = 0;
  PacketResult fault;  // with Kind::fault
};

// What member `index` of `archive` is. A member that is a packet is left open in `source`: one
// named *.pkt, or one whose data begins as a type-2 packet does. Only a member that could be
// converted is read: a folder, and a member that is encrypted or compressed by another method
// than store and deflate, are not packets unless they are named as one, which is a fault; so is
// a member of any kind that would inflate beyond 256 MiB.
Member look_at_member(zip_t* archive, const ArchiveFiles& files, zip_uint64_t index,
                      MemberSource& source) {
  Member m;
  const auto fault = [&m](PacketResult result) {
    m.kind = Member::Kind::fault;
    m.fault = std::move(result);
    return std::move(m);
  };
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0)
    return fault(archive_failure(zip_error_code_zip(zip_get_error(archive)), files));
  m.name = st.name;
  m.size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
  m.modified = (st.valid & ZIP_STAT_MTIME) != 0 ? st.mtime : 0;
  if (m.size > largest_member) return fault(bundle_fault(BundleFault::member_too_large, m.name));
  const bool named = named_as_packet(m.name);
  const bool folder = !m.name.empty() && m.name.back() == '/';
  const bool encrypted =
      (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE;
  const bool readable = (st.valid & ZIP_STAT_COMP_METHOD) != 0 &&
                        (st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE);
  if (named && encrypted) return fault(bundle_fault(BundleFault::member_encrypted, m.name));
  if (named && !readable) return fault(bundle_fault(BundleFault::member_method, m.name));
  if (!named && (folder || encrypted || !readable)) return m;
  if (const int err = source.open(archive, index, m.size))
    return fault(open_failure(err, files, m.name));
  if (!named) {
    if (!source.read_head()) return fault(read_failure(source, files, m.name));
    if (source.head_size() < packet_header_size ||
        !reads_as_type_2({source.head(), source.head_size()})) {
      source.close();
      return m;
    }
  }
  m.kind = Member::Kind::packet;
  return m;
}

// Writes the new bundle of `files` from `archive`: the members of `converted` replaced by their
// deflated conversions in the spool, the others copied as they are; where none is, the bundle
// as it is, every byte. Gives `done`, or what a failure comes to.
PacketResult write_bundle(const BundleFiles& files, ZipArchive& archive,
                          const ArchiveFiles& archive_files, SpoolReader& reader,
                          const std::vector<SpooledMember>& converted, const PacketResult& done) {
  if (converted.empty()) {
    const CopyResult copied = copy_bytes(files.in, files.in_size, files.out);
    switch (copied.status) {
      case CopyResult::Status::copied:
        return done;
      case CopyResult::Status::read_failed:
        return {StreamOutcome::read_failed, copied.error};
      case CopyResult::Status::write_failed:
        return {StreamOutcome::write_failed, copied.error};
    }
  }
  for (const SpooledMember& spooled : converted) {
    zip_source_t* replacement = reader.source(archive.get(), spooled);
    if (replacement == nullptr ||
        zip_file_replace(archive.get(), spooled.index, replacement, 0) != 0) {
      zip_source_free(replacement);
      return archive_failure(zip_error_code_zip(zip_get_error(archive.get())), archive_files);
    }
    // Deflated, as the spool holds it: libzip writes the bytes as they are where the member's
    // method is deflate already, and else only once it is made so.
    if (zip_set_file_compression(archive.get(), spooled.index, ZIP_CM_DEFLATE, 0) != 0)
      return archive_failure(zip_error_code_zip(zip_get_error(archive.get())), archive_files);
  }
  if (const int err = archive.close())
    return archive_failure(err, archive_files, reader.read_error());
  return done;
}

PacketResult convert_members(const BundleFiles& files, const Conversion& c, Report& report,
                             Workspace& workspace) {
  const bool dry_run = files.out < 0;
  // Made before the archive, which reads through them until it is discarded.
  ArchiveFiles archive_files(files.in, files.in_size, files.out);
  std::vector<SpooledMember> converted;
  SpoolReader reader(files.spool);
  ZipArchive archive;
  if (const int err = archive.open(archive_files, dry_run))
    return archive_failure(err, archive_files);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count > most_members) return bundle_fault(BundleFault::too_many_members);
  MemberSpool spool(files.spool);
  DiscardingSink discarding;
  ByteSink& sink = dry_run ? static_cast<ByteSink&>(discarding) : spool;
  bool in_part = false;
  int left_unchanged = 0;
  MemberSource source;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const Member m = look_at_member(archive.get(), archive_files, i, source);
    if (m.kind == Member::Kind::fault) return m.fault;
    report.line(member_opening_line(m.name, m.kind == Member::Kind::packet));
    if (m.kind == Member::Kind::other) continue;
    if (!dry_run) {
      if (const int err = spool.begin()) return {StreamOutcome::out_of_memory, err};
    }
    PacketResult result =
        convert_packet_stream(source, sink, c, report, workspace, static_cast<std::size_t>(m.size));
    left_unchanged += result.messages_left_unchanged;
    if (result.outcome == StreamOutcome::converted) {
      // Read to its end, where libzip checks its CRC and size.
      if (!source.read_to_end()) return read_failure(source, archive_files, m.name);
      if (!dry_run) {
        SpooledMember spooled = spool.take();
        spooled.index = i;
        spooled.modified = m.modified;
        converted.push_back(spooled);
      }
      continue;
    }
    const std::string reason = member_left_reason(result);
    if (reason.empty()) {
      if (result.outcome == StreamOutcome::read_failed)
        return read_failure(source, archive_files, m.name);
      return result;  // the spool could not be written, or the memory ran out
    }
    spool.drop();
    report.line(member_left_line(m.name, reason));
    in_part = true;
  }
  source.close();
  PacketResult done(in_part ? Outcome(BundleOutcome::in_part) : Outcome(StreamOutcome::converted));
  done.messages_left_unchanged = left_unchanged;
  if (dry_run) return done;
  return write_bundle(files, archive, archive_files, reader, converted, done);
}

// What inspect_bundle says of a bundle whose look ended in `result`, which is no packet's.
Inspection inspection_failure(const PacketResult& result, std::string_view path, Report& report) {
  if (result.outcome == StreamOutcome::read_failed) return {true, result.error};
  if (result.outcome == StreamOutcome::out_of_memory) return {false, ENOMEM};
  report.line(bundle_left_line(path, result));
  return {true, 0};
}

Inspection inspect_members(int fd, off_t size, std::string_view path, const Conversion& c,
                           bool to_target, Report& report, Workspace& workspace) {
  ArchiveFiles files(fd, size, -1);
  ZipArchive archive;
  if (const int err = archive.open(files, true))
    return inspection_failure(archive_failure(err, files), path, report);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  report.line(bundle_info_line(path, static_cast<std::size_t>(count)));
  if (count > most_members)
    return inspection_failure(bundle_fault(BundleFault::too_many_members), path, report);
  bool bad = false;
  MemberSource source;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const Member m = look_at_member(archive.get(), files, i, source);
    if (m.kind == Member::Kind::fault) return inspection_failure(m.fault, path, report);
    if (m.kind == Member::Kind::other) continue;
    report.line(member_info_line(m.name));
    const Inspection found = inspect_packet(source, c, to_target, report, workspace);
    if (found.read_error != 0 && source.zip_error() == 0 && !source.wrong_size()) return found;
    if (found.read_error != 0 || !source.read_to_end())
      return inspection_failure(read_failure(source, files, m.name), path, report);
    bad = bad || found.bad;
  }
  return {bad, 0};
}

}  // namespace

InputKind classify_input(std::span<const unsigned char> head, int fd, off_t size) {
  static constexpr unsigned char local_header[] = {'P', 'K', 3, 4};
  InputKind kind;
  if (begins_with(head, local_header, sizeof local_header) ||
      begins_with(head, end_record_signature, sizeof end_record_signature)) {
    if (!reads_as_type_2(head) || ends_with_end_record(fd, size))
      kind.kind = InputKind::Kind::bundle;
    return kind;
  }
  if (reads_as_type_2(head)) return kind;
  for (const ArchiveMagic& magic : archive_magics)
    if (begins_with(head, magic.bytes, magic.length, magic.offset)) {
      kind.kind = InputKind::Kind::other_archive;
      kind.archive = magic.kind;
      return kind;
    }
  if (head.size() >= 2 && head[0] == arc_mark && head[1] >= arc_first_method &&
      head[1] <= arc_last_method) {
    kind.kind = InputKind::Kind::other_archive;
    kind.archive = BundleFault::arc_archive;
  }
  return kind;
}

InputKind classify_input(int fd, off_t size) {
  unsigned char head[input_kind_head_size];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return classify_input({head, got}, fd, size);
}

PacketResult convert_bundle(const BundleFiles& files, const Conversion& c, Report& report,
                            Workspace& workspace) {
  try {
    return convert_members(files, c, report, workspace);
  } catch (const std::bad_alloc&) {
    return {StreamOutcome::out_of_memory, ENOMEM};
  }
}

Inspection inspect_bundle(const InputKind& kind, int fd, off_t size, std::string_view path,
                          const Conversion& c, bool to_target, Report& report,
                          Workspace& workspace) {
  try {
    if (kind.kind == InputKind::Kind::other_archive) {
      PacketResult result(BundleOutcome::other_archive);
      result.fault = kind.archive;
      report.line(bundle_left_line(path, result));
      return {true, 0};
    }
    return inspect_members(fd, size, path, c, to_target, report, workspace);
  } catch (const std::bad_alloc&) {
    return {false, ENOMEM};
  }
}

}  // namespace morva
