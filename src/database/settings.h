// Application settings: text values by key in `app_settings`.
// Runs on a connection held by the caller; no lock, no transaction of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "database/sqlite.h"

namespace tessavon::db {

inline constexpr std::string_view kActiveBetriebIdKey = "active_betrieb_id";
inline constexpr std::string_view kPendingUpdateChangelogKey = "pending_update_changelog";
inline constexpr std::string_view kLastSeenReleaseVersionKey = "last_seen_release_version";

// The value, or none when the key has no row; errors are the engine's text.
Result<std::optional<std::string>> get_app_setting(Connection& conn, std::string_view key);

// Inserts or replaces the value of `key`.
Result<void> set_app_setting(Connection& conn, std::string_view key, std::string_view value);

}  // namespace tessavon::db
