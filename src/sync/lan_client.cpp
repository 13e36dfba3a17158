#include "sync/lan_client.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "core/transfer_stop.h"
#include "sync/sync_bundle.h"
#include "sync/sync_merge.h"

namespace tessavon::sync {

namespace {

constexpr long kExchangeMillis = 30'000;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Answer {
  long status = 0;
  std::string body;
};

struct Collected {
  std::string body;
  bool cut = false;  // the answer went on past the limit
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  const size_t n = size * count;
  if (out->body.size() + n > kLanBodyLimit) {
    out->body.append(data, kLanBodyLimit - out->body.size());
    out->cut = true;
    return 0;  // stop reading: what follows is not wanted
  }
  out->body.append(data, n);
  return n;
}

// One request to the desktop; an error status is mapped to its text here,
// so a value is always a 2xx/3xx answer with its (possibly cut) body, or
// none when the body was cut at the limit.
Result<std::optional<Answer>> exchange(const LanAddress& address, const char* path, std::string_view code,
                                       const std::string* upload, const LanClientOptions& options) {
  static const bool global_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!global_ready) return fail(std::string(kDesktopNichtErreichbar));
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(std::string(kDesktopNichtErreichbar));

  const std::string url = "http://" + address.text() + path;
  const std::string token = std::string(kTokenHeader) + ": " + normalize_pairing_code(code);
  curl_slist* list = curl_slist_append(nullptr, token.c_str());
  if (upload) {
    list = curl_slist_append(list, "Content-Type: application/json");
    list = curl_slist_append(list, "Expect:");  // send at once, no 100-continue round
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers(list);

  Collected answer;
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");  // the desktop is on this network; never via a proxy
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kExchangeMillis);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  std::string source;
  if (options.source_address) {
    source = "host!" + *options.source_address;
    curl_easy_setopt(c, CURLOPT_INTERFACE, source.c_str());
  }
  abort_transfer_on_stop(c, options.stop);
  if (upload) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, upload->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload->size()));
  }

  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && answer.cut)) {
    // No answer at all, or none in time; a connection that broke off while
    // the body came in reports the transfer's own failure.
    if (status == 0 || rc == CURLE_OPERATION_TIMEDOUT) return fail(std::string(kDesktopNichtErreichbar));
    return fail(std::string(error[0] ? error : curl_easy_strerror(rc)));
  }
  if (status >= 400) return fail(lan_failure_text(status, answer.body));
  if (answer.cut) return std::optional<Answer>();
  return std::optional<Answer>(Answer{status, std::move(answer.body)});
}

}  // namespace

Result<PeerInfo> fetch_peer_info(std::string_view address, std::string_view code, const LanClientOptions& options) {
  auto parsed = parse_lan_address(address);
  if (!parsed) return fail(std::move(parsed.error()));
  auto answer = exchange(*parsed, "/info", code, nullptr, options);
  if (!answer) return fail(std::move(answer.error()));
  if (!*answer) return fail(std::string(kUngueltigeAntwort));
  auto info = read_peer_info((*answer)->body);
  if (!info) return fail(std::string(kUngueltigeAntwort));
  return info;
}

Result<MergeReport> merge_desktop_answer(db::Connection& conn, const SyncResponse& answer,
                                         const std::optional<std::string>& desktop_farm_name) {
  MergeOptions options;
  options.desktop_device_id = answer.bundle.device_id;
  options.take_stammdaten = true;
  options.desktop_farm_name = desktop_farm_name;
  options.desktop_closed_years = answer.geschlossene_erntejahre;
  return merge_sync_bundle(conn, answer.bundle, options);
}

Result<MergeReport> sync_with_desktop(db::DbState& db, std::string_view address, std::string_view code,
                                      const LanClientOptions& options) {
  auto parsed = parse_lan_address(address);
  if (!parsed) return fail(std::move(parsed.error()));
  // Which of its farms the desktop works on: the phone shows that one after
  // taking the master data over. Asking changes nothing on the desktop, and
  // a wrong code fails here as it would on the upload.
  auto peer = fetch_peer_info(address, code, options);
  if (!peer) return fail(std::move(peer.error()));
  auto upload = db::with_connection(db, [](db::Connection& conn) -> Result<std::string> {
    auto bundle = build_sync_bundle(conn, true);
    if (!bundle) return fail(std::move(bundle.error()));
    return write_sync_bundle(*bundle, JsonLayout::compact);
  });
  if (!upload) return fail(std::move(upload.error()));

  auto answer = exchange(*parsed, "/sync", code, &*upload, options);
  if (!answer) return fail(std::move(answer.error()));
  if (!*answer) return fail(std::string(kUngueltigeAntwort));
  std::string().swap(*upload);
  // The desktop's own report of its merge is read (it must be well-formed)
  // but not used: what counts here is what this installation merged.
  auto response = read_sync_response((*answer)->body);
  if (!response) return fail(std::string(kUngueltigeAntwort));
  return db::with_connection(
      db, [&](db::Connection& conn) { return merge_desktop_answer(conn, *response, peer->betrieb_name); });
}

}  // namespace tessavon::sync
