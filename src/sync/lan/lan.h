// LAN sync between the desktop and a phone, the parts that need neither the
// network nor the database: the pairing code, the QR code the phone scans,
// the records of the protocol and its texts, the address check of the
// client, and the pairing that the commands share with the server thread.
//
// The protocol: while a pairing runs, the desktop answers plain HTTP on its
// LAN address. GET /info tells the phone whose desktop it reached, POST /sync
// takes the phone's bundle, merges it and answers with the desktop's own.
// The code itself never travels: every request and answer carries a MAC
// keyed by it (sync/lan/lan_auth.h).
// Every answer other than 200 is the object {"error": "<German text>"}.
//
// Thread-safety: `LanServerControl` is shared by the pairing commands and the
// server thread; its flags and counter are atomics, the outcome has its own
// lock. The pairing state is locked through `lock_pairing_state`; lock order
// is the pairing state first, then the outcome lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "sync/lan/lan_state.h"
#include "sync/wire.h"

namespace tessavon::sync {

// ---- Texts ----

inline constexpr std::string_view kPairingStatePoisoned = "pairing state poisoned";
inline constexpr std::string_view kKeineNetzwerkverbindung = "Keine Netzwerkverbindung gefunden — WLAN prüfen.";
inline constexpr std::string_view kServerStartFehler = "Sync-Server konnte nicht starten: ";
inline constexpr std::string_view kServerThreadFehler = "Sync-Server-Thread konnte nicht starten: ";
inline constexpr std::string_view kUngueltigeSyncAnfrage = "Ungültige Sync-Anfrage.";
// A body that finds no room: its address already sends one, or the bodies
// held at once are at their bound.
inline constexpr std::string_view kDesktopAusgelastet = "Desktop ausgelastet — bitte erneut versuchen.";
inline constexpr std::string_view kCodeFalsch = "Kopplungs-Code falsch oder abgelaufen.";
inline constexpr std::string_view kUnbekannterEndpunkt = "Unbekannter Endpunkt.";
inline constexpr std::string_view kAdresseFormat = "Adresse im Format IP:Port angeben (z. B. 192.168.1.20:49152).";
inline constexpr std::string_view kDesktopNichtErreichbar =
    "Desktop nicht erreichbar — gleiches WLAN und aktive Kopplung prüfen.";
inline constexpr std::string_view kUngueltigeAntwort = "Ungültige Antwort des Desktops.";
// A part of a body (an entry, a snapshot row) past the bound of one part.
inline constexpr std::string_view kEintragZuGross =
    "Ein Eintrag der Synchronisation ist größer als 16 MiB — es wurde nichts übernommen.";

// ---- Limits of the protocol ----

inline constexpr std::string_view kLanSyncKind = "velko-tools-lan-sync";
inline constexpr std::chrono::seconds kPairingLifetime{600};
// The fifth wrong code ends the pairing.
inline constexpr std::uint32_t kMaxWrongCodes = 5;

// ---- The pairing code ----

// The Latin capitals without I, L and O, and the digits 2 to 9: nothing a
// user could read two ways.
inline constexpr std::string_view kPairingAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t kPairingCodeLength = 10;

// Appends symbols drawn from the bytes of one version-4 UUID until the code
// is complete: bytes 6 and 8 (version and variant bits) and bytes of 248 or
// more are skipped, every other byte gives the symbol at byte mod 31, so each
// symbol is equally likely (248 = 8 × 31).
void append_pairing_symbols(std::string& code, const std::array<std::uint8_t, 16>& uuid);

// A fresh random code in normal form: 10 symbols of the alphabet.
std::string generate_pairing_code();

// "ABCDE-FGHJK" for a 10-byte code; any other text unchanged.
std::string format_pairing_code(std::string_view code);

// The ASCII letters (upper-cased) and digits of `text`; everything else
// (spaces, hyphens, punctuation, non-ASCII) dropped.
std::string normalize_pairing_code(std::string_view text);

// True when both codes have the same length and the same bytes. Equal-length
// codes are compared over every byte in constant time, so the answer's timing
// tells nothing about how much of a guess was right.
bool pairing_code_matches(std::string_view presented, std::string_view expected);

// ---- The QR code ----

// {"address":…,"kind":"velko-tools-lan-sync","token":…,"v":1}, compact, keys
// sorted; `code` in normal form.
std::string lan_qr_payload(std::string_view address, std::string_view code);

// `text` as a QR code (error correction M, the smallest version that holds
// it) in an SVG document: black modules on white, a quiet zone of 4 modules,
// square modules of the smallest whole pixel size that makes the image at
// least 220 px wide. Error: the encoder's message.
Result<std::string> render_qr_svg(std::string_view text);

// ---- The client's address check ----

struct LanAddress {
  std::array<std::uint8_t, 4> octets{};
  std::uint16_t port = 0;
  // "192.168.1.20:49152", rebuilt from the numbers.
  std::string text() const;
  // "192.168.1.20"
  std::string host() const;
};

// Trims surrounding white space, then accepts only an IPv4 address of four
// decimal octets (0 to 255, no leading zeros, which some parsers read as
// octal) and a port from 1 to 65535, separated by one colon. Anything else
// fails with `kAdresseFormat`. The phone only ever talks to the address it
// has parsed here, so no scanned text can point the upload at a host name,
// a path or another scheme.
Result<LanAddress> parse_lan_address(std::string_view text);

// ---- Routes ----

enum class LanRoute { info, sync, unknown };

// The method and the whole request target (query included) must match
// exactly: GET /info, POST /sync.
LanRoute match_lan_route(std::string_view method, std::string_view target);

// ---- Records on the wire ----

// The answer of GET /info.
struct PeerInfo {
  std::string device_id;
  std::optional<std::string> betrieb_name;  // none: no row for the active farm
  std::int64_t schlag_count = 0;
  // What the desktop holds, per device id: the phone sends only its entries
  // beyond its own id's clock here. None: a desktop that does not say, and
  // the phone sends all of its own.
  std::optional<std::vector<DeviceClock>> holds;
  // The most bytes the desktop's answer to the sync may have (a generous
  // multiple of its database's size): the phone reads no more. The answer
  // is decoded as it comes but merged whole once its MAC is checked, so
  // this bounds what a host in the middle can make the phone hold before
  // that check. None: the desktop does not say.
  std::optional<std::uint64_t> answer_limit;
};

void write_record(JsonStream& w, const PeerInfo& info);
std::string write_peer_info(const PeerInfo& info);
// Strict, like the sync records; a missing `betriebName` reads as null.
Result<PeerInfo> read_peer_info(std::string_view bytes);

// The body of POST /sync: what the phone holds, per device id, so that the
// desktop answers only with its entries beyond that; the digest of the
// desktop's master data the phone last took over, so that an unchanged
// snapshot stays at home; and the phone's own entries the desktop lacks.
struct SyncRequest {
  std::vector<DeviceClock> holds;
  std::optional<std::string> stammdaten_digest;
  SyncBundle bundle;
};

std::string write_sync_request(const SyncRequest& request);
// The same text written into `w` without the bundle held: `write_bundle`
// writes the bundle's value where it stands, and its failure ends the
// writing.
Status write_sync_request(JsonWriter& w, const std::vector<DeviceClock>& holds,
                          const std::optional<std::string>& stammdaten_digest,
                          const std::function<Status(JsonWriter&)>& write_bundle);
Result<SyncRequest> read_sync_request(std::string_view bytes);
// Read as the body's bytes come (`read_wire_stream`).
Result<SyncRequest> read_sync_request(JsonSource source, bool* too_long);

// The same request as the desktop holds it for its merge: the bundle's
// entries as views into texts packed back to back (a string each would
// cost a good part of their bytes again), its snapshot, which the desktop
// ignores, only checked.
struct PackedSyncRequest {
  std::vector<DeviceClock> holds;
  std::optional<std::string> stammdaten_digest;
  SyncBundleView bundle;  // into `texts`
  PackedTexts texts;
};

// Read as the body's bytes come; refuses exactly what `read_sync_request`
// refuses.
Result<PackedSyncRequest> read_packed_sync_request(JsonSource source, bool* too_long);

// The answer of POST /sync: the desktop's report of its merge and its
// entries the phone lacks, with its master data unless the phone holds
// them already.
struct SyncResponse {
  MergeReport report;
  SyncBundle bundle;
  // The harvest years the desktop has closed for the farm it has active,
  // which the phone then holds closed too. None: a desktop that does not
  // say (an earlier version); the member is then left out.
  std::optional<std::vector<std::int32_t>> geschlossene_erntejahre;
  // The digest of the desktop's master data (snapshot, active farm, closed
  // years) as they stand, whether the snapshot travelled or not.
  std::optional<std::string> stammdaten_digest;
  // The oldest clock value among the phone's entries the desktop did not
  // store this time (a closed year, another farm, a clock far ahead): the
  // phone sends its entries from there on again next time, so that they
  // arrive once the desktop takes them. None: it stored all it was sent.
  std::optional<std::string> waiting_from;
  // Where the desktop writes its answer: the master data as each row's
  // compact text, list by list in record order, in place of
  // `bundle.stammdaten` (a row's text is a fraction of its tree). Never
  // read back; the phone reads them, as texts again, into
  // `bundle.stammdaten->row_texts`.
  std::optional<std::array<std::vector<std::string>, 7>> stammdaten_rows;
};

std::string write_sync_response(const SyncResponse& response);
// The same text handed on piece by piece as it is written, never whole.
void write_sync_response(const SyncResponse& response, const std::function<void(std::string_view)>& emit);
Result<SyncResponse> read_sync_response(std::string_view bytes);
Result<SyncResponse> read_sync_response(JsonSource source, bool* too_long);
// The same, with the bundle's snapshot handed on as it is read, when it
// comes after the bundle's head and entries: `at_snapshot` gets the bundle
// read so far and must read its rows (`Stammdaten::read_rows`); the
// response's `bundle.stammdaten` then holds no rows. `handed_on` says
// whether it was called.
Result<SyncResponse> read_sync_response(JsonSource source, bool* too_long,
                                        const std::function<Status(SyncBundle&)>& at_snapshot, bool& handed_on);

// {"error":"<message>"}
std::string error_body_json(std::string_view message);
// The `error` text of such a body; none when the body is not one.
std::optional<std::string> read_error_body(std::string_view bytes);

// What the client reports for an answer with an error status: the server's
// own text when the body is an error record, else "Sync fehlgeschlagen (HTTP
// {status}).".
std::string lan_failure_text(long status, std::string_view body);

// ---- The pairing, shared by the commands and the server thread ----

// The one successful sync of a pairing.
struct LanSyncOutcome {
  MergeReport report;
  std::string peer_device_id;
  std::string synced_at;  // RFC 3339, offset +00:00
};

void write_record(JsonStream& w, const LanSyncOutcome& outcome);

// Created by the server's start and shared by reference count between the
// stored pairing and the server thread.
class LanServerControl {
 public:
  std::atomic<bool> stop{false};      // set by the commands: end at the next turn
  std::atomic<bool> finished{false};  // set by the server thread when it has ended
  std::atomic<std::uint32_t> failures{0};

