/*
 * Checks for a newer release, downloads it and replaces the program's file. `check` fetches the
 * manifest and its signature, verifies them, and only then parses the manifest and compares
 * versions; the resulting offer carries the address and signature that `download_and_install`
 * needs later. Both go through `http_get`, which keeps the whole response in memory under a size
 * limit, so the program's signature is verified before a byte reaches the disk. Failures travel
 * back as German error texts.
 */
#include "platform/core/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/core/minisign.h"

namespace tessavon::platform {

namespace {

constexpr std::size_t kManifestLimit = 1 << 20;
constexpr std::size_t kSignatureLimit = 64 << 10;
constexpr std::size_t kProgramLimit = std::size_t{512} << 20;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// The state of one transfer, which curl passes back to `collect` as its user pointer; it has to
// stay alive until curl_easy_perform returns.
struct Fetch {
  std::vector<unsigned char> body;
  std::size_t limit = 0;
  bool too_large = false;
  CURL* curl = nullptr;
  const DownloadListener* listener = nullptr;
  bool started = false;
};

// Sends the started event at most once per transfer. `collect` calls it with the first chunk, when
// the headers and thus the length are known, and `http_get` calls it again for a body that had no
// chunk.
void announce_start(Fetch& f) {
  if (f.started || !f.listener) return;
  f.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(f.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  DownloadEvent e{DownloadEvent::Kind::started, std::nullopt, 0};
  // curl reports -1 when the server named no length; the event then carries none.
  if (length >= 0) e.content_length = static_cast<std::uint64_t>(length);
  (*f.listener)(e);
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto& f = *static_cast<Fetch*>(user);
  const std::size_t n = size * count;
  // Tested before appending, so the body never grows past the limit. Returning 0 for a chunk that
  // has bytes makes curl abort the transfer.
  if (f.body.size() + n > f.limit) {
    f.too_large = true;
    return 0;
  }
  announce_start(f);
  f.body.insert(f.body.end(), data, data + n);
  if (f.listener) (*f.listener)(DownloadEvent{DownloadEvent::Kind::progress, std::nullopt, n});
  return n;
}

Result<std::vector<unsigned char>> http_get(const std::string& url, std::size_t limit,
                                            const DownloadListener* listener = nullptr) {
  // A static local is initialised once, even when several threads arrive together.
  static const bool global_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!global_ready) return fail("Update-Server nicht erreichbar: HTTP-Client nicht verfügbar.");
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("Update-Server nicht erreichbar: HTTP-Client nicht verfügbar.");
  Fetch f;
  f.limit = limit;
  f.curl = curl.get();
  f.listener = listener;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Tessavon-Updater");
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  // Keeps curl from using signals for timeouts, which are unsuitable in a program with several
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
  // A stalled transfer (under 1 byte/s for a minute) fails instead of hanging.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &f);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(curl.get());
  // Asked before `rc`, because the abort in `collect` also surfaces as a curl error and would be
  // reported as an unreachable server.
  if (f.too_large) return fail("Die Antwort des Update-Servers ist zu groß.");
  if (rc != CURLE_OK) {
    // curl does not fill the buffer for every error, hence the general text as a fallback.
    return fail("Update-Server nicht erreichbar: " + std::string(error[0] ? error : curl_easy_strerror(rc)));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return fail("Der Update-Server antwortete mit dem Status " + std::to_string(status) + ".");
  }
  announce_start(f);  // an empty body still starts and finishes
  // A member is not moved implicitly on return; without std::move the whole download would be
  // copied.
  return std::move(f.body);
}

std::string as_text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Three numbers and the text after the dash; an empty `pre` means a full release.
struct Version {
  std::uint64_t part[3] = {0, 0, 0};
  std::string pre;
};

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Build data is cut off before the dash is looked for, so the dash in "1.4.0+a-b" does not start
  // a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  Version v;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  for (int i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? text.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    const auto piece = text.substr(0, dot);
    if (piece.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v.part[i]);
    // Also refuses a number too large for 64 bits, which from_chars reports as an error.
    if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  return v;
}

// Pre-release identifiers compare numerically when both are numbers, else
// as text; numbers sort first; fewer identifiers sort first.
int compare_pre(std::string_view a, std::string_view b) {
  while (true) {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    const auto da = a.find('.');
    const auto db = b.find('.');
    const auto ia = a.substr(0, da);
    const auto ib = b.substr(0, db);
    const bool na = !ia.empty() && ia.find_first_not_of("0123456789") == std::string_view::npos;
    const bool nb = !ib.empty() && ib.find_first_not_of("0123456789") == std::string_view::npos;
    int c = 0;
    if (na && nb) {
      // Comparing the digit strings by length first orders 9 before 10 without converting them, so
      // long numbers cannot overflow.
      c = ia.size() != ib.size() ? (ia.size() < ib.size() ? -1 : 1) : ia.compare(ib);
    } else if (na != nb) {
      c = na ? -1 : 1;
    } else {
      c = ia.compare(ib);
    }
    if (c != 0) return c < 0 ? -1 : 1;
    a = da == std::string_view::npos ? std::string_view{} : a.substr(da + 1);
    b = db == std::string_view::npos ? std::string_view{} : b.substr(db + 1);
    if (da == std::string_view::npos && db == std::string_view::npos) return 0;
    // All identifiers so far were equal and `a` has run out, so "rc" sorts before "rc.1".
    if (da == std::string_view::npos) return -1;
    if (db == std::string_view::npos) return 1;
  }
}

}  // namespace

