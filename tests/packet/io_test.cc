#include "packet/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "os/handles.h"
#include "support/scratch.h"

namespace morva {
namespace {

using test_support::Scratch;

// A descriptor whose reads come short: a pipe fed a piece at a time, each only once the reader has
// taken the one before, as the kernel gives a read of more than about 2 GiB of a file, or a file
// system that gives less than asked. A short read is no end before the size the source was given
// (none, or the whole) has come.
TEST(DescriptorSource, AShortReadIsNotTheEnd) {
  for (const off_t size : {off_t{-1}, off_t{4010}}) {
    SCOPED_TRACE(size);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    Descriptor read_end(ends[0]);
    const std::string pieces[] = {std::string(1000, 'a'), std::string(10, 'b'),
                                  std::string(3000, 'c')};
    std::thread writer([&] {
      Descriptor write_end(ends[1]);
      for (const std::string& piece : pieces) {
        int queued = 1;
        while (ioctl(write_end.get(), FIONREAD, &queued) == 0 && queued != 0)
          std::this_thread::yield();
        ASSERT_EQ(write(write_end.get(), piece.data(), piece.size()),
                  static_cast<ssize_t>(piece.size()));
      }
    });
    DescriptorSource source(read_end.get(), size);
    std::string got(5000, '\0');
    auto* const at = reinterpret_cast<unsigned char*>(got.data());
    EXPECT_EQ(source.read(at, 2000), 2000);
    EXPECT_EQ(source.read(at + 2000, 3000), 2010) << "the rest, up to the end";
    writer.join();
    EXPECT_EQ(got.substr(0, 4010), pieces[0] + pieces[1] + pieces[2]);
    EXPECT_EQ(source.read(at, 10), 0);
  }
}

// A regular file read with its size ends at the short read that gives its last byte, and a file
// larger than the size it was listed with is read to its end.
TEST(DescriptorSource, ARegularFileEndsWithItsLastByte) {
  Scratch s;
  s.write("f", std::string(100, 'x'));
  for (const off_t size : {off_t{100}, off_t{40}}) {
    SCOPED_TRACE(size);
    Descriptor fd(open(s.path("f").c_str(), O_RDONLY));
    DescriptorSource source(fd.get(), size);
    std::string got(200, '\0');
    auto* const at = reinterpret_cast<unsigned char*>(got.data());
    EXPECT_EQ(source.read(at, 30), 30);
    EXPECT_EQ(source.read(at + 30, 170), 70);
    EXPECT_EQ(got.substr(0, 100), std::string(100, 'x'));
    // Ended: the descriptor is not read again, even where the file grows.
    Descriptor append(open(s.path("f").c_str(), O_WRONLY | O_APPEND));
    ASSERT_EQ(write(append.get(), "yy", 2), 2);
    EXPECT_EQ(source.read(at, 10), 0);
    ASSERT_EQ(ftruncate(append.get(), 100), 0);
  }
}

TEST(DescriptorSink, AWriteOnAReadOnlyDescriptorFails) {
  Scratch s;
  s.write("read-only", "");
  const Descriptor fd(open(s.path("read-only").c_str(), O_RDONLY));
  DescriptorSink sink(fd.get());
  errno = 0;
  EXPECT_FALSE(sink.write(reinterpret_cast<const unsigned char*>("xxxxxxxxxx"), 10));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace morva
