/*
 * Turns a Deflate64 stream into bytes, resuming on each call where the last one stopped. `inflate`
 * runs a state machine: a block header selects stored bytes or Huffman codes, and the end of a
 * block leads to the next header or to the end. Input goes through one bit buffer that `need_bits`
 * refills from the current piece; only stored blocks also copy straight from the piece, once that
 * buffer is empty. Each output byte passes through `put`, which also records it in the circular
 * window that later matches copy from. Tables, bit buffer and a half-finished match live in the
 * object, so a full `out` can interrupt anything.
 */
#include "importexport/formats/deflate64.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tessavon::importexport {
namespace {

constexpr int kMaxBits = 15;
// One entry for every 15-bit pattern, so `decode` finds any code with a single lookup.
constexpr std::size_t kTableSize = std::size_t{1} << kMaxBits;
// Must stay a power of two: window positions wrap by masking with the size minus one.
constexpr std::size_t kWindowSize = 65536;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
// Code 285 is where Deflate64 differs: 16 extra bits on a base of 3.
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// The last code reaches exactly the window size: 49153 plus the largest 14-bit value, 16383, is
// 65536.
constexpr std::array<std::uint32_t, 32> kDistanceBase = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block sends the lengths of its code-length code; those it leaves
// off at the end stay 0, meaning unused.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

Status damaged(const char* what) { return fail(std::string("Deflate64-Daten beschädigt (") + what + ")."); }

}  // namespace

Deflate64Inflater::Deflate64Inflater() : window_(kWindowSize) {}

// Adds whole bytes above the bits already held until at least `n` are there. On failure the bits
// held stay untouched, which `decode` relies on near the end of the input.
Status Deflate64Inflater::need_bits(ChunkInput& input, int n) {
  while (bit_count_ < n) {
    // A piece is valid only until the next one is fetched, so it must be used up first.
    if (chunk_pos_ == chunk_.size()) {
      if (input_ended_) return fail("Deflate64-Daten enden vorzeitig.");
      auto next = input.next();
      if (!next) return fail(std::move(next.error()));
      chunk_ = *next;
      chunk_pos_ = 0;
      if (chunk_.empty()) input_ended_ = true;
      continue;
    }
    bit_buffer_ |= static_cast<std::uint64_t>(chunk_[chunk_pos_++]) << bit_count_;
    bit_count_ += 8;
  }
  return {};
}

Result<std::uint32_t> Deflate64Inflater::bits(ChunkInput& input, int n) {
  // Many length and distance codes carry no extra bits; they must not cause a read at the end of
  // the input.
  if (n == 0) return 0u;
  if (auto s = need_bits(input, n); !s) return fail(std::move(s.error()));
  const auto v = static_cast<std::uint32_t>(bit_buffer_ & ((std::uint64_t{1} << n) - 1));
  bit_buffer_ >>= n;
  bit_count_ -= n;
  return v;
}

Result<int> Deflate64Inflater::decode(ChunkInput& input, const Huffman& h) {
  // Take up to kMaxBits; near the end of the input fewer may be left, which
  // is fine as long as the code found is no longer than what is there.
  while (bit_count_ < kMaxBits && !(input_ended_ && chunk_pos_ == chunk_.size())) {
    // Asks for one more byte at a time. A failure with `input_ended_` set only means that fewer
    // than 15 bits remain; any other failure is the input's own and is passed on.
    if (auto s = need_bits(input, bit_count_ + 8); !s) {
      if (!input_ended_) return fail(std::move(s.error()));
      break;
    }
  }
  // Bits above `bit_count_` are zero, so a short rest can still be looked up; the length check
  // below rejects a code that would need the padding.
  const std::uint16_t entry = h.table[bit_buffer_ & (kTableSize - 1)];
  const int length = entry >> 9;
  if (length == 0 || length > bit_count_) {
    if (length > bit_count_) return fail("Deflate64-Daten enden vorzeitig.");
    return fail(damaged("ungültiger Code").error());
  }
  bit_buffer_ >>= length;
  bit_count_ -= length;
  return entry & 0x1FF;
}

