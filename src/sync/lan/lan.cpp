/*
 * Makes and compares pairing codes, draws QR codes, checks the desktop's address, and turns the
 * protocol's records into JSON and back. Each record is read through a table of member names: a
 * callback gets a member's index in the table and fills the matching field. Answers are written
 * piece by piece, so a large one need not be held whole. The commands reach the stored pairing
 * through a guard that holds its lock, and the server thread through a shared control with atomic
 * flags and a separately locked outcome. An exception that unwinds past the guard, or interrupts
 * the copying of the outcome, poisons that state, and later access fails.
 */
#include "sync/lan/lan.h"

#include <qrencode.h>
#include <sodium.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "core/clock.h"
#include "core/ids.h"
#include "core/json_reader.h"
#include "core/text.h"

namespace tessavon::sync {

// ---- The pairing code ----

void append_pairing_symbols(std::string& code, const std::array<std::uint8_t, 16>& uuid) {
  // The largest multiple of 31 that fits in a byte. Without this bound, bytes 248 to 255 would map
  // to indices 0 to 7 and make A to H likelier than the other symbols.
  constexpr unsigned kBound = 8 * kPairingAlphabet.size();  // 248
  // Stops at the full length, so the code never grows past it. One UUID offers at most 14 usable
  // bytes, and skipped ones can leave the code short; the caller then passes another UUID.
  for (std::size_t i = 0; i < uuid.size() && code.size() < kPairingCodeLength; ++i) {
    if (i == 6 || i == 8) continue;
    if (uuid[i] >= kBound) continue;
    // Byte 100, for example, gives index 100 mod 31 = 7, the symbol H.
    code += kPairingAlphabet[uuid[i] % kPairingAlphabet.size()];
  }
}

// Usually one UUID is enough, since 10 of its 14 random bytes must be below 248; the loop draws
// another when too many were skipped.
std::string generate_pairing_code() {
  std::string code;
  while (code.size() < kPairingCodeLength) append_pairing_symbols(code, uuid_v4_bytes());
  return code;
}

std::string format_pairing_code(std::string_view code) {
  // The length check also keeps both `substr` calls in range. The hyphen is for display only:
  // `normalize_pairing_code` drops it again.
  if (code.size() != kPairingCodeLength) return std::string(code);
  return std::string(code.substr(0, 5)) + "-" + std::string(code.substr(5));
}

// Neither the length nor the pairing alphabet is checked here: a typed 0 or O stays in the text
// and simply matches no generated code. " abcde-fghjk " becomes "ABCDEFGHJK".
std::string normalize_pairing_code(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Plain ASCII ranges keep the result independent of the locale, and the bytes of a multi-byte
    // UTF-8 character fall outside all of them.
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += c;
    }
  }
  return out;
}

