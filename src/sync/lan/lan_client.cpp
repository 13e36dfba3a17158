#include "sync/lan/lan_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/byte_pipe.h"
#include "core/transfer_stop.h"
#include "database/master_changes.h"
#include "database/oplog.h"
#include "sync/lan/lan_auth.h"
#include "sync/sync_bundle.h"
#include "sync/sync_merge.h"

namespace tessavon::sync {

namespace {

// A connection must be made within this, and an exchange may go this long
// without a byte moving; one that keeps moving may take as long as it needs.
constexpr long kStallSeconds = 30;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Answer {
  long status = 0;
  std::string body;
  std::string exchange;  // the exchange nonce the answer names
};

// At most this much of an answer to GET /info is read.
constexpr std::size_t kInfoLimit = 1u << 20;

// The answer as it comes, read up to its limit, its MAC fed on the way. An
// answer of 200 to a request that streams goes to `stream` as it comes;
// any other body is collected.
struct Collected {
  std::size_t limit = 0;
  bool cut = false;  // it went on past the limit
  std::size_t received = 0;
  std::string body;
  std::string mac;
  std::string exchange;
  long status = 0;  // of the answer's status line
  BytePipe* stream = nullptr;
  // What the MAC covers besides the body; the MAC itself, begun with the
  // body's first byte, once the headers are all in.
  const LanKey* key = nullptr;
  std::string_view path;
  std::string_view nonce;
  std::optional<LanMac> digest;
  long digest_status = 0;

  void begin_digest() {
    if (digest) return;
    digest.emplace(*key, "", path, static_cast<int>(status), exchange, nonce);
    digest_status = status;
  }
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  const size_t n = size * count;
  const bool streamed = out->stream && out->status == 200;
  if (n > out->limit - out->received) {
    out->cut = true;
    return 0;  // stop reading: no answer of the desktop is this long
  }
  out->received += n;
  out->begin_digest();
  const std::string_view piece(data, n);
  out->digest->update(piece);
  if (streamed) {
    out->stream->write(piece);
  } else {
    out->body.append(piece);
  }
  return n;
}

// The value of a header line if its name is `name` (any case).
std::optional<std::string> header_value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
  }
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  return std::string(value);
}

size_t collect_header(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new answer (after an interim one): its headers start afresh.
    out->mac.clear();
    out->exchange.clear();
    out->status = 0;
    if (const auto space = line.find(' '); space != std::string_view::npos) {
      (void)std::from_chars(line.data() + space + 1, line.data() + line.size(), out->status);
    }
  } else if (auto mac = header_value(line, kMacHeader)) {
    out->mac = std::move(*mac);
  } else if (auto exchange = header_value(line, kExchangeHeader)) {
    out->exchange = std::move(*exchange);
  }
  return size * count;
}

// The answer to a request, and for a POST its body as it is sent. A 200
// answer to an upload is handed on as it comes, and its reader takes it
// only once the upload is through; the paired desktop answers 200 only
// after the whole body, so one that comes sooner is cut off rather than
// left waiting on the upload.
struct UploadedAnswer {
  Collected answer;
  BytePipe* body = nullptr;  // none: a GET
  std::uint64_t length = 0;
  std::uint64_t sent = 0;
};

size_t send_upload(char* into, size_t size, size_t count, void* user) {
  auto* out = static_cast<UploadedAnswer*>(user);
  auto n = out->body->read(into, size * count);
  if (!n) return CURL_READFUNC_ABORT;
  out->sent += *n;
  return *n;
}

size_t collect_after_upload(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<UploadedAnswer*>(user);
  if (out->answer.stream && out->answer.status == 200 && out->sent < out->length) {
    out->answer.cut = true;
    return 0;
  }
  return collect(data, size, count, &out->answer);
}

