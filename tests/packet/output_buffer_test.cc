#include "packet/output_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_stream.h"

namespace morva {
namespace {

void put_text(OutputBuffer& o, const std::string& text) {
  put_bytes(o, text.data(), text.size());
}

std::string gathered(OutputBuffer& o) {
  return std::string(reinterpret_cast<const char*>(o.bytes.data()), o.fill);
}

// Held bytes stay through flushes, in their order, until they are kept or taken back; what came
// before them reaches the sink as any other bytes.
TEST(OutputBuffer, HeldBytesStayUntilKeptOrDropped) {
  for (const std::size_t held_length : {0u, 5u, 16u, 17u, 100u, 1000u}) {
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(testing::Message() << held_length << " held bytes, kept " << keep);
      test_support::MemorySink sink;
      OutputBuffer o(&sink, 16);
      put_text(o, "before:");
      hold(o);
      std::string held;
      for (std::size_t i = 0; i < held_length; ++i) held += static_cast<char>('a' + i % 26);
      // A byte at a time, a piece at a time, and the rest at once.
      std::size_t i = 0;
      for (; i < held_length / 3; ++i) put(o, static_cast<unsigned char>(held[i]));
      for (; i + 7 <= 2 * held_length / 3; i += 7) put_text(o, held.substr(i, 7));
      put_text(o, held.substr(i));
      EXPECT_EQ(held_size(o), held_length);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(held_bytes(o)), held_size(o)), held);
      if (keep)
        keep_held(o);
      else
        drop_held(o);
      put_text(o, ":after");
      flush(o);
      EXPECT_EQ(sink.bytes(), "before:" + (keep ? held : std::string()) + ":after");
    }
  }
}

TEST(OutputBuffer, WithoutASinkItGathersWhatIsKept) {
  OutputBuffer o(nullptr, 16);
  put_text(o, "message 1;");
  hold(o);
  put_text(o, std::string(200, 'x'));
  drop_held(o);
  hold(o);
  put_text(o, "message 2;");
  keep_held(o);
  EXPECT_EQ(gathered(o), "message 1;message 2;");
}

// A piece too large to gather is written as it is, but not while bytes are held.
TEST(OutputBuffer, ALargePieceWaitsForHeldBytes) {
  test_support::MemorySink sink;
  OutputBuffer o(&sink, 16);
  hold(o);
  put_text(o, "held ");
  put_text(o, std::string(100, 'y'));
  EXPECT_EQ(sink.bytes(), "");
  drop_held(o);
  put_text(o, std::string(100, 'z'));
  flush(o);
  EXPECT_EQ(sink.bytes(), std::string(100, 'z'));
}

}  // namespace
}  // namespace morva