// Compares bytes as they stand, so both codes must be in normal form: "ABCDE-FGHJK" has 11 bytes
// and fails against the 10 of "ABCDEFGHJK".
bool pairing_code_matches(std::string_view presented, std::string_view expected) {
  // An empty expected code is refused explicitly, because comparing zero bytes would report
  // equality and let an empty code match.
  if (presented.size() != expected.size() || expected.empty()) return false;
  return sodium_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

// ---- The QR code ----

std::string lan_qr_payload(std::string_view address, std::string_view code) {
  SortedJson payload = SortedJson::object();
  payload["address"] = std::string(address);
  payload["kind"] = std::string(kLanSyncKind);
  payload["token"] = std::string(code);
  payload["v"] = 1;
  return write_json(payload);
}

Result<std::string> render_qr_svg(std::string_view text) {
  // Cleared first, so that an error code left by some earlier call is not reported as the
  // encoder's failure.
  errno = 0;
  // The smart pointer frees the symbol on every return path. Version 0 lets the library choose the
  // size, and the length is passed explicitly, so the text needs no terminating NUL.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!qr)
    return fail(errno != 0 ? std::string(std::strerror(errno)) : std::string("QR-Code konnte nicht erzeugt werden."));

  constexpr int kQuietZone = 4;
  constexpr int kMinWidth = 220;
  const int modules = qr->width;
  const int side = modules + 2 * kQuietZone;
  // Division rounded up. With 33 modules, `side` is 41 and the scale (220 + 40) / 41 = 6, which
  // gives an image 246 px wide; a scale of 5 would give only 205.
  const int scale = std::max(1, (kMinWidth + side - 1) / side);
  const std::string size = std::to_string(side * scale);

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size +
                    "\" viewBox=\"0 0 " + size + " " + size + "\" shape-rendering=\"crispEdges\">";
  svg += "<rect width=\"" + size + "\" height=\"" + size + "\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
  // The library stores one byte per module, row after row. Only the lowest bit is the colour; the
  // others describe the module's role and must be masked off.
  const auto dark = [&](int x, int y) { return (qr->data[y * modules + x] & 1) != 0; };
  for (int y = 0; y < modules; ++y) {
    // No increment in the loop head: a light module advances by one, a dark run by its whole
    // length.
    for (int x = 0; x < modules;) {
      if (!dark(x, y)) {
        ++x;
        continue;
      }
      // Neighbouring dark modules of a row become one rectangle, which keeps the path short and
      // leaves no seams between them.
      int run = 1;
      while (x + run < modules && dark(x + run, y)) ++run;
      const std::string w = std::to_string(run * scale);
      // Draws right, down, left and closes. A run of 7 at the top left corner with scale 6 gives
      // "M24,24h42v6h-42z", the 24 being the quiet zone of 4 modules.
      svg += "M" + std::to_string((x + kQuietZone) * scale) + "," + std::to_string((y + kQuietZone) * scale) + "h" + w +
             "v" + std::to_string(scale) + "h-" + w + "z";
      x += run;
    }
  }
  svg += "\"/></svg>";
  return svg;
}

// ---- The client's address check ----

std::string LanAddress::host() const {
  // Each octet is promoted to int by `std::to_string`, so it is written as a number and not as a
  // character.
  return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
         std::to_string(octets[3]);
}

std::string LanAddress::text() const { return host() + ":" + std::to_string(port); }

namespace {

// A decimal number of 1 to `max_digits` digits without a leading zero (a
// lone "0" aside), at most `max`.
std::optional<unsigned> decimal(std::string_view text, std::size_t max_digits, unsigned max) {
  // Checking the length before the loop also rules out overflow: the callers allow at most 5
  // digits, so `value` stays at or below 99999.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  // "0" passes, while "00" and "01" do not.
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

}  // namespace

Result<LanAddress> parse_lan_address(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  const auto colon = trimmed.find(':');
  // Exactly one colon is required, which also turns away IPv6 addresses.
  if (colon == std::string_view::npos || trimmed.find(':', colon + 1) != std::string_view::npos) {
    return fail(std::string(kAdresseFormat));
  }
  LanAddress address;
  std::string_view host = trimmed.substr(0, colon);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto dot = host.find('.');
    const bool last = i == 3;
    // The first three octets must be followed by a dot and the fourth must not. "1.2.3" fails at
    // the third octet, "1.2.3.4.5" at the fourth; in "1..2.3" the empty octet is refused by
    // `decimal`.
    if (last != (dot == std::string_view::npos)) return fail(std::string(kAdresseFormat));
    const auto octet = decimal(host.substr(0, last ? host.size() : dot), 3, 255);
    if (!octet) return fail(std::string(kAdresseFormat));
    address.octets[i] = static_cast<std::uint8_t>(*octet);
    // Drops the octet and its dot, so the next turn starts at the following octet.
    if (!last) host.remove_prefix(dot + 1);
  }
  const auto port = decimal(trimmed.substr(colon + 1), 5, 65535);
  // `decimal` accepts a lone "0", so port 0 has to be refused separately. A space after the colon
  // already fails there, as only the ends of the text were trimmed.
  if (!port || *port == 0) return fail(std::string(kAdresseFormat));
  address.port = static_cast<std::uint16_t>(*port);
  return address;
}

// ---- Routes ----

LanRoute match_lan_route(std::string_view method, std::string_view target) {
  if (method == "GET" && target == "/info") return LanRoute::info;
  if (method == "POST" && target == "/sync") return LanRoute::sync;
  return LanRoute::unknown;
}

// ---- Records on the wire ----

namespace {

// The callback below works with positions in this table, so reordering the names means changing
// the callback too. The same holds for the other member tables.
constexpr std::array<WireMember, 2> kDeviceClockMembers{{{"deviceId"}, {"hlc"}}};

Result<DeviceClock> read_device_clock(JsonReader& in) {
  DeviceClock clock;
  auto s = read_wire_record(
      in, "DeviceClock", kDeviceClockMembers, kDeviceClockMembers.size(),
      [&](std::size_t i) -> Status { return assign(read_wire_text(in), i == 0 ? clock.device_id : clock.hlc); });
  if (!s) return fail(std::move(s.error()));
  return clock;
}

// An empty array gives an empty list. The first failure is returned at once and discards the
// clocks read so far.
Result<std::vector<DeviceClock>> read_device_clocks(JsonReader& in) {
  std::vector<DeviceClock> clocks;
  if (auto s = in.begin_array(); !s) return fail(std::move(s.error()));
  for (;;) {
    auto more = in.next_element();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    auto clock = read_device_clock(in);
    if (!clock) return fail(std::move(clock.error()));
    clocks.push_back(std::move(*clock));
  }
  return clocks;
}

void write_device_clocks(JsonStream& w, const std::vector<DeviceClock>& clocks) {
  w.begin_array();
  for (const auto& c : clocks) w.begin_object().field("deviceId", c.device_id).field("hlc", c.hlc).end_object();
  w.end_array();
}

// `answerLimit` has index 4 and `holds` index 3, which the callback below handles in its `default`
// branch.
constexpr std::array<WireMember, 5> kPeerInfoMembers{
    {{"deviceId"}, {"betriebName", false}, {"schlagCount"}, {"holds", false}, {"answerLimit", false}}};

Result<PeerInfo> read_peer_info_record(JsonReader& in) {
  PeerInfo info;
  auto s = read_wire_record(in, "PeerInfo", kPeerInfoMembers, 3, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return assign(read_wire_text(in), info.device_id);
      case 1: return assign(read_wire_optional_text(in), info.betrieb_name);
      case 2: return assign(read_wire_i64(in), info.schlag_count);
      case 4: {
        auto limit = read_wire_u64(in);
        if (!limit) return fail(std::move(limit.error()));
        info.answer_limit = *limit;
        return {};
      }
      default: {
        auto holds = read_device_clocks(in);
        if (!holds) return fail(std::move(holds.error()));
        // Assigned only when the member is present, so an empty list (the desktop holds nothing)
        // stays distinct from none (it does not say).
        info.holds = std::move(*holds);
        return {};
      }
    }
  });
  if (!s) return fail(std::move(s.error()));
  return info;
}