  // A copy of the recorded outcome; an error when its lock was left broken
  // by a fault.
  Result<std::optional<LanSyncOutcome>> outcome() const;
  // Records the outcome; an error when the lock is broken (nothing recorded).
  Status record_outcome(LanSyncOutcome outcome);

 private:
  mutable std::mutex mutex_;
  std::optional<LanSyncOutcome> outcome_;  // guarded by mutex_
  mutable bool poisoned_ = false;          // guarded by mutex_
};

// The stored pairing: from a successful start until the next start or stop.
// It outlives its server, so that the status can show how the pairing ended.
struct LanPairingSession {
  std::string token;    // normal form
  std::string address;  // "192.168.1.20:49152"
  std::string qr_svg;
  std::chrono::sys_time<std::chrono::nanoseconds> expires_at;
  std::shared_ptr<LanServerControl> control;
};

// The pairing status record: `active` (the server has not finished),
// `address`, `token` in display form, `qrSvg`, `expiresAt`, `failures`,
// `outcome` (null before a sync or when the outcome lock is broken).
struct PairingStatus {
  bool active = false;
  std::optional<std::string> address;
  std::optional<std::string> token;
  std::optional<std::string> qr_svg;
  std::optional<std::string> expires_at;  // RFC 3339
  std::uint32_t failures = 0;
  std::optional<LanSyncOutcome> outcome;
};

void write_record(JsonStream& w, const PairingStatus& status);
PairingStatus build_pairing_status(const LanPairingSession& session);
// The same record without a stored pairing: inactive, nulls, 0 failures.
PairingStatus pairing_status_without_session();

// The held pairing-state lock. A fault (an exception) unwinding past it marks
// the state poisoned; every later lock then fails.
class PairingGuard {
 public:
  PairingGuard(PairingGuard&& other) noexcept = default;
  ~PairingGuard();
  std::shared_ptr<LanPairingSession>& session() { return state_->session; }
  std::vector<std::shared_ptr<LanServerControl>>& servers() { return state_->servers; }

 private:
  friend Result<PairingGuard> lock_pairing_state(LanPairingState& state);
  PairingGuard(LanPairingState& state, std::unique_lock<std::mutex> lock)
      : state_(&state), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

  LanPairingState* state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

// Error: "pairing state poisoned".
Result<PairingGuard> lock_pairing_state(LanPairingState& state);

}  // namespace tessavon::sync