// One request to the desktop, signed with the phone's key (`nonce` and
// `mac` over it); the answer must carry the desktop's MAC over this
// request's nonce. With `upload` a POST whose body is pulled as it is sent,
// otherwise a GET. An error status is mapped to its text here, so a value
// is always a 2xx/3xx answer of the paired desktop. With `stream`, a 200
// answer's body goes there as it comes instead of into the answer.
Result<Answer> exchange(const LanAddress& address, const char* path, const LanKeys& keys,
                        std::string_view exchange_nonce, std::string_view nonce, std::string_view mac,
                        std::size_t limit, const LanClientOptions& options, BytePipe* stream = nullptr,
                        UploadedAnswer* upload = nullptr) {
  static const bool global_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!global_ready) return fail(std::string(kDesktopNichtErreichbar));
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(std::string(kDesktopNichtErreichbar));

  const std::string url = "http://" + address.text() + path;
  const auto line = [](std::string_view name, std::string_view value) {
    return std::string(name) + ": " + std::string(value);
  };
  curl_slist* list = curl_slist_append(nullptr, line(kNonceHeader, nonce).c_str());
  list = curl_slist_append(list, line(kMacHeader, mac).c_str());
  if (!exchange_nonce.empty()) list = curl_slist_append(list, line(kExchangeHeader, exchange_nonce).c_str());
  if (upload) {
    list = curl_slist_append(list, "Content-Type: application/json");
    list = curl_slist_append(list, "Expect:");  // send at once, no 100-continue round
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers(list);

  UploadedAnswer no_body;
  UploadedAnswer& sent = upload ? *upload : no_body;
  Collected& answer = sent.answer;
  answer.limit = limit;
  answer.stream = stream;
  answer.key = &keys.answer;
  answer.path = path;
  answer.nonce = nonce;
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");  // the desktop is on this network; never via a proxy
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kStallSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_after_upload);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sent);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  std::string source;
  if (options.source_address) {
    source = "host!" + *options.source_address;
    curl_easy_setopt(c, CURLOPT_INTERFACE, source.c_str());
  }
  abort_transfer_on_stop(c, options.stop);
  if (upload) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, send_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, upload);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload->length));
  }

  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (answer.cut) return fail(std::string(kNichtVomDesktop));
  if (rc != CURLE_OK) {
    // No answer at all, or none in time; a connection that broke off while
    // the body came in reports the transfer's own failure.
    if (status == 0 || rc == CURLE_OPERATION_TIMEDOUT) return fail(std::string(kDesktopNichtErreichbar));
    return fail(std::string(error[0] ? error : curl_easy_strerror(rc)));
  }
  if (answer.status == 0) answer.status = status;
  answer.begin_digest();
  const bool from_desktop = answer.digest_status == status && answer.digest->verify(answer.mac) &&
                            (exchange_nonce.empty() || answer.exchange == exchange_nonce);
  if (!from_desktop) {
    // A code mistyped on the phone gives a key the desktop's MAC does not
    // match, so where the pairing starts a refusal of the code is told as
    // such; nothing else of such an answer is believed.
    if (exchange_nonce.empty() && status == 403) return fail(std::string(kCodeFalsch));
    return fail(std::string(kNichtVomDesktop));
  }
  if (status >= 400) {
    if (auto message = read_error_body(answer.body)) return fail(desktop_refusal_text(*message));
    return fail("Sync fehlgeschlagen (HTTP " + std::to_string(status) + ").");
  }
  return Answer{status, std::move(answer.body), std::move(answer.exchange)};
}

struct PeerExchange {
  PeerInfo info;
  std::string exchange;
};

Result<PeerExchange> ask_peer(const LanAddress& address, const LanKeys& keys, const LanClientOptions& options) {
  const std::string nonce = new_lan_nonce();
  const std::string mac = request_mac(keys, "GET", "/info", "", nonce, "");
  auto answer = exchange(address, "/info", keys, "", nonce, mac, kInfoLimit, options);
  if (!answer) return fail(std::move(answer.error()));
  auto info = read_peer_info(answer->body);
  if (!info || answer->exchange.empty()) return fail(std::string(kUngueltigeAntwort));
  return PeerExchange{std::move(*info), std::move(answer->exchange)};
}

std::string digest_key(std::string_view desktop_device_id) {
  return "stammdaten_digest:" + std::string(desktop_device_id);
}

std::string waiting_key(std::string_view desktop_device_id) { return "waiting_from:" + std::string(desktop_device_id); }

MergeOptions desktop_answer_options(const SyncResponse& answer, const std::optional<std::string>& desktop_farm_name) {
  MergeOptions options;
  options.desktop_device_id = answer.bundle.device_id;
  options.take_stammdaten = true;
  options.desktop_farm_name = desktop_farm_name;
  options.desktop_closed_years = answer.geschlossene_erntejahre;
  return options;
}