constexpr std::array<WireMember, 3> kSyncRequestMembers{{{"holds"}, {"stammdatenDigest", false}, {"bundle"}}};

Result<SyncRequest> read_sync_request_record(JsonReader& in) {
  SyncRequest request;
  auto s = read_wire_record(in, "SyncRequest", kSyncRequestMembers, kSyncRequestMembers.size(),
                            [&](std::size_t i) -> Status {
                              if (i == 0) return assign(read_device_clocks(in), request.holds);
                              if (i == 1) return assign(read_wire_optional_text(in), request.stammdaten_digest);
                              return assign(read_sync_bundle(in), request.bundle);
                            });
  if (!s) return fail(std::move(s.error()));
  return request;
}

// Shares the member table and record name with `read_sync_request_record`, so changes to the
// request's members must be made in both callbacks.
Result<PackedSyncRequest> read_packed_sync_request_record(JsonReader& in) {
  PackedSyncRequest request;
  auto s = read_wire_record(in, "SyncRequest", kSyncRequestMembers, kSyncRequestMembers.size(),
                            [&](std::size_t i) -> Status {
                              if (i == 0) return assign(read_device_clocks(in), request.holds);
                              if (i == 1) return assign(read_wire_optional_text(in), request.stammdaten_digest);
                              // The bundle's entries refer to texts placed in `request.texts`, so
                              // the two must be kept together for as long as the bundle is used.
                              return assign(read_sync_bundle_packed(in, request.texts), request.bundle);
                            });
  if (!s) return fail(std::move(s.error()));
  return request;
}

