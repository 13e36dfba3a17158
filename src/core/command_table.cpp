/*
 * Looks up command rows by name, lists the names and words the error for an argument that does not
 * decode.
 */
#include "core/command_table.h"

namespace tessavon {

namespace detail {
std::string wrap_arg_error(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}
}  // namespace detail

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  if (name.size() < kCommandNameMinBytes || name.size() > kCommandNameMaxBytes) return nullptr;
  const auto it = entries_.find(name);
  // The pointer stays valid while further rows are added, because a std::map does not move its
  // elements.
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

}  // namespace tessavon
