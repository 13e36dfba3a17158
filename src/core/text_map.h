// Hash maps and sets keyed by text that are looked up by any text view,
// without forming a string for the look-up: caches asked for every row or
// statement a command handles. Unordered; where the order of the keys
// matters, use `std::map` with `std::less<>`.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tessavon {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

}  // namespace tessavon