// Assigns canonical codes from the code lengths, which must not exceed 15. An incomplete set is
// accepted: its unassigned patterns keep entry 0, which `decode` reports as an invalid code.
Status Deflate64Inflater::build(Huffman& h, std::span<const std::uint8_t> lengths) {
  std::array<int, kMaxBits + 1> count{};
  for (const auto len : lengths) ++count[len];
  count[0] = 0;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    // Codes still free at this length. Three codes of length 1 give 2 - 3 = -1, more than the bits
    // can tell apart.
    left = (left << 1) - count[len];
    if (left < 0) return damaged("überbelegte Codetabelle");
  }
  std::array<std::uint32_t, kMaxBits + 2> next{};
  // First code of each length. Lengths 2, 1, 2 give next[1] = 0 and next[2] = (0 + 1) << 1 = 2, so
  // the symbols get 10, 0 and 11.
  for (int len = 1; len <= kMaxBits; ++len) next[len + 1] = (next[len] + count[len]) << 1;
  h.table.assign(kTableSize, 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const int len = lengths[symbol];
    if (len == 0) continue;
    std::uint32_t code = next[len]++;
    // Codes arrive highest bit first, but the buffer holds the first bit lowest, so the table
    // index is the code reversed: 110 becomes 011.
    std::uint32_t reversed = 0;
    for (int i = 0; i < len; ++i) {
      reversed = (reversed << 1) | (code & 1);
      code >>= 1;
    }
    const auto entry = static_cast<std::uint16_t>(symbol | (static_cast<unsigned>(len) << 9));
    // The bits above a short code belong to whatever follows it, so each of their combinations
    // gets the same entry; a 2-bit code fills 8192 places.
    for (std::size_t index = reversed; index < kTableSize; index += std::size_t{1} << len) h.table[index] = entry;
  }
  return {};
}

Status Deflate64Inflater::read_dynamic_tables(ChunkInput& input) {
  auto hlit = bits(input, 5);
  if (!hlit) return fail(std::move(hlit.error()));
  auto hdist = bits(input, 5);
  if (!hdist) return fail(std::move(hdist.error()));
  auto hclen = bits(input, 4);
  if (!hclen) return fail(std::move(hclen.error()));
  const std::size_t literal_count = *hlit + 257, distance_count = *hdist + 1, code_count = *hclen + 4;
  // The 5-bit field could give up to 288, but symbols 286 and 287 have no length. All 32 distance
  // codes are allowed.
  if (literal_count > 286) return damaged("zu viele Längencodes");

  std::array<std::uint8_t, 19> code_lengths{};
  for (std::size_t i = 0; i < code_count; ++i) {
    auto v = bits(input, 3);
    if (!v) return fail(std::move(v.error()));
    code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(*v);
  }
  Huffman code_huffman;
  if (auto b = build(code_huffman, code_lengths); !b) return b;

  // Both alphabets share one list because a repeat may run from the literal lengths into the
  // distance lengths.
  std::vector<std::uint8_t> lengths(literal_count + distance_count, 0);
  std::size_t i = 0;
  while (i < lengths.size()) {
    auto symbol = decode(input, code_huffman);
    if (!symbol) return fail(std::move(symbol.error()));
    if (*symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(*symbol);
      continue;
    }
    std::uint8_t value = 0;
    std::uint32_t repeat = 0;
    if (*symbol == 16) {
      if (i == 0) return damaged("Wiederholung ohne Vorgänger");
      value = lengths[i - 1];
      auto r = bits(input, 2);
      if (!r) return fail(std::move(r.error()));
      repeat = 3 + *r;
    } else if (*symbol == 17) {
      auto r = bits(input, 3);
      if (!r) return fail(std::move(r.error()));
      repeat = 3 + *r;
    } else {
      auto r = bits(input, 7);
      if (!r) return fail(std::move(r.error()));
      repeat = 11 + *r;
    }
    // Checked before the fill, which would otherwise write past the end of the list.
    if (i + repeat > lengths.size()) return damaged("Codelängen zu lang");
    std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(i), repeat, value);
    i += repeat;
  }
  // Without a code for symbol 256 the block could never end.
  if (lengths[256] == 0) return damaged("kein Blockende-Code");
  if (auto b = build(literals_, std::span(lengths).first(literal_count)); !b) return b;
  return build(distances_, std::span(lengths).subspan(literal_count));
}