constexpr std::array<WireMember, 5> kSyncResponseMembers{
    {{"report"}, {"bundle"}, {"geschlosseneErntejahre", false}, {"stammdatenDigest", false}, {"waitingFrom", false}}};

// With `at_snapshot`, the bundle's snapshot is handed on as it is read
// (`read_sync_bundle_streaming`), and `handed_on` says whether it was.
Result<SyncResponse> read_sync_response_parts(JsonReader& in, const std::function<Status(SyncBundle&)>* at_snapshot,
                                              bool* handed_on) {
  SyncResponse response;
  auto s = read_wire_record(in, "SyncResponse", kSyncResponseMembers, 2, [&](std::size_t i) -> Status {
    if (i == 0) return assign(read_merge_report(in), response.report);
    // `handed_on` is dereferenced only when `at_snapshot` is set, which is why
    // `read_sync_response_record` may pass null for both.
    if (i == 1 && at_snapshot) return assign(read_sync_bundle_streaming(in, *at_snapshot, *handed_on), response.bundle);
    // The snapshot's rows kept as their texts until the takeover reads
    // them one at a time: the trees of a whole farm would hold several
    // times the answer's bytes.
    if (i == 1) return assign(read_sync_bundle_row_texts(in), response.bundle);
    if (i == 3) return assign(read_wire_optional_text(in), response.stammdaten_digest);
    if (i == 4) return assign(read_wire_optional_text(in), response.waiting_from);
    // Reached only for index 2, `geschlosseneErntejahre`; every other index has returned above.
    auto years = read_wire_i32_list(in);
    if (!years) return fail(std::move(years.error()));
    response.geschlossene_erntejahre = std::move(*years);
    return {};
  });
  if (!s) return fail(std::move(s.error()));
  return response;
}

Result<SyncResponse> read_sync_response_record(JsonReader& in) {
  return read_sync_response_parts(in, nullptr, nullptr);
}

constexpr std::array<WireMember, 1> kErrorBodyMembers{{{"error"}}};

Result<std::string> read_error_body_record(JsonReader& in) {
  std::string message;
  auto s = read_wire_record(in, "ErrorBody", kErrorBodyMembers, kErrorBodyMembers.size(),
                            [&](std::size_t) { return assign(read_wire_text(in), message); });
  if (!s) return fail(std::move(s.error()));
  return message;
}

}  // namespace

void write_record(JsonStream& w, const PeerInfo& info) {
  w.begin_object()
      .field("deviceId", info.device_id)
      .field("betriebName", info.betrieb_name)
      .field("schlagCount", info.schlag_count);
  // Left out entirely when none, like `answerLimit` below, so that the reader finds the member
  // missing and leaves its optional empty.
  if (info.holds) {
    w.key("holds");
    write_device_clocks(w, *info.holds);
  }
  if (info.answer_limit) w.field("answerLimit", *info.answer_limit);
  w.end_object();
}

std::string write_peer_info(const PeerInfo& info) { return record_text(info); }

Result<PeerInfo> read_peer_info(std::string_view bytes) {
  return read_wire_document<PeerInfo>(bytes, &read_peer_info_record);
}

