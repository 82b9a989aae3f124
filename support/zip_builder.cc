/*
 * Builds zip archives in memory with libzip and reads them back. zip_archive registers a callback
 * source for each member, and libzip pulls the data through member_data while zip_close writes the
 * archive into a buffer source. source_bytes then copies that buffer out, which needs the extra
 * reference taken before the archive was opened. zip_entries goes the other way: it opens the
 * caller's bytes read-only and collects the fields, decoded data and compressed data of its
 * entries.
 */
#include "support/zip_builder.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace morva::test_support {
namespace {

// A member's data as a libzip source: its bytes, then its zeros, made as they are read.
struct MemberData {
  // Borrowed: the member must outlive zip_close, which is when the data is read.
  const ZipMember* member;
  // Position in the whole stream, the zeros included, so it can pass the end of `bytes`.
  std::uint64_t given;
  zip_error_t error;
};

// The libzip source callback: `state` is the MemberData, and the meaning of `data` and `length`
// depends on the command. A result of -1 sends libzip back with ZIP_SOURCE_ERROR for the details.
zip_int64_t member_data(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  MemberData& d = *static_cast<MemberData*>(state);
  const std::uint64_t size = d.member->bytes.size() + d.member->zeros_after;
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Every open starts again at the first byte, so the source can be read more than once.
      d.given = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // With 10 bytes, 100 zeros and a length of 64, the first read copies 10 bytes and clears 54,
      // the second clears the last 46, and the third returns 0, which ends the data.
      const std::uint64_t n = std::min<std::uint64_t>(length, size - d.given);
      const std::string& bytes = d.member->bytes;
      const std::uint64_t from_bytes =
          d.given < bytes.size() ? std::min<std::uint64_t>(n, bytes.size() - d.given) : 0;
      if (from_bytes != 0) std::memcpy(data, bytes.data() + d.given, from_bytes);
      std::memset(static_cast<char*>(data) + from_bytes, 0, n - from_bytes);
      d.given += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = size;
      // Only fields flagged in `valid` count; the size is known before any data is read.
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&d.error, data, length);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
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
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
      break;
  }
  // The commands left out of the bitmap above end here.
  zip_error_set(&d.error, ZIP_ER_OPNOTSUPP, 0);
  return -1;
}

int method_of(ZipMember::Method method) {
  switch (method) {
    case ZipMember::Method::store:
      return ZIP_CM_STORE;
    case ZipMember::Method::deflate:
      return ZIP_CM_DEFLATE;
    case ZipMember::Method::bzip2:
      return ZIP_CM_BZIP2;
  }
  return ZIP_CM_STORE;
}

// The bytes of the source `source`, read whole.
std::string source_bytes(zip_source_t* source) {
  std::string bytes;
  if (zip_source_open(source) != 0) return bytes;
  char block[1 << 16];
  // The end (0) and a read error (negative) both stop the loop, so a failure yields the bytes read
  // up to then.
  for (zip_int64_t n; (n = zip_source_read(source, block, sizeof block)) > 0;)
    bytes.append(block, static_cast<std::size_t>(n));
  zip_source_close(source);
  return bytes;
}

}  // namespace

std::string zip_archive(const std::vector<ZipMember>& members, const std::string& comment) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close drops the archive's own reference; without this second one the buffer would be gone
  // before source_bytes reads it.
  zip_source_keep(buffer);  // read back after the archive is closed
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // Sized once and not grown, because libzip holds pointers to the elements until the archive is
  // closed.
  std::vector<MemberData> data(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    data[i] = {&m, 0, {}};
    zip_error_init(&data[i].error);
    zip_source_t* source = zip_source_function(archive, member_data, &data[i]);
    const zip_int64_t index = zip_file_add(archive, m.name.c_str(), source, 0);
    // Adding fails on a name already present, for example. The source then still belongs to the
    // caller, and the member is skipped.
    if (index < 0) {
      zip_source_free(source);
      continue;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(
        archive, at, method_of(m.method),
        static_cast<zip_uint32_t>(m.method == ZipMember::Method::store ? 0 : m.level));
    if (m.encrypted) zip_file_set_encryption(archive, at, ZIP_EM_TRAD_PKWARE, "secret");
    zip_file_set_dostime(archive, at, m.dos_time, m.dos_date, 0);
    zip_file_set_external_attributes(archive, at, 0, m.host_system, m.external_attributes);
    if (!m.comment.empty())
      zip_file_set_comment(archive, at, m.comment.data(),
                           static_cast<zip_uint16_t>(m.comment.size()), ZIP_FL_ENC_RAW);
  }
  if (!comment.empty())
    zip_set_archive_comment(archive, comment.data(), static_cast<zip_uint16_t>(comment.size()));
  // The callbacks run in here, so `members` and `data` must still be alive, and the error states
  // are released only afterwards.
  zip_close(archive);
  for (MemberData& d : data) zip_error_fini(&d.error);
  zip_error_fini(&error);
  std::string bytes = source_bytes(buffer);
  zip_source_free(buffer);
  return bytes;
}

std::vector<ZipEntry> zip_entries(const std::string& bytes) {
  std::vector<ZipEntry> entries;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves ownership with the caller: libzip reads `bytes` in place, so it must outlive the
  // archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  // Only a successful open hands the source over to the archive; after a failed one it is freed
  // here.
  if (archive == nullptr) {
    zip_source_free(source);
    return entries;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto at = static_cast<zip_uint64_t>(i);
    ZipEntry e;
    zip_stat_t st;
    // The raw flag gives names as the bytes stored, without conversion to UTF-8.
    zip_stat_index(archive, at, ZIP_FL_ENC_RAW, &st);
    e.name = st.name;
    e.method = st.comp_method;
    e.modified = static_cast<long long>(st.mtime);
    zip_file_get_external_attributes(archive, at, 0, &e.host_system, &e.external_attributes);
    zip_uint32_t comment_length = 0;
    if (const char* comment = zip_file_get_comment(archive, at, &comment_length, ZIP_FL_ENC_RAW))
      e.comment.assign(comment, comment_length);
    // No password is set, so an encrypted member does not open here and stays unreadable with
    // empty bytes.
    if (zip_file_t* file = zip_fopen_index(archive, at, 0)) {
      char block[1 << 16];
      zip_int64_t n;
      while ((n = zip_fread(file, block, sizeof block)) > 0)
        e.bytes.append(block, static_cast<std::size_t>(n));
      // The last read returns 0 at a proper end and a negative value on an error such as a
      // checksum mismatch; bytes read before the error are kept.
      e.readable = n == 0;
      zip_fclose(file);
    }
    if (zip_file_t* file = zip_fopen_index(archive, at, ZIP_FL_COMPRESSED)) {
      char block[1 << 16];
      for (zip_int64_t n; (n = zip_fread(file, block, sizeof block)) > 0;)
        e.compressed.append(block, static_cast<std::size_t>(n));
      zip_fclose(file);
    }
    entries.push_back(std::move(e));
  }
  // Closes without writing anything, and releases the source along with the archive.
  zip_discard(archive);
  return entries;
}

}  // namespace morva::test_support
