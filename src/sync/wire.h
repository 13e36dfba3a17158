// The records two installations exchange: the sync bundle (identity, schema
// version, the whole operation log and a snapshot of the master data) and
// the merge report that says what a merge did with one.
//
// Writing: every record is an object whose members come in the fixed order
// of its struct below; database rows keep their keys in byte order. Files
// use the pretty layout (two-space indent), the network the compact one.
//
// Reading is strict, because a bundle is outside input:
// - a record is an object (members in any order) or an array of its values
//   in member order;
// - object keys match exactly; an unknown key is skipped with its value,
//   however deep that value nests; a member given twice, or a required one
//   missing, refuses the record;
// - strings must be strings, integers integers in range (29.0 is no
//   integer), a payload a string or null, never an embedded object;
// - the document nests at most 127 levels (skipped values aside) and
//   nothing but whitespace may follow it; a byte-order mark is refused.
// The error text says what was wrong and where; callers replace it with
// their own German message and may log it. A failed read yields nothing.
//
// Whether the format id, the schema version, an `op`, a clock text or a
// payload's content are acceptable is the merge's business, not the
// reader's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_reader.h"
#include "core/json_stream.h"
#include "core/result.h"

namespace tessavon::sync {

// The format id of every bundle this program writes.
inline constexpr std::string_view kSyncFormat = "velko-tools-oplog";

// One row of the operation log as it travels.
struct OplogEntry {
  std::string op_id;
  std::string entity_type;
  std::string entity_id;
  std::string op;                      // "UPSERT" or "DELETE" when it comes from a well-behaved sender
  std::optional<std::string> payload;  // the row's compact JSON text
  std::string device_id;
  std::string hlc;
  std::string created_at;
};

class RowStream;
class RowImage;
class PackedNames;

// Every row of the seven tables, each list in ascending id order.
struct Stammdaten {
  std::vector<SortedJson> betrieb;
  std::vector<SortedJson> schlag;
  std::vector<SortedJson> flaeche;
  std::vector<SortedJson> schlag_jahr;
  std::vector<SortedJson> duengebedarf;
  std::vector<SortedJson> bodenprobe;
  std::vector<SortedJson> massnahme;
  // Or each row as its compact text, list by list in record order
  // (0 `betrieb` … 6 `massnahme`), after the trees of its list: how a phone
  // holds the desktop's answer until it takes it over, since a row's text
  // is a fraction of its tree and the takeover needs one row at a time.
  std::array<std::vector<std::string>, 7> row_texts;

  // Or the rows still to come: a snapshot taken over while its document is
  // read. Called once, it reads the snapshot and hands each row and each
  // list's end to the stream it is given, in the order they stand.
  std::function<Status(RowStream&)> read_rows;
};

// Where the rows of a snapshot go as they are read (`Stammdaten::read_rows`).
// `list`: 0 `betrieb` … 6 `massnahme`, in record order.
// A stream may take the rows of a list as row images read straight from
// the document (no tree between): `image_names` then gives the table their
// names are kept in, and each row comes to `image_row`.
class RowStream {
 public:
  virtual ~RowStream() = default;
  virtual Status row(std::size_t list, const SortedJson& row) = 0;
  virtual Status end_of_list(std::size_t list) = 0;
  // The names of the images the next row of `list` is read into, or none
  // to have it as a tree (`row`).
  virtual PackedNames* image_names(std::size_t list);
  virtual Status image_row(std::size_t list, RowImage row);
};

// The newest entry an installation holds of one device: every entry of
// that device up to this clock value has reached it (entries of one device
// travel in clock order).
struct DeviceClock {
  std::string device_id;
  std::string hlc;
  bool operator==(const DeviceClock&) const = default;
};

struct SyncBundle {
  std::string format;
  std::int32_t schema_version = 0;
  std::string device_id;
  std::string exported_at;
  std::vector<OplogEntry> entries;
  std::optional<Stammdaten> stammdaten;  // none: written without the member
};

struct MergeReport {
  std::uint64_t imported_ops = 0;
  std::uint64_t known_ops = 0;
  std::uint64_t applied_upserts = 0;
  std::uint64_t applied_deletes = 0;
  std::uint64_t remapped_ids = 0;
  std::uint64_t stammdaten_upserts = 0;
  std::uint64_t stammdaten_deletes = 0;
  std::uint64_t baseline_rows = 0;
  std::vector<std::string> warnings;