void write_sync_response(const SyncResponse& response, const std::function<void(std::string_view)>& emit) {
  // Pieces of about this size: few hand-overs, and little held at once.
  constexpr std::size_t kPieceBytes = 1 << 20;
  std::string piece;
  // The size is checked only after a whole entry or row, so a piece can run past 1 MiB. The extra
  // eighth, 128 KiB, absorbs usual overshoots without a reallocation; a larger one just grows the
  // string.
  piece.reserve(kPieceBytes + kPieceBytes / 8);
  // `w` and `stream` write into the same `piece`, which is why calls on the two can be mixed below
  // as long as they follow the JSON order.
  JsonWriter w(piece);
  JsonStream stream(w);
  const auto hand_on = [&] {
    if (piece.size() < kPieceBytes) return;
    // The piece is cleared right after this call, so `emit` must send or copy the bytes before it
    // returns and may not keep the view.
    emit(piece);
    piece.clear();
  };
  stream.begin_object().key("report");
  write_record(stream, response.report);
  stream.key("bundle");
  // With ready row texts the bundle is put together here by hand; otherwise `write_sync_bundle`
  // writes it whole and calls `hand_on` itself.
  if (response.stammdaten_rows) {
    SyncBundleWriter bundle(w, response.bundle);
    for (const auto& e : response.bundle.entries) {
      bundle.entry(e);
      hand_on();
    }
    // The snapshot follows the entries because the streaming reader can hand it on only when the
    // bundle's head and entries have come first.
    bundle.begin_stammdaten();
    for (std::size_t list = 0; list < response.stammdaten_rows->size(); ++list) {
      // Called for an empty list too, so each list is opened and closed in record order.
      bundle.begin_rows(list);
      for (const auto& row : (*response.stammdaten_rows)[list]) {
        bundle.row_text(row);
        hand_on();
      }
      bundle.end_rows();
    }
    bundle.end_stammdaten();
    bundle.finish();
  } else {
    write_sync_bundle(w, response.bundle, hand_on);
  }
  if (response.geschlossene_erntejahre) {
    stream.key("geschlosseneErntejahre").begin_array();
    for (const std::int32_t jahr : *response.geschlossene_erntejahre) w.integer(jahr);
    stream.end_array();
  }
  if (response.stammdaten_digest) stream.field("stammdatenDigest", *response.stammdaten_digest);
  if (response.waiting_from) stream.field("waitingFrom", *response.waiting_from);
  stream.end_object();
  // Hands over the rest, which did not reach the size of a full piece.
  if (!piece.empty()) emit(piece);
}

std::string write_sync_response(const SyncResponse& response) {
  std::string text;
  write_sync_response(response, [&](std::string_view piece) { text += piece; });
  return text;
}

// The bundle comes last, after the clocks and the digest. `write_bundle` is called right after its
// key and must write exactly one JSON value.
Status write_sync_request(JsonWriter& w, const std::vector<DeviceClock>& holds,
                          const std::optional<std::string>& stammdaten_digest,
                          const std::function<Status(JsonWriter&)>& write_bundle) {
  JsonStream stream(w);
  stream.begin_object().key("holds");
  write_device_clocks(stream, holds);
  stream.field("stammdatenDigest", stammdaten_digest).key("bundle");
  // On failure the object stays open, so what `w` holds by then is incomplete JSON and must not be
  // used as a request.
  if (auto s = write_bundle(w); !s) return s;
  stream.end_object();
  return {};
}

std::string write_sync_request(const SyncRequest& request) {
  // The status can be ignored below: only the bundle callback can make the writing fail, and this
  // one returns success every time.
  JsonWriter w;
  (void)write_sync_request(w, request.holds, request.stammdaten_digest, [&](JsonWriter& out) -> Status {
    write_sync_bundle(out, request.bundle);
    return {};
  });
  return w.take();
}

Result<SyncRequest> read_sync_request(std::string_view bytes) {
  return read_wire_document<SyncRequest>(bytes, &read_sync_request_record);
}

Result<SyncResponse> read_sync_response(std::string_view bytes) {
  return read_wire_document<SyncResponse>(bytes, &read_sync_response_record);
}

Result<SyncRequest> read_sync_request(JsonSource source, bool* too_long) {
  return read_wire_stream<SyncRequest>(std::move(source), &read_sync_request_record, too_long);
}

Result<PackedSyncRequest> read_packed_sync_request(JsonSource source, bool* too_long) {
  return read_wire_stream<PackedSyncRequest>(std::move(source), &read_packed_sync_request_record, too_long);
}

Result<SyncResponse> read_sync_response(JsonSource source, bool* too_long) {
  return read_wire_stream<SyncResponse>(std::move(source), &read_sync_response_record, too_long);
}

Result<SyncResponse> read_sync_response(JsonSource source, bool* too_long,
                                        const std::function<Status(SyncBundle&)>& at_snapshot, bool& handed_on) {
  // Reset before reading, so that a failure ahead of the snapshot does not leave the caller with
  // an old true.
  handed_on = false;
  return read_wire_stream<SyncResponse>(
      std::move(source), [&](JsonReader& in) { return read_sync_response_parts(in, &at_snapshot, &handed_on); },
      too_long);
}

