// The updater: finds, verifies, downloads and installs a new release.
//
// The release manifest `latest.json` lies at the configured endpoint, its
// minisign signature beside it (endpoint + ".minisig"):
//
//   {"version": "0.16.0", "notes": "…", "pub_date": "2025-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/tessavon",
//                                   "signature": "<text of the program's .minisig>"}}}
//
// `check` accepts the manifest only when its signature verifies against the
// configured key, and offers it only when its version is newer than the
// running one. `download_and_install` verifies the downloaded program
// against the signature from that verified manifest and only then replaces
// the executable at `install_path` atomically (a new file beside it, renamed
// over it). Nothing that fails a check is ever written or run. Only http and
// https are fetched. Calls block; run them off the window's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace tessavon::platform {

struct UpdaterConfig {
  std::string endpoint;
  std::string public_key;
  std::string platform;         // key in the manifest's "platforms", e.g. "linux-x86_64"
  std::string current_version;  // the running version
  std::filesystem::path install_path;
};

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string date;
  std::optional<std::string> body;
  std::string url;
  std::string signature;

  // {version, currentVersion, date, body} as the page reads it.
  Json to_json() const;
};

struct DownloadEvent {
  enum class Kind { started, progress, finished };
  Kind kind;
  std::optional<std::uint64_t> content_length;  // started
  std::uint64_t chunk_length = 0;               // progress

  // {event: "Started", contentLength} / {event: "Progress", chunkLength} / {event: "Finished"}
  Json to_json() const;
};
using DownloadListener = std::function<void(const DownloadEvent&)>;

// Orders version texts "MAJOR.MINOR.PATCH[-PRE]" (a pre-release sorts before
// its release); none when either does not parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Reads the manifest's entry for `platform`.
Result<UpdateOffer> parse_update_manifest(std::string_view text, std::string_view platform);

// Writes `bytes` as the new executable at `path`: a temporary file in the
// same folder (mode of the old file, else 0755), flushed, renamed over it.
Status install_executable(const std::filesystem::path& path, std::span<const unsigned char> bytes);

class Updater {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

  const UpdaterConfig& config() const { return config_; }

  // A newer signed release, none when the running one is current.
  Result<std::optional<UpdateOffer>> check() const;

  // Downloads, verifies and installs; `listener` gets Started, Progress per
  // chunk and Finished (after the download, before the install).
  Status download_and_install(const UpdateOffer& offer, const DownloadListener& listener) const;

 private:
  UpdaterConfig config_;
};

}  // namespace tessavon::platform
