// A streaming inflater for Deflate64 ("enhanced deflate", ZIP method 9),
// which zlib does not read: Deflate with a 64 KiB window, a length code 285
// that carries 16 extra bits, and the two distance codes 30 and 31.
//
// Contract: one object decodes one stream from start to end; it pulls its
// input piece by piece from the `ChunkInput` it is given on every call and
// keeps no state outside itself. Errors are short German descriptions of the
// fault in the data; after one, the object must not be used again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace tessavon::importexport {

// Compressed bytes in pieces. An empty piece means the input has ended; a
// piece stays valid until the next call.
class ChunkInput {
 public:
  virtual ~ChunkInput() = default;
  virtual Result<std::span<const std::uint8_t>> next() = 0;
};

class Deflate64Inflater {
 public:
  Deflate64Inflater();

  // Decodes into `out`, up to its size. Returns the number of bytes written;
  // 0 only once the final block has ended (or `out` is empty).
  Result<std::size_t> inflate(ChunkInput& input, std::span<std::uint8_t> out);

 private:
  struct Huffman {
    // Indexed by the next kMaxBits input bits (first bit lowest): symbol in
    // the low 9 bits, code length above; 0 marks a bit pattern no code has.
    std::vector<std::uint16_t> table;
  };

  enum class State { block_header, stored, huffman, done };

  Status need_bits(ChunkInput& input, int n);
  Result<std::uint32_t> bits(ChunkInput& input, int n);
  Result<int> decode(ChunkInput& input, const Huffman& h);
  Status read_block_header(ChunkInput& input);
  Status read_dynamic_tables(ChunkInput& input);
  static Status build(Huffman& h, std::span<const std::uint8_t> lengths);
  void put(std::uint8_t byte, std::span<std::uint8_t> out, std::size_t& produced);

  std::span<const std::uint8_t> chunk_;
  std::size_t chunk_pos_ = 0;
  bool input_ended_ = false;
  std::uint64_t bit_buffer_ = 0;
  int bit_count_ = 0;

  State state_ = State::block_header;
  bool final_block_ = false;
  std::uint32_t stored_left_ = 0;
  std::uint32_t copy_length_ = 0;
  std::uint32_t copy_distance_ = 0;
  Huffman literals_;
  Huffman distances_;

  std::vector<std::uint8_t> window_;  // the last 64 KiB of output, circular
  std::size_t window_pos_ = 0;
  std::uint64_t total_out_ = 0;
};

}  // namespace tessavon::importexport