std::string error_body_json(std::string_view message) { return write_json(Json{{"error", std::string(message)}}); }

std::optional<std::string> read_error_body(std::string_view bytes) {
  auto message = read_wire_document<std::string>(bytes, &read_error_body_record);
  // Whatever made the body unreadable is dropped here, since the callers only need to know that
  // there is no message.
  if (!message) return std::nullopt;
  return std::move(*message);
}

// Status 502 with an HTML page as its body gives "Sync fehlgeschlagen (HTTP 502)."
std::string lan_failure_text(long status, std::string_view body) {
  if (auto message = read_error_body(body)) return std::move(*message);
  return "Sync fehlgeschlagen (HTTP " + std::to_string(status) + ").";
}

// ---- The pairing ----

void write_record(JsonStream& w, const LanSyncOutcome& outcome) {
  w.begin_object().key("report");
  write_record(w, outcome.report);
  w.field("peerDeviceId", outcome.peer_device_id).field("syncedAt", outcome.synced_at).end_object();
}

void write_record(JsonStream& w, const PairingStatus& status) {
  w.begin_object()
      .field("active", status.active)
      .field("address", status.address)
      .field("token", status.token)
      .field("qrSvg", status.qr_svg)
      .field("expiresAt", status.expires_at)
      .field("failures", static_cast<std::uint64_t>(status.failures))
      .key("outcome");
  write_optional_record(w, status.outcome);
  w.end_object();
}

Result<std::optional<LanSyncOutcome>> LanServerControl::outcome() const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return fail("outcome lock poisoned");
  // Copying the outcome allocates and can throw. The fault then marks the outcome broken for both
  // methods and still reaches the caller; the flag is mutable because this method is const.
  try {
    return outcome_;
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

Status LanServerControl::record_outcome(LanSyncOutcome outcome) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return fail("outcome lock poisoned");
  // Replaces an outcome recorded earlier; nothing here refuses a second one.
  outcome_ = std::move(outcome);
  return {};
}

// `session.control` must not be null, as it is dereferenced unchecked.
PairingStatus build_pairing_status(const LanPairingSession& session) {
  const LanServerControl& control = *session.control;
  // Read before the outcome: if the flag is already set, an outcome recorded before it is seen as
  // well. The other way round, a sync ending between the two reads could show as inactive without
  // an outcome.
  const bool active = !control.finished.load();
  auto outcome = control.outcome();
  // The last member tests twice: first that the lock was not broken, then that an outcome exists.
  // Either failing gives null instead of an error.
  return PairingStatus{active,
                       session.address,
                       format_pairing_code(session.token),
                       session.qr_svg,
                       rfc3339_utc(session.expires_at),
                       control.failures.load(),
                       outcome && *outcome ? std::move(*outcome) : std::nullopt};
}

PairingStatus pairing_status_without_session() { return PairingStatus{}; }

PairingGuard::~PairingGuard() {
  // Comparing with the count at entry means that a guard taken while another exception is already
  // unwinding does not poison the state on a normal exit. A moved-from guard owns no lock and is
  // skipped. The flag is set while the mutex is still held, because `lock_` is released only after
  // this body.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) state_->poisoned = true;
}

Result<PairingGuard> lock_pairing_state(LanPairingState& state) {
  std::unique_lock lock(state.mutex);
  // Returning here releases the mutex through `lock`, so a poisoned state yields an error on each
  // call and never a deadlock.
  if (state.poisoned) return fail(std::string(kPairingStatePoisoned));
  return PairingGuard(state, std::move(lock));
}

}  // namespace tessavon::sync

namespace tessavon::sync {

LanPairingState::~LanPairingState() {
  // All servers are told to stop before the first wait, so they wind down side by side and not one
  // after another.
  for (const auto& control : servers) control->stop = true;
  // Blocks until `finished` is true and returns at once if it already is. Whoever sets the flag
  // must also notify its waiters, and a control listed here whose flag is never set would hold up
  // destruction for good.
  for (const auto& control : servers) control->finished.wait(false);
}

}  // namespace tessavon::sync
