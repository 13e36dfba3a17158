// The byte pipe between a receiving and a decoding thread: every byte
// arrives once and in order however the pieces are cut, a reader that
// stops lets the writer run on, and a cut-off body reaches the reader as
// its failure after the bytes that came.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/byte_pipe.h"

namespace tessavon {
namespace {

std::string bytes_of(std::size_t n) {
  std::string text(n, '\0');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
  return text;
}

TEST(BytePipe, EveryByteArrivesOnceInOrderAndTheEndOrTheFailureAfterThem) {
  const std::string body = bytes_of(3 * BytePipe::kBufferBytes + 12345);
  struct Case {
    std::size_t write_piece;
    std::size_t read_room;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {1, 1 << 20, std::nullopt},
      {4096, 3, std::nullopt},
      {BytePipe::kBufferBytes * 2, 65536, std::nullopt},
      {1000, 4096, std::string("body cut short")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.write_piece);
    BytePipe pipe;
    std::thread writer([&] {
      for (std::size_t at = 0; at < body.size(); at += c.write_piece) {
        pipe.write(std::string_view(body).substr(at, c.write_piece));
      }
      pipe.close(c.failure);
    });
    std::string got;
    std::string room(c.read_room, '\0');
    Result<std::size_t> n;
    while ((n = pipe.read(room.data(), room.size())) && *n > 0) got.append(room.data(), *n);
    writer.join();
    EXPECT_EQ(got.size(), body.size());
    EXPECT_TRUE(got == body);
    if (c.failure) {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error(), *c.failure);
    } else {
      EXPECT_EQ(n, std::size_t{0});
    }
  }
}

TEST(BytePipe, AReaderThatStopsLetsTheWriterRunToItsEnd) {
  BytePipe pipe;
  const std::string body = bytes_of(10 * BytePipe::kBufferBytes);
  std::thread writer([&] {
    for (std::size_t at = 0; at < body.size(); at += 4096) pipe.write(std::string_view(body).substr(at, 4096));
    pipe.close();
  });
  char first[100];
  ASSERT_TRUE(pipe.read(first, sizeof first));
  pipe.stop_reading();
  writer.join();  // would wait for ever if a full pipe held the writer
  EXPECT_EQ(pipe.read(first, sizeof first), std::size_t{0});
}

}  // namespace
}  // namespace tessavon
