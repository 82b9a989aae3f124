#pragma once
// Zip archives for tests, the examples and the benchmark: members with the names, methods, times,
// attributes and comments of a case, written by libzip, and the members of an archive read back.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morva::test_support {

// A member of an archive to build.
struct ZipMember {
  enum class Method { store, deflate, bzip2 };
  ZipMember(std::string name_, std::string bytes_)
      : name(std::move(name_)), bytes(std::move(bytes_)) {}
  std::string name;
  std::string bytes;
  Method method = Method::deflate;
  int level = 6;                    // of deflate and bzip2
  std::uint64_t zeros_after = 0;    // 0 bytes after `bytes`, made as libzip reads them
  bool encrypted = false;           // with the traditional PKWARE cipher, password "secret"
  std::uint16_t dos_time = 0x2000;  // 04:00:00
  std::uint16_t dos_date = 0x5D96;  // 2026-12-22
  std::uint8_t host_system = 3;     // Unix
  std::uint32_t external_attributes = 0100644u << 16;  // a regular file, rw-r--r--
  std::string comment;
};

// The bytes of a zip archive of `members`, in their order, with the archive comment `comment`. A
// name may stand only once (libzip keeps the first): a case of one name twice patches the bytes.
std::string zip_archive(const std::vector<ZipMember>& members, const std::string& comment = "");

// A member as an archive holds it, read back through libzip.
struct ZipEntry {
  std::string name;
  std::string bytes;  // inflated; empty where it could not be read
  bool readable = false;
  int method = 0;          // ZIP_CM_*
  std::string compressed;  // its compressed bytes, as they stand
  std::uint32_t external_attributes = 0;
  std::uint8_t host_system = 0;
  std::string comment;
  long long modified = 0;  // the time libzip reads, in seconds since 1970
};

// The members of the archive `bytes`, in their order; empty where it does not open.
std::vector<ZipEntry> zip_entries(const std::string& bytes);

}  // namespace morva::test_support