Json UpdateOffer::to_json() const {
  Json j = Json::object();
  j["version"] = version;
  j["currentVersion"] = current_version;
  j["date"] = date;
  j["body"] = body ? Json(*body) : Json(nullptr);
  return j;
}

Json DownloadEvent::to_json() const {
  Json j = Json::object();
  switch (kind) {
    case Kind::started:
      j["event"] = "Started";
      j["contentLength"] = content_length ? Json(*content_length) : Json(nullptr);
      break;
    case Kind::progress:
      j["event"] = "Progress";
      j["chunkLength"] = chunk_length;
      break;
    case Kind::finished: j["event"] = "Finished"; break;
  }
  return j;
}

// Gives -1, 0 or 1, or nothing when either text is not a version. The parts compare as numbers, so
// 1.10.0 is newer than 1.9.3.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_version(a);
  const auto vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (va->part[i] != vb->part[i]) return va->part[i] < vb->part[i] ? -1 : 1;
  }
  if (va->pre.empty() || vb->pre.empty()) {
    if (va->pre.empty() == vb->pre.empty()) return 0;
    // With equal numbers the full release wins: 1.4.0 is newer than 1.4.0-rc.2.
    return va->pre.empty() ? 1 : -1;
  }
  return compare_pre(va->pre, vb->pre);
}

// Checks presence and type of the required fields before reading them, so a malformed manifest
// becomes an error text. Notes and date are optional and are skipped when they are not strings.
// `current_version` is left for `check` to fill in.
Result<UpdateOffer> parse_update_manifest(std::string_view text, std::string_view platform) {
  const std::string bad = "Das Update-Manifest ist ungültig: ";
  auto parsed = parse_json(text);
  if (!parsed) return fail(bad + parsed.error());
  const SortedJson& m = *parsed;
  if (!m.is_object() || !m.contains("version") || !m["version"].is_string()) {
    return fail(bad + "Versionsangabe fehlt.");
  }
  UpdateOffer offer;
  offer.version = m["version"].get<std::string>();
  // Refusing a bad version here lets `check` blame a failed comparison on the running version
  // alone.
  if (!parse_version(offer.version)) return fail(bad + "Version \"" + offer.version + "\" ist keine Versionsnummer.");
  if (m.contains("notes") && m["notes"].is_string()) offer.body = m["notes"].get<std::string>();
  if (m.contains("pub_date") && m["pub_date"].is_string()) offer.date = m["pub_date"].get<std::string>();
  if (!m.contains("platforms") || !m["platforms"].is_object() || !m["platforms"].contains(platform)) {
    return fail(bad + "kein Eintrag für " + std::string(platform) + ".");
  }
  const SortedJson& entry = m["platforms"][std::string(platform)];
  if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() || !entry.contains("signature") ||
      !entry["signature"].is_string()) {
    return fail(bad + "Adresse oder Signatur für " + std::string(platform) + " fehlt.");
  }
  offer.url = entry["url"].get<std::string>();
  offer.signature = entry["signature"].get<std::string>();
  return offer;
}