  // While a merge runs, not written: rows refused for the same reason,
  // gathered per entity type and reason so that they make one warning, at
  // the place of the first of them (sync/sync_checks.h).
  struct RefusalGroup {
    std::string type;
    std::string reason;
    std::uint64_t count = 0;
    std::vector<std::string> ids;  // the first few
    std::size_t at = 0;            // its place in `warnings`
  };
  std::vector<RefusalGroup> refusal_groups;
};

enum class JsonLayout { compact, pretty };

std::string write_sync_bundle(const SyncBundle& bundle, JsonLayout layout);
// Into a document being written (a record that carries a bundle).
void write_sync_bundle(JsonWriter& out, const SyncBundle& bundle);
// The same, with `after_part` called after each entry and each row, where
// the caller may hand on what was written so far.
void write_sync_bundle(JsonWriter& out, const SyncBundle& bundle, const std::function<void()>& after_part);

// The same bundle written part by part, for one whose entries and rows come
// from the database while it is written (the sync file), so that it is
// never held whole beside its text: `SyncBundleWriter(out, head)` writes
// the head's four leading members (its entries and snapshot are ignored)
// and opens `entries`; then `entry` per entry; then, for a bundle with a
// snapshot, `begin_stammdaten`, and per list in record order `begin_rows`,
// `row` per row and `end_rows`, then `end_stammdaten`; `finish` closes the
// bundle. The bytes are those of `write_sync_bundle` of the whole record.
class SyncBundleWriter {
 public:
  SyncBundleWriter(JsonWriter& out, const SyncBundle& head);
  void entry(const OplogEntry& e);
  void begin_stammdaten();
  // `list`: 0 `betrieb` … 6 `massnahme`, in record order.
  void begin_rows(std::size_t list);
  void row(const SortedJson& row) { out_.value(row); }
  // A row kept as the text `row` would write for it.
  void row_text(std::string_view text) { out_.raw(text); }
  void end_rows() { out_.end_array(); }
  void end_stammdaten() { out_.end_object(); }
  void finish();

 private:
  JsonWriter& out_;
  bool entries_open_ = true;
};

// A bundle as a merge reads it: every text a view, either into the record
// above or into a document that outlives this one (`read_sync_bundle_view`).
struct OplogEntryView {
  std::string_view op_id;
  std::string_view entity_type;
  std::string_view entity_id;
  std::string_view op;
  // As it stands in the document: decoded on use (`payload_text`), since
  // it is most of a bundle's bytes and is needed once.
  std::optional<JsonReader::WrittenString> payload;
  std::string_view device_id;
  std::string_view hlc;
  std::string_view created_at;

  // The payload's text: a view of it, decoded into `scratch` when it was
  // written with an escape.
  std::optional<std::string_view> payload_text(std::string& scratch) const;
};

struct SyncBundleView {
  std::string_view format;
  std::int32_t schema_version = 0;
  std::string_view device_id;
  std::string_view exported_at;
  std::vector<OplogEntryView> entries;
  bool has_stammdaten = false;
  // The snapshot's rows, only for a view of a bundle held whole.
  const Stammdaten* stammdaten = nullptr;
  // The few texts other than payloads that were written with an escape,
  // decoded (each at an address of its own, which moving the view keeps).
  std::vector<std::unique_ptr<std::string>> decoded;
};

// Views of a bundle held whole; it must outlive them.
SyncBundleView view_of(const SyncBundle& bundle);

// Reading a bundle for a merge that ignores its snapshot (the sync file's
// import): the snapshot's rows are checked as strictly as ever, one at a
// time, but not kept; whether the bundle has a snapshot is kept. The
// entries are views into `bytes`, which must outlive the result: the
// document and its entries are never held twice.
Result<SyncBundleView> read_sync_bundle_view(std::string_view bytes);

// The same reading for a bundle read as a stream (the document is never
// held whole, so the entries hold their own texts): the entries kept, the
// snapshot checked row by row and only its presence kept.
Result<SyncBundle> read_sync_bundle_entries(JsonReader& in, bool& has_stammdaten);

// Texts kept back to back in large blocks, each at an address of its own
// for as long as the store lives: how the entries of a bundle read as a
// stream are held for a merge as views, without a string of their own each.
class PackedTexts {
 public:
  std::string_view keep(std::string_view text);