// Taking the master data over writes every row of them; this file's own
// change counter need not count each (its kept digest is dropped instead).
Result<MergeReport> merge_answer_bundle(db::Connection& conn, const SyncBundle& bundle, const MergeOptions& options) {
  if (!bundle.stammdaten) return merge_sync_bundle(conn, bundle, options);
  return db::without_change_counting(conn, [&] { return merge_sync_bundle(conn, bundle, options); });
}

}  // namespace

Result<PeerInfo> fetch_peer_info(std::string_view address, std::string_view code, const LanClientOptions& options) {
  auto parsed = parse_lan_address(address);
  if (!parsed) return fail(std::move(parsed.error()));
  auto peer = ask_peer(*parsed, derive_lan_keys(code), options);
  if (!peer) return fail(std::move(peer.error()));
  return std::move(peer->info);
}

Result<MergeReport> merge_desktop_answer(db::Connection& conn, const SyncResponse& answer,
                                         const std::optional<std::string>& desktop_farm_name) {
  return merge_answer_bundle(conn, answer.bundle, desktop_answer_options(answer, desktop_farm_name));
}

Result<std::string> build_sync_request(db::Connection& conn, const PeerInfo& desktop) {
  SyncRequest request;
  auto holds = load_device_clocks(conn);
  if (!holds) return fail(std::move(holds.error()));
  request.holds = std::move(*holds);
  auto digest = db::get_sync_meta(conn, digest_key(desktop.device_id));
  if (!digest) return fail(std::move(digest.error()));
  request.stammdaten_digest = std::move(*digest);
  auto waiting = db::get_sync_meta(conn, waiting_key(desktop.device_id));
  if (!waiting) return fail(std::move(waiting.error()));
  const std::optional<std::string> resend = *waiting && !(*waiting)->empty() ? *waiting : std::nullopt;
  auto own = db::load_device_id(conn);
  if (!own) return fail(std::move(own.error()));
  // A device speaks only for itself: only its own entries, and of those
  // only the ones after the newest the desktop holds, and again those the
  // desktop could not take the last time.
  LogSelection selection{desktop.holds.value_or(std::vector<DeviceClock>{}), std::move(*own), resend};
  auto bundle = build_sync_bundle(conn, false, selection);
  if (!bundle) return fail(std::move(bundle.error()));
  request.bundle = std::move(*bundle);
  return write_sync_request(request);
}