// Writes the bytes to a temporary file beside the target and renames it into place. The rename
// stays within one directory and is atomic, so the path names either the old program or the
// complete new one. A failure before the rename removes the temporary file and leaves the old
// program untouched.
Status install_executable(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  const std::string prefix = "Das Update konnte nicht installiert werden: ";
  mode_t mode = 0755;
  struct stat st {};
  // An existing program passes on its permission bits; 0755 serves a first installation.
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  // A failure is not reported here: without the directory, mkstemp fails below and gives the
  // reason.
  std::filesystem::create_directories(dir, ec);
  std::string temp = (dir / ("." + path.filename().string() + ".update-XXXXXX")).string();
  // mkstemp replaces the X characters in `temp` itself, so the string holds the real name
  // afterwards.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(prefix + std::strerror(errno));
  // Takes the error number as an argument because close and unlink may overwrite errno.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(prefix + std::strerror(err));
  };
  std::size_t written = 0;
  // A write may accept only part of the data, so the loop continues from the count reached; an
  // interrupted call is repeated.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file for its owner alone, so the mode has to be set. The data is flushed
  // before the rename, lest a crash leave the new name on incomplete contents.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return abandon(errno);
  // Does not go through `abandon`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(prefix + std::strerror(err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(prefix + std::strerror(err));
  }
  // Make the rename itself durable.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// Distinguishes a failure, which is an error, from having nothing newer, which is a success
// holding an empty optional.
Result<std::optional<UpdateOffer>> Updater::check() const {
  auto key = parse_minisign_public_key(config_.public_key);
  if (!key) return fail(std::move(key.error()));
  auto manifest = http_get(config_.endpoint, kManifestLimit);
  if (!manifest) return fail(std::move(manifest.error()));
  auto signature = http_get(config_.endpoint + ".minisig", kSignatureLimit);
  if (!signature) return fail(std::move(signature.error()));
  // Verified over the exact bytes received and before parsing, so no field of an unsigned manifest
  // is used.
  if (auto v = verify_minisign(*key, as_text(*signature), std::span<const unsigned char>(*manifest)); !v) {
    return fail("Das Update-Manifest ist nicht vertrauenswürdig: " + v.error());
  }
  auto offer = parse_update_manifest(as_text(*manifest), config_.platform);
  if (!offer) return fail(std::move(offer.error()));
  offer->current_version = config_.current_version;
  const auto order = compare_versions(offer->version, config_.current_version);
  if (!order) return fail("Die laufende Version \"" + config_.current_version + "\" ist keine Versionsnummer.");
  // An equal or older version is not offered, so a signed but outdated manifest cannot lead to a
  // downgrade.
  if (*order <= 0) return std::optional<UpdateOffer>{};
  return std::optional<UpdateOffer>(std::move(*offer));
}

// Expects an offer from `check`, whose address and signature come from the verified manifest. The
// key is parsed first, so a bad configuration fails before the download starts.
Status Updater::download_and_install(const UpdateOffer& offer, const DownloadListener& listener) const {
  auto key = parse_minisign_public_key(config_.public_key);
  if (!key) return fail(std::move(key.error()));
  auto program = http_get(offer.url, kProgramLimit, &listener);
  if (!program) return fail(std::move(program.error()));
  // Marks the end of the download only; verification and installation follow and may still fail.
  if (listener) listener(DownloadEvent{DownloadEvent::Kind::finished, std::nullopt, 0});
  if (auto v = verify_minisign(*key, offer.signature, std::span<const unsigned char>(*program)); !v) {
    return fail("Das heruntergeladene Update ist nicht vertrauenswürdig: " + v.error());
  }
  // A valid signature can also cover an empty file, which would replace the program with nothing.
  if (program->empty()) return fail("Das heruntergeladene Update ist leer.");
  return install_executable(config_.install_path, *program);
}

}  // namespace tessavon::platform