 private:
  static constexpr std::size_t kBlockBytes = 256 << 10;
  static constexpr std::size_t kShortBytes = 64;
  std::string_view copy(std::string_view text);
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* filling_ = nullptr;         // the block short texts go into
  std::size_t used_ = kBlockBytes;  // of it
  // The short texts kept last, each kept once while it is among them.
  std::array<std::string_view, 8> recent_{};
  std::size_t next_recent_ = 0;
};

// Reading a bundle read as a stream for a merge that ignores its snapshot
// (the desktop's merge of a phone's bundle): the entries as views into
// `texts`, each payload decoded, the snapshot checked row by row and only
// its presence kept. Refuses exactly what `read_sync_bundle` refuses.
Result<SyncBundleView> read_sync_bundle_packed(JsonReader& in, PackedTexts& texts);

// The report as a result value (members in record order).
void write_record(JsonStream& w, const MergeReport& report);
// Compact.
std::string write_merge_report(const MergeReport& report);

// A whole document: the record, then only whitespace.
Result<SyncBundle> read_sync_bundle(std::string_view bytes);
Result<MergeReport> read_merge_report(std::string_view bytes);

// One record from a document being read (a record that carries these).
Result<SyncBundle> read_sync_bundle(JsonReader& in);
// The same with the snapshot's rows kept as their compact texts
// (`Stammdaten::row_texts`), each read as strictly as a tree.
Result<SyncBundle> read_sync_bundle_row_texts(JsonReader& in);
// The same, but a snapshot that comes after the bundle's head and entries
// (as this program writes it) is handed on as it is read: `at_snapshot` is
// called with the bundle read so far, whose `stammdaten->read_rows` reads
// the rows into a stream, and must call it; `handed_on` says whether it
// was called. A snapshot before any of those members is kept as texts.
Result<SyncBundle> read_sync_bundle_streaming(JsonReader& in, const std::function<Status(SyncBundle&)>& at_snapshot,
                                              bool& handed_on);
Result<MergeReport> read_merge_report(JsonReader& in);

// ---- The reading rules, for the other records of the sync protocol ----

struct WireMember {
  std::string_view name;
  bool required = true;  // in the object form
};

// Reads a record in its object or array form. `read_member(i)` reads the
// value of member i (and is called at most once per member). In the array
// form the first `min_array_length` values must be present; members after
// them may be left off the end. Members not given keep what the caller set.
Status read_wire_record(JsonReader& in, std::string_view record, std::span<const WireMember> members,
                        std::size_t min_array_length, const std::function<Status(std::size_t)>& read_member);

Result<std::string> read_wire_text(JsonReader& in);
// A string or null.
Result<std::optional<std::string>> read_wire_optional_text(JsonReader& in);
Result<std::int32_t> read_wire_i32(JsonReader& in);
Result<std::int64_t> read_wire_i64(JsonReader& in);
Result<std::uint64_t> read_wire_u64(JsonReader& in);
Result<std::vector<std::string>> read_wire_text_list(JsonReader& in);
Result<std::vector<std::int32_t>> read_wire_i32_list(JsonReader& in);

// Stores a member's value that was read, or passes its error on: the step
// of every `read_member`.
template <class T>
Status assign(Result<T>&& value, T& target) {
  if (!value) return fail(std::move(value.error()));
  target = std::move(*value);
  return {};
}

// The most bytes one entry, one snapshot row or one member of a record's
// head may take: a streamed document is held one such part at a time, and
// a longer part refuses it (the reader's `too_long()`).
inline constexpr std::size_t kWirePartLimit = std::size_t{16} << 20;

// The document `source` gives, read as its bytes come by `read`, each part
// within `kWirePartLimit`; nothing may follow it. `too_long`, when given,
// tells whether a part was too long.
template <class T, class Read>
Result<T> read_wire_stream(JsonSource source, const Read& read, bool* too_long = nullptr) {
  JsonReader in(std::move(source), JsonReadOptions{.stream_step_limit = kWirePartLimit});
  auto record = read(in);
  if (record) {
    if (auto end = in.finish(); !end) record = fail(std::move(end.error()));
  }
  if (too_long) *too_long = in.too_long();
  return record;
}

// `bytes` as one document read by `read`: no byte-order mark, nothing after.
template <class T>
Result<T> read_wire_document(std::string_view bytes, Result<T> (*read)(JsonReader&)) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark before the document");
  JsonReader in(bytes);
  auto record = read(in);
  if (!record) return record;
  if (auto end = in.finish(); !end) return fail(std::move(end.error()));
  return record;
}

}  // namespace tessavon::sync