namespace {

// What became of the answer on the phone's side.
struct Taken {
  std::optional<MergeReport> report;  // merged and committed
  // Or why not: an answer that is no valid one (not logged, as the
  // exchange's own failures), or a failure of the merge (logged).
  std::optional<std::string> refused;
};

// Reads the desktop's answer from `pipe` as it comes and writes what it
// brings into this database as it is read, in one transaction: the
// snapshot's rows as they are decoded (the merge runs as soon as the
// snapshot begins, its rows pulled from the answer), or, when there is no
// snapshot to stream, the whole answer once it is read. The transaction
// is committed only when `from_desktop` says the answer's MAC held, and
// rolled back otherwise or on any failure: nothing of another host's
// answer stays.
Result<Taken> take_answer(db::Connection& conn, BytePipe& pipe, const PeerInfo& desktop,
                          std::future<bool> from_desktop) {
  const auto stop_reading = [&] {
    pipe.stop_reading();
    return from_desktop.get();
  };
  auto tx = db::Transaction::begin(conn);
  if (!tx) {
    stop_reading();
    return fail(std::move(tx.error()));
  }
  std::optional<MergeReport> merged;
  std::optional<std::string> merge_failure;
  const auto at_snapshot = [&](SyncBundle& head) -> Status {
    if (head.device_id != desktop.device_id) return fail(std::string(kUngueltigeAntwort));
    MergeOptions options;
    options.desktop_device_id = head.device_id;
    options.take_stammdaten = true;
    options.desktop_farm_name = desktop.betrieb_name;
    options.in_caller_transaction = true;
    // The snapshot is on its way: this merge takes the master data over.
    auto report = db::without_change_counting(conn, [&] { return merge_sync_bundle(conn, head, options); });
    if (!report) {
      merge_failure = report.error();
      return fail(std::move(report.error()));
    }
    merged = std::move(*report);
    return {};
  };
  bool too_long = false;
  bool streamed = false;
  auto response = read_sync_response(pipe.source(), &too_long, at_snapshot, streamed);
  if (!stop_reading()) return Taken{};  // the exchange's failure says why
  if (merge_failure) return fail(std::move(*merge_failure));
  if (!response || response->bundle.device_id != desktop.device_id) {
    return Taken{std::nullopt, std::string(too_long ? kEintragZuGross : kUngueltigeAntwort)};
  }
  if (streamed) {
    // The closed years come after the snapshot; nothing the merge does
    // after the takeover reads them.
    if (response->geschlossene_erntejahre) {
      if (auto s = hold_desktop_closed_years(conn, desktop.betrieb_name, *response->geschlossene_erntejahre); !s) {
        return fail(std::move(s.error()));
      }
    }
  } else {
    auto options = desktop_answer_options(*response, desktop.betrieb_name);
    options.in_caller_transaction = true;
    auto report = merge_answer_bundle(conn, response->bundle, options);
    if (!report) return fail(std::move(report.error()));
    merged = std::move(*report);
  }
  if (auto s = db::set_sync_meta(conn, waiting_key(response->bundle.device_id), response->waiting_from.value_or(""));
      !s) {
    return fail(std::move(s.error()));
  }
  if (response->stammdaten_digest && response->bundle.stammdaten) {
    if (auto s = db::set_sync_meta(conn, digest_key(response->bundle.device_id), *response->stammdaten_digest); !s) {
      return fail(std::move(s.error()));
    }
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  // What the desktop had to say about this phone's entries (closed years,
  // another farm, refused rows) belongs on the phone's screen as well.
  for (const auto& warning : response->report.warnings) merged->warnings.push_back("Desktop: " + warning);
  return Taken{std::move(merged), std::nullopt};
}

}  // namespace

namespace {

// The request goes out in pieces of about this size.
constexpr std::size_t kUploadPiece = 64 << 10;

}  // namespace

Status write_sync_request_from_db(db::Connection& conn, const PeerInfo& desktop,
                                  std::chrono::sys_time<std::chrono::nanoseconds> exported_at,
                                  const std::function<void(std::string_view)>& emit) {
  auto holds = load_device_clocks(conn);
  if (!holds) return fail(std::move(holds.error()));
  auto digest = db::get_sync_meta(conn, digest_key(desktop.device_id));
  if (!digest) return fail(std::move(digest.error()));
  auto waiting = db::get_sync_meta(conn, waiting_key(desktop.device_id));
  if (!waiting) return fail(std::move(waiting.error()));
  const std::optional<std::string> resend = *waiting && !(*waiting)->empty() ? *waiting : std::nullopt;
  auto own = db::load_device_id(conn);
  if (!own) return fail(std::move(own.error()));
  // As `build_sync_request` selects: only this device's entries after the
  // newest the desktop holds, and again those it could not take.
  const LogSelection selection{desktop.holds.value_or(std::vector<DeviceClock>{}), std::move(*own), resend};
  std::string piece;
  piece.reserve(kUploadPiece + kUploadPiece / 4);
  JsonWriter w(piece);
  const auto hand_on = [&] {
    if (piece.size() < kUploadPiece) return;
    emit(piece);
    piece.clear();
  };
  auto written = write_sync_request(w, *holds, *digest, [&](JsonWriter& out) {
    return write_device_bundle_from_db(conn, out, selection, exported_at, hand_on);
  });
  if (!written) return written;
  if (!piece.empty()) emit(piece);
  return {};
}

namespace {

// The phone's request, written from its database twice and never held
// whole: first into its MAC and length, which go in the headers ahead of
// the body, then into `body` as the upload takes it. Both passes run in
// one transaction of the connection that then takes the answer, so they
// write the same bytes.
class RequestUpload {
 public:
  RequestUpload(const LanKeys& keys, const PeerInfo& desktop, std::string_view exchange)
      : keys_(keys), desktop_(desktop), exchange_(exchange), nonce_(new_lan_nonce()) {}

  const std::string& nonce() const { return nonce_; }
  std::string_view exchange() const { return exchange_; }
  BytePipe& body() { return body_; }

  // On the thread that holds the connection. A failure before the first
  // pass is through reaches the upload too (nothing is sent).
  Status produce(db::Connection& conn) {
    auto status = produce_passes(conn);
    if (!signed_) signed_promise_.set_value(fail(status ? std::string(kUngueltigeSyncAnfrage) : status.error()));
    body_.close(status ? std::nullopt : std::optional<std::string>(kUngueltigeSyncAnfrage));
    return status;
  }