Status Deflate64Inflater::read_block_header(ChunkInput& input) {
  auto header = bits(input, 3);
  if (!header) return fail(std::move(header.error()));
  final_block_ = (*header & 1) != 0;
  switch (*header >> 1) {
    case 0: {
      // Stored data starts at a byte boundary. Input is loaded in whole bytes, so the remainder is
      // the unread part of the current byte: of 13 bits held, 5 are dropped and a full byte stays.
      const int skip = bit_count_ % 8;
      bit_buffer_ >>= skip;
      bit_count_ -= skip;
      auto len = bits(input, 16);
      if (!len) return fail(std::move(len.error()));
      auto nlen = bits(input, 16);
      if (!nlen) return fail(std::move(nlen.error()));
      if ((*len ^ 0xFFFFu) != *nlen) return damaged("Längenprüfung eines ungepackten Blocks");
      stored_left_ = *len;
      state_ = State::stored;
      return {};
    }
    case 1: {
      // Symbols 286 and 287 get codes only to complete the fixed set; `inflate` rejects them as
      // lengths.
      std::array<std::uint8_t, 288> lit{};
      std::fill(lit.begin(), lit.begin() + 144, 8);
      std::fill(lit.begin() + 144, lit.begin() + 256, 9);
      std::fill(lit.begin() + 256, lit.begin() + 280, 7);
      std::fill(lit.begin() + 280, lit.end(), 8);
      std::array<std::uint8_t, 32> dist{};
      dist.fill(5);
      if (auto b = build(literals_, lit); !b) return b;
      if (auto b = build(distances_, dist); !b) return b;
      state_ = State::huffman;
      return {};
    }
    case 2:
      if (auto t = read_dynamic_tables(input); !t) return t;
      state_ = State::huffman;
      return {};
    default: return damaged("unbekannter Blocktyp");
  }
}

// The caller must make sure that `out` has room. `total_out_` counts across calls, for the check
// on match distances.
void Deflate64Inflater::put(std::uint8_t byte, std::span<std::uint8_t> out, std::size_t& produced) {
  out[produced++] = byte;
  window_[window_pos_] = byte;
  window_pos_ = (window_pos_ + 1) & (kWindowSize - 1);
  ++total_out_;
}

Result<std::size_t> Deflate64Inflater::inflate(ChunkInput& input, std::span<std::uint8_t> out) {
  std::size_t produced = 0;
  while (produced < out.size()) {
    switch (state_) {
      case State::done: return produced;
      case State::block_header:
        if (auto h = read_block_header(input); !h) return fail(std::move(h.error()));
        break;
      case State::stored:
        if (stored_left_ == 0) {
          state_ = final_block_ ? State::done : State::block_header;
        } else if (bit_count_ >= 8) {
          // `decode` reads ahead, so whole bytes of this block may already be in the bit buffer;
          // they come before the rest of the piece.
          auto b = bits(input, 8);
          if (!b) return fail(std::move(b.error()));
          put(static_cast<std::uint8_t>(*b), out, produced);
          --stored_left_;
        } else if (chunk_pos_ < chunk_.size()) {
          const std::size_t n =
              std::min({static_cast<std::size_t>(stored_left_), out.size() - produced, chunk_.size() - chunk_pos_});
          for (std::size_t k = 0; k < n; ++k) put(chunk_[chunk_pos_ + k], out, produced);
          chunk_pos_ += n;
          stored_left_ -= static_cast<std::uint32_t>(n);
        } else if (auto s = need_bits(input, 8); !s) {
          return fail(std::move(s.error()));
        }
        break;
      case State::huffman: {
        if (copy_length_ > 0) {
          while (copy_length_ > 0 && produced < out.size()) {
            // Copied bytewise because a match may overlap its own output: distance 1 repeats the
            // last byte. At distance 65536 the source is the very slot `put` overwrites, read just
            // before.
            put(window_[(window_pos_ - copy_distance_) & (kWindowSize - 1)], out, produced);
            --copy_length_;
          }
          break;
        }
        auto symbol = decode(input, literals_);
        if (!symbol) return fail(std::move(symbol.error()));
        if (*symbol < 256) {
          put(static_cast<std::uint8_t>(*symbol), out, produced);
        } else if (*symbol == 256) {
          state_ = final_block_ ? State::done : State::block_header;
        } else {
          const int index = *symbol - 257;
          if (index >= static_cast<int>(kLengthBase.size())) return fail(damaged("ungültiger Längencode").error());
          auto extra = bits(input, kLengthExtra[static_cast<std::size_t>(index)]);
          if (!extra) return fail(std::move(extra.error()));
          auto dsym = decode(input, distances_);
          if (!dsym) return fail(std::move(dsym.error()));
          const auto d = static_cast<std::size_t>(*dsym);
          if (d >= kDistanceBase.size()) return fail(damaged("ungültiger Distanzcode").error());
          auto dextra = bits(input, kDistanceExtra[d]);
          if (!dextra) return fail(std::move(dextra.error()));
          const std::uint32_t distance = kDistanceBase[d] + *dextra;
          // Earlier window slots hold no output yet, so such a match has nothing to copy.
          if (distance > total_out_) return fail(damaged("Distanz vor dem Anfang der Daten").error());
          // Only noted here; the next round copies, and a later call continues if `out` fills up
          // first.
          copy_length_ = kLengthBase[static_cast<std::size_t>(index)] + *extra;
          copy_distance_ = distance;
        }
        break;
      }
    }
  }
  return produced;
}

}  // namespace tessavon::importexport