  // The body's MAC and length once the first pass is through.
  Result<std::pair<std::string, std::uint64_t>> signature() { return signed_future_.get(); }

  // After the upload, sent or not: the rest of the second pass goes nowhere.
  void stop() { body_.stop_reading(); }

 private:
  Status produce_passes(db::Connection& conn) {
    const auto exported_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    auto sp = db::Savepoint::begin(conn, "lan_request");
    if (!sp) return fail(std::move(sp.error()));
    LanMac mac(keys_.request, "POST", "/sync", 0, exchange_, nonce_);
    std::uint64_t length = 0;
    auto first = write_sync_request_from_db(conn, desktop_, exported_at, [&](std::string_view piece) {
      mac.update(piece);
      length += piece.size();
    });
    if (!first) return first;
    signed_promise_.set_value(std::pair{mac.hex(), length});
    signed_ = true;
    auto second =
        write_sync_request_from_db(conn, desktop_, exported_at, [&](std::string_view piece) { body_.write(piece); });
    if (!second) return second;
    // The device id is written on its first use.
    return sp->commit();
  }

  const LanKeys& keys_;
  const PeerInfo& desktop_;
  const std::string exchange_;
  const std::string nonce_;
  BytePipe body_;
  std::promise<Result<std::pair<std::string, std::uint64_t>>> signed_promise_;
  std::future<Result<std::pair<std::string, std::uint64_t>>> signed_future_ = signed_promise_.get_future();
  bool signed_ = false;
};

}  // namespace

Result<MergeReport> sync_with_desktop(db::DbState& db, std::string_view address, std::string_view code,
                                      const LanClientOptions& options) {
  auto parsed = parse_lan_address(address);
  if (!parsed) return fail(std::move(parsed.error()));
  const LanKeys keys = derive_lan_keys(code);
  // Which of its farms the desktop works on (the phone shows that one after
  // taking the master data over), what it holds already, and the exchange
  // the upload belongs to. Asking changes nothing on the desktop.
  auto peer = ask_peer(*parsed, keys, options);
  if (!peer) return fail(std::move(peer.error()));
  // Written from the database as it is sent (`RequestUpload`).
  RequestUpload upload(keys, peer->info, peer->exchange);

  // The desktop's limit (from its authenticated /info) bounds what a host
  // in the middle can make the phone decode, hold and write into its open
  // transaction before the MAC is known.
  const std::size_t limit = peer->info.answer_limit
                                ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                      *peer->info.answer_limit, std::numeric_limits<std::size_t>::max()))
                                : std::numeric_limits<std::size_t>::max();
  // The answer is decoded and written on a thread of its own as it comes
  // (`take_answer`), which holds the connection until the answer's MAC has
  // been checked here.
  BytePipe pipe;
  std::promise<bool> from_desktop;
  Result<Taken> taken = fail(std::string(kUngueltigeAntwort));
  std::thread decoder;
  try {
    decoder = std::thread([&, verdict = from_desktop.get_future()]() mutable {
      taken = db::with_connection(db, [&](db::Connection& conn) -> Result<Taken> {
        if (auto sent = upload.produce(conn); !sent) return fail(std::move(sent.error()));
        return take_answer(conn, pipe, peer->info, std::move(verdict));
      });
      pipe.stop_reading();
    });
  } catch (const std::system_error&) {
    return fail(std::string(kDesktopNichtErreichbar));
  }
  auto answer = [&]() -> Result<Answer> {
    auto signature = upload.signature();
    if (!signature) return fail(std::move(signature.error()));
    UploadedAnswer sent;
    sent.body = &upload.body();
    sent.length = signature->second;
    return exchange(*parsed, "/sync", keys, upload.exchange(), upload.nonce(), signature->first, limit, options, &pipe,
                    &sent);
  }();
  upload.stop();
  pipe.close();
  from_desktop.set_value(answer.has_value());
  decoder.join();
  if (!answer) return fail(std::move(answer.error()));
  if (!taken) return fail(std::move(taken.error()));
  if (taken->refused) return fail(std::move(*taken->refused));
  return std::move(*taken->report);
}

}  // namespace tessavon::sync
