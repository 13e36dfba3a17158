#include "sync/sync_merge.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "database/master_changes.h"
#include "database/open.h"
#include "database/oplog.h"
#include "recordbook/erntejahr.h"
#include "sync/payload.h"
#include "sync/row_image.h"
#include "sync/sync_apply.h"
#include "sync/sync_checks.h"
#include "sync/sync_devices.h"
#include "sync/sync_identity.h"
#include "sync/sync_rows.h"
#include "sync/sync_scope.h"
#include "sync/sync_stammdaten.h"

namespace tessavon::sync {

namespace {

constexpr std::string_view kMasterDataIgnored =
    "Stammdaten-Abschnitt ignoriert — nur Mobilgeräte übernehmen Stammdaten vom Desktop.";

// The order in which record-book entities are applied: a year row before
// the rows that hang on it.
constexpr std::array<db::OplogEntity, 4> kApplyOrder{db::OplogEntity::schlag_jahr, db::OplogEntity::bodenprobe,
                                                     db::OplogEntity::duengebedarf, db::OplogEntity::massnahme};

struct StoredEntries {
  std::vector<const OplogEntryView*> considered;  // new and known; not the dropped or skipped ones
  std::vector<const OplogEntryView*> fresh;       // stored by this merge
  FreshImages images;                             // the row images of the fresh upserts, for their row writes
  std::optional<db::Hlc> newest;                  // the greatest clock among the fresh ones
  std::uint64_t dropped = 0;                      // under this installation's id, refused
  std::uint64_t recovered = 0;                    // under this installation's id, made after the backup it restored
  std::uint64_t other_devices = 0;
  // Upserts whose row image is no JSON object (or names a key twice):
  // "{type}/{local id}", in the order they appear.
  std::vector<std::string> invalid_payloads;
  // Per sending device, in the order they first appear: the greatest clock
  // of its entries that lie too far ahead to be taken.
  std::vector<std::pair<std::string_view, db::Hlc>> ahead;
  // Entries outside what the merge may change, not stored: per closed
  // year their number, and the entities on fields of another farm.
  std::map<std::int32_t, std::uint64_t> closed_years;
  std::vector<std::string> other_farm;  // "{type}/{local id}", in the order they first appear
};

void note_ahead(StoredEntries& out, std::string_view device, const db::Hlc& hlc) {
  for (auto& [known, greatest] : out.ahead) {
    if (known != device) continue;
    if (db::hlc_less(greatest, hlc)) greatest = hlc;
    return;
  }
  out.ahead.emplace_back(device, hlc);
}

// The place a year row's or soil sample's image names: its field, and a
// year row's year within the 32 bits of the local save's; none without.
std::optional<RowPlace> place_in_image(const PackedImage& image, bool with_year) {
  const auto schlag = image.text("schlag_id");
  if (!schlag) return std::nullopt;
  if (!with_year) return RowPlace{std::string(*schlag), std::nullopt};
  const auto jahr = image.integer("jahr");
  if (!jahr || *jahr < INT32_MIN || *jahr > INT32_MAX) return std::nullopt;
  return RowPlace{std::string(*schlag), static_cast<std::int32_t>(*jahr)};
}

// The payload text of the entry last asked for, decoded once however often
// it is asked for (its place is judged before it is stored).
class PayloadText {
 public:
  std::optional<std::string_view> of(const OplogEntryView& e) {
    if (!e.payload) return std::nullopt;
    if (!e.payload->escaped) return e.payload->written;
    if (&e != decoded_) {
      scratch_.clear();
      JsonReader::append_string_text(*e.payload, scratch_);
      decoded_ = &e;
    }
    return std::string_view(scratch_);
  }

 private:
  const OplogEntryView* decoded_ = nullptr;
  std::string scratch_;
};

// Where a new entry's row belongs: the row held here under its local id,
// else the place its row image names. None: it cannot be placed (the
// merge then skips it for its missing parent or its unusable payload).
// The image is the one reading of the entry's payload that the store also
// judged the payload by and the row write takes (none for a deletion).
Result<std::optional<RowPlace>> entry_place(db::Connection& conn, MergeScope& scope, const SyncIds& ids,
                                            db::OplogEntity entity, const OplogEntryView& e, const PackedImage* image) {
  const std::string local_id = ids.resolve(e.entity_id);
  auto held = scope.held_place(conn, entity, local_id);
  if (!held || *held || e.op != "UPSERT" || !image) return held;
  switch (entity) {
    case db::OplogEntity::schlag_jahr: return place_in_image(*image, true);
    case db::OplogEntity::bodenprobe: return place_in_image(*image, false);
    case db::OplogEntity::massnahme:
    case db::OplogEntity::duengebedarf: {
      const auto year_row = image->text("schlag_jahr_id");
      if (!year_row) return std::optional<RowPlace>{};
      return scope.year_row_place(conn, ids.resolve(*year_row));
    }
  }
  return std::optional<RowPlace>{};
}

// Row images read before the store reaches their entries (none: the
// payload is no JSON object, or names a key twice), which the store takes
// instead of reading them again.
using EarlyImages = std::unordered_map<const OplogEntryView*, std::optional<PackedImage>>;

// The year rows a bundle brings, so that the rows on a year row that is
// new here find their place too.
EarlyImages note_arriving_year_rows(MergeScope& scope, const SyncBundleView& bundle, std::string_view own_device,
                                    PackedNames& names) {
  EarlyImages read;
  std::string scratch;
  for (const auto& e : bundle.entries) {
    if (e.entity_type != "schlag_jahr" || e.op != "UPSERT" || !e.payload || e.device_id == own_device) continue;
    const auto text = e.payload_text(scratch);
    if (!text) continue;
    auto& image = read[&e] = PackedImage::parse(*text, names);
    if (!image) continue;
    if (auto place = place_in_image(*image, true)) scope.note_arriving_year_row(std::string(e.entity_id), *place);
  }
  return read;
}

// Who may speak for which entries, and how far ahead a clock may lie.
struct StoreRules {
  std::string_view own_device;
  std::string_view sender;
  // The sender's answer may carry the entries of every device it holds
  // (the desktop answering a phone); otherwise a device speaks only for
  // itself, and entries of a third device are not taken from it.
  bool relayed = false;
  // After a restore: this installation's own entries with clocks after the
  // restored log's newest own one and before the restore are records it
  // made after the backup, which a peer may bring back.
  std::optional<db::Hlc> restored_after;
  std::optional<db::Hlc> restored_before;
  // What a received clock is measured against (`clock_reference_millis`).
  std::int64_t reference_millis = 0;

  bool made_after_backup(const db::Hlc& hlc) const {
    return restored_before && db::hlc_less(hlc, *restored_before) &&
           (!restored_after || db::hlc_less(*restored_after, hlc));
  }
};

// The rules of this installation for a bundle from `sender`.
Result<StoreRules> load_store_rules(db::Connection& conn, std::string_view own, std::string_view sender, bool relayed) {
  StoreRules rules{.own_device = own, .sender = sender, .relayed = relayed};
  auto reference = db::clock_reference_millis(conn, now_unix_millis());
  if (!reference) return fail(std::move(reference.error()));
  rules.reference_millis = *reference;
  for (const auto& [key, into] : {std::pair{db::kRestoredLogNewestKey, &rules.restored_after},
                                  std::pair{db::kRestoredAtKey, &rules.restored_before}}) {
    auto stored = db::get_sync_meta(conn, key);
    if (!stored) return fail(std::move(stored.error()));
    if (!*stored) continue;
    if (auto hlc = db::parse_received_hlc(**stored)) *into = *hlc;
  }
  return rules;
}

// Stores the entries this installation lacks, with one statement an entry
// where it can. A bundle holds the sender's whole log in clock order, so
// its known entries come in a run and its new ones after them: an entry
// after a known one is looked up first (known: nothing more to do), an
// entry after a new one is inserted straight away, the insert telling a
// known one by storing nothing. An entry that would not be stored as it
// stands (this installation's own device id, a clock refused or too far
// ahead, an `op` the log refuses), or whose values the engine refuses, is
// always looked up, since a known entry counts as known whatever it holds.
// Both statements are prepared once for the whole bundle.
class EntryStore {
 public:
  static Result<EntryStore> prepare(db::Connection& conn, const StoreRules& rules, MergeScope& scope,
                                    const SyncIds& ids, MergeReport& report, EarlyImages& early, PackedNames& names) {
    auto count = conn.prepare_cached("SELECT COUNT(*) FROM oplog WHERE op_id = ?1");
    if (!count) return fail(std::move(count.error()));
    auto insert = conn.prepare_cached(
        "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(op_id) DO NOTHING");
    if (!insert) return fail(std::move(insert.error()));
    return EntryStore(conn, rules, scope, ids, report, early, names, std::move(*count), std::move(*insert));
  }

  Result<StoredEntries> store(const SyncBundleView& bundle) {
    out_.considered.reserve(bundle.entries.size());
    out_.images.reserve(bundle.entries.size());
    bool after_known = false;
    for (const auto& view : bundle.entries) {
      Entry e{view};
      if (after_known) {
        auto found = known(e);
        if (!found) return fail(std::move(found.error()));
        if (*found) {
          take_known(e);
          continue;
        }
      }
      auto outcome = store_one(e);
      if (!outcome) return fail(std::move(outcome.error()));
      after_known = *outcome == Outcome::known;
    }
    return std::move(out_);
  }

 private:
  // One entry of the bundle, and whether the log holds it once looked up.
  struct Entry {
    const OplogEntryView& view;
    std::optional<bool> known;
  };
  enum class Outcome { stored, known, left_out };
  // Where a new entry lies outside the rows the merge may change: its
  // verdict and place.
  struct Outside {
    MergeScope::Verdict verdict;
    RowPlace place;
  };

  EntryStore(db::Connection& conn, const StoreRules& rules, MergeScope& scope, const SyncIds& ids, MergeReport& report,
             EarlyImages& early, PackedNames& names, db::CachedStatement count, db::CachedStatement insert)
      : conn_(conn),
        rules_(rules),
        scope_(scope),
        ids_(ids),
        report_(report),
        early_(early),
        names_(names),
        count_(std::move(count)),
        insert_(std::move(insert)) {}

  Result<bool> known(Entry& e) {
    if (e.known) return *e.known;
    count_->reset();
    if (auto b = count_->bind({e.view.op_id}); !b) return fail(std::move(b.error()));
    auto has = count_->step();
    if (!has) return fail(std::move(has.error()));
    auto n = count_->row().get<std::int64_t>(0);
    if (!n) return fail(std::move(n.error()));
    e.known = *n > 0;
    return *e.known;
  }

  void take_known(const Entry& e) {
    ++report_.known_ops;
    out_.considered.push_back(&e.view);
  }

  // Why a new entry would not be stored as it stands, in the order the
  // reasons are judged.
  enum class Refusal { none, other_device, own_device, clock, ahead, payload, op };

  Refusal refusal_of(const OplogEntryView& v, const Result<db::Hlc>& hlc, bool payload_ok) const {
    const bool own = v.device_id == rules_.own_device;
    if (!own && !rules_.relayed && v.device_id != rules_.sender) return Refusal::other_device;
    if (own && !(hlc && rules_.made_after_backup(*hlc))) return Refusal::own_device;
    if (!hlc) return Refusal::clock;
    if (db::hlc_too_far_ahead(*hlc, rules_.reference_millis)) return Refusal::ahead;
    if (!payload_ok) return Refusal::payload;
    if (v.op != "UPSERT" && v.op != "DELETE") return Refusal::op;
    return Refusal::none;
  }

  // The entry's row image, read once for the whole merge.
  std::optional<PackedImage> image_of(const OplogEntryView& v) {
    if (const auto it = early_.find(&v); it != early_.end()) return std::move(it->second);
    const auto text = payload_.of(v);
    if (!text) return std::nullopt;
    return PackedImage::parse(*text, names_);
  }

  // The entry, after a new one or one that turned out not to be known. Its
  // payload is parsed once, here: the judgement of its place reads the
  // same image that decides whether it is stored at all, and the row write
  // takes it over once it is stored.
  Result<Outcome> store_one(Entry& e) {
    auto hlc = db::parse_received_hlc(e.view.hlc);
    std::optional<PackedImage> image;
    bool payload_ok = true;
    if (e.view.op == "UPSERT" && e.view.payload) {
      image = image_of(e.view);
      payload_ok = image.has_value();
    }
    const Refusal refusal = refusal_of(e.view, hlc, payload_ok);
    std::optional<Outside> outside;
    if (refusal == Refusal::none) {
      auto o = outside_scope(e.view, image ? &*image : nullptr);
      if (!o) return fail(std::move(o.error()));
      outside = std::move(*o);
    }
    if (refusal != Refusal::none || outside) {
      auto settled = settle_unstorable(e, hlc, refusal, outside);
      if (!settled) return fail(std::move(settled.error()));
      if (*settled) return **settled;
    }
    auto stored = insert(e, *hlc);
    if (stored && *stored == Outcome::stored && image) out_.images.add(e.view.op_id, std::move(*image));
    return stored;
  }

  // An entry that is not stored as it stands: known, left out with its
  // reason counted, or the whole bundle refused. None: an `op` the log
  // refuses, left for the insert to fail on.
  Result<std::optional<Outcome>> settle_unstorable(Entry& e, Result<db::Hlc>& hlc, Refusal refusal,
                                                   const std::optional<Outside>& outside) {
    auto found = known(e);
    if (!found) return fail(std::move(found.error()));
    if (*found) {
      take_known(e);
      return Outcome::known;
    }
    // A row of a closed year or of another farm: not stored, so that a
    // later sync takes it once it may.
    if (outside) {
      note_outside(e.view, *outside);
      return Outcome::left_out;
    }
    switch (refusal) {
      // Only a device itself speaks for its entries: one relayed by another
      // could say anything in its name.
      case Refusal::other_device: ++out_.other_devices; return Outcome::left_out;
      // Only this installation writes under its id, so such an entry is
      // forged, unless it is one of its own records from after the backup
      // it restored.
      case Refusal::own_device: ++out_.dropped; return Outcome::left_out;
      // A clock text that does not parse would sort anywhere and poison the
      // order of every later merge; the whole bundle is refused instead.
      case Refusal::clock: return fail(std::move(hlc.error()));
      // One far in the future would win every later conflict: it is left
      // out until this side's clock comes near it.
      case Refusal::ahead: note_ahead(out_, e.view.device_id, *hlc); return Outcome::left_out;
      // A row image that is no object, or names a key twice, could be read
      // two ways; it is not passed on either.
      case Refusal::payload:
        out_.invalid_payloads.push_back(std::string(e.view.entity_type) + "/" + ids_.resolve(e.view.entity_id));
        return Outcome::left_out;
      case Refusal::op:
      case Refusal::none: break;
    }
    return std::optional<Outcome>{};
  }

  // Inserts the entry; the insert stores nothing for a known one.
  Result<Outcome> insert(Entry& e, const db::Hlc& hlc) {
    const OplogEntryView& v = e.view;
    // Stored in the fixed-width form only, since entries are compared as
    // text.
    const std::string canonical = db::format_hlc(hlc);
    insert_->reset();
    // The values are borrowed, not copied: they live until the statement
    // is reset below, before this returns.
    if (auto b = insert_->bind_borrowed(
            {v.op_id, v.entity_type, v.entity_id, v.op, payload_.of(v), v.device_id, canonical, v.created_at});
        !b) {
      insert_->reset();
      auto found = known(e);
      if (!found) return fail(std::move(found.error()));
      if (!*found) return fail(std::move(b.error()));
      take_known(e);
      return Outcome::known;
    }
    auto done = insert_->step();
    const bool stored = done && sqlite3_changes(conn_.handle()) != 0;
    insert_->reset();
    if (!done) return fail(std::move(done.error()));
    if (!stored) {
      take_known(e);
      return Outcome::known;
    }
    ++report_.imported_ops;
    if (v.device_id == rules_.own_device) ++out_.recovered;
    out_.considered.push_back(&v);
    out_.fresh.push_back(&v);
    if (!out_.newest || db::hlc_less(*out_.newest, hlc)) out_.newest = hlc;
    return Outcome::stored;
  }

  // Where a new entry lies outside the rows the merge may change; none
  // when it is within.
  Result<std::optional<Outside>> outside_scope(const OplogEntryView& e, const PackedImage* image) {
    const auto entity = db::oplog_entity_from_table(e.entity_type);
    if (!scope_.restricted() || !entity) return std::optional<Outside>{};
    auto place = entry_place(conn_, scope_, ids_, *entity, e, image);
    if (!place) return fail(std::move(place.error()));
    if (!*place) return std::optional<Outside>{};
    auto verdict = scope_.judge(conn_, **place);
    if (!verdict) return fail(std::move(verdict.error()));
    if (*verdict == MergeScope::Verdict::take) return std::optional<Outside>{};
    return std::optional(Outside{*verdict, std::move(**place)});
  }

  // Counted for its warning: once per closed year, one name per entity.
  void note_outside(const OplogEntryView& e, const Outside& o) {
    if (o.verdict == MergeScope::Verdict::closed_year) {
      ++out_.closed_years[*o.place.jahr];
      return;
    }
    std::string label = std::string(e.entity_type) + "/" + ids_.resolve(e.entity_id);
    if (named_other_farm_.insert(label).second) out_.other_farm.push_back(std::move(label));
  }

  db::Connection& conn_;
  const StoreRules& rules_;
  MergeScope& scope_;
  const SyncIds& ids_;
  MergeReport& report_;
  EarlyImages& early_;
  PackedNames& names_;
  db::CachedStatement count_;
  db::CachedStatement insert_;
  StoredEntries out_;
  std::set<std::string> named_other_farm_;
  PayloadText payload_;
};

// The bundle's entries through the store, whose statements go back to the
// cache once it is done.
Result<StoredEntries> store_entries(db::Connection& conn, const SyncBundleView& bundle, const StoreRules& rules,
                                    MergeScope& scope, const SyncIds& ids, MergeReport& report, EarlyImages& early,
                                    PackedNames& names) {
  auto entries = EntryStore::prepare(conn, rules, scope, ids, report, early, names);
  if (!entries) return fail(std::move(entries.error()));
  return entries->store(bundle);
}

// The warnings of the store, each reason once.
void report_store_warnings(const StoredEntries& stored, MergeReport& report) {
  if (stored.recovered > 0) {
    report.warnings.push_back(std::to_string(stored.recovered) +
                              " Einträge dieses Desktops aus der Zeit nach der Sicherung zurückgeholt.");
  }
  if (stored.dropped > 0) {
    report.warnings.push_back(std::to_string(stored.dropped) +
                              " Einträge unter der Geräte-ID dieser Installation verworfen.");
  }
  if (stored.other_devices > 0) {
    report.warnings.push_back(std::to_string(stored.other_devices) + " Einträge anderer Geräte übersprungen.");
  }
  for (const auto& [device, hlc] : stored.ahead) {
    report.warnings.push_back("Einträge von Gerät " + std::string(device) +
                              " übersprungen: ihre Uhrzeit liegt mehr als 7 Tage in der Zukunft (" +
                              db::format_hlc(hlc) + "). Uhr des Geräts prüfen.");
  }
  for (const auto& label : stored.invalid_payloads) {
    report.warnings.push_back("Ungültige Payload für " + label + " übersprungen.");
  }
  for (const auto& [jahr, n] : stored.closed_years) {
    report.warnings.push_back("Einträge für das abgeschlossene Erntejahr " + std::to_string(jahr) +
                              " nicht übernommen (" + std::to_string(n) + "). Zum Übernehmen das Jahr wieder öffnen.");
  }
  for (const auto& label : stored.other_farm) {
    report.warnings.push_back("Einträge für " + label +
                              " nicht übernommen: der Schlag gehört nicht zum aktiven Betrieb.");
  }
}

// The master-data section: taken over on the phone's merge of the
// desktop's answer, otherwise only named in a warning.
Status handle_stammdaten(db::Connection& conn, const SyncBundleView& bundle, const MergeOptions& options,
                         MergeReport& report, LiveColumns& columns, SyncIds& mapped) {
  if (!bundle.has_stammdaten) return {};
  if (!options.take_stammdaten) {
    report.warnings.emplace_back(kMasterDataIgnored);
    return {};
  }
  if (auto s = take_over_stammdaten(conn, *bundle.stammdaten, options.desktop_farm_name, report, columns, mapped); !s) {
    return s;
  }
  if (!options.desktop_closed_years) return {};
  return hold_desktop_closed_years(conn, options.desktop_farm_name, *options.desktop_closed_years);
}

// Whether the entities of a type are better read by one walk over the
// type's log entries than by one look-up each: when the log holds not
// many more entries of the type than there are entities to settle.
Result<bool> walk_pays(db::Connection& conn, db::OplogEntity entity, std::size_t entities) {
  constexpr std::size_t kEntriesPerLookUp = 4;
  const auto bound = static_cast<long long>(entities * kEntriesPerLookUp);
  // Counted only up to the bound, so that a long log is not read for a
  // merge of a few entities.
  auto held =
      conn.query_value<std::int64_t>("SELECT COUNT(*) FROM (SELECT 1 FROM oplog WHERE entity_type = ?1 LIMIT ?2)",
                                     {db::entity_table(entity), bound + 1});
  if (!held) return fail(std::move(held.error()));
  return *held <= bound;
}

// Every record-book entity the bundle names, type by type in the order of
// `kApplyOrder`, each once, in byte order of its id.
Status apply_named_entities(db::Connection& conn, StoredEntries& stored, std::string_view desktop, MergeReport& report,
                            LiveColumns& columns, SyncIds& mapped, MergeScope& scope, bool* unlogged_write) {
  for (const db::OplogEntity entity : kApplyOrder) {
    std::vector<std::string_view> ids;
    for (const auto* e : stored.considered) {
      if (e->entity_type == db::entity_table(entity)) ids.push_back(e->entity_id);
    }
    if (ids.empty()) continue;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    auto pays = walk_pays(conn, entity, ids.size());
    if (!pays) return fail(std::move(pays.error()));
    std::optional<LogByEntity> walk;
    if (*pays) {
      auto opened = LogByEntity::open(conn, entity);
      if (!opened) return fail(std::move(opened.error()));
      walk.emplace(std::move(*opened));
    }
    for (const auto id : ids) {
      if (auto s = apply_incoming_op(conn, entity, id, desktop, report, columns, mapped, scope, walk ? &*walk : nullptr,
                                     &stored.images, unlogged_write);
          !s) {
        return s;
      }
    }
  }
  return {};
}

// One warning per type of new entries that no entity step applies.
void report_unapplied_types(const StoredEntries& stored, MergeReport& report) {
  std::set<std::string_view> unapplied;
  for (const auto* e : stored.fresh) {
    if (!db::oplog_entity_from_table(e->entity_type)) unapplied.insert(e->entity_type);
  }
  for (const auto type : unapplied) {
    report.warnings.push_back("Einträge vom Typ '" + std::string(type) + "' wurden übernommen, aber nicht angewendet.");
  }
}

// Whether a stored entry starts covering a row held here (one the log did
// not cover before it, as far as the counter knows): the log's entries
// name rows by their type and the id they arrived with.
Result<bool> names_a_held_row(db::Connection& conn, const std::vector<const OplogEntryView*>& fresh) {
  for (const OplogEntryView* e : fresh) {
    const auto entity = db::oplog_entity_from_table(e->entity_type);
    if (!entity) continue;
    auto held = row_exists_locally(conn, db::entity_table(*entity), e->entity_id);
    if (!held) return fail(std::move(held.error()));
    if (*held) return true;
  }
  return false;
}

// The checks before anything is opened: the format and the schema version.
Status check_bundle_header(db::Connection& conn, const SyncBundleView& bundle) {
  if (bundle.format != kSyncFormat) return fail(std::string(kUnbekanntesSyncFormat));
  auto local_version = db::read_user_version(conn);
  if (!local_version) return fail(std::move(local_version.error()));
  if (bundle.schema_version != *local_version) {
    return fail("Inkompatible Schema-Version: Datei v" + std::to_string(bundle.schema_version) + ", lokal v" +
                std::to_string(*local_version) + ". Bitte beide Geräte aktualisieren.");
  }
  return {};
}

}  // namespace

// The desktop's closed years, held here for the farm the phone follows
// (the active farm, when it is the one the desktop named): exactly these
// closed, every other year of that farm open.
Status hold_desktop_closed_years(db::Connection& conn, const std::optional<std::string>& desktop_farm_name,
                                 const std::vector<std::int32_t>& years) {
  auto farm = db::load_active_betrieb_id(conn);
  if (!farm) return fail(std::move(farm.error()));
  auto name = conn.query_optional<std::string>("SELECT name FROM betrieb WHERE id = ?1", {*farm});
  if (!name) return fail(std::move(name.error()));
  if (!desktop_farm_name || *name != desktop_farm_name) return {};
  auto held = recordbook::db_list_geschlossene_erntejahre(conn, *farm);
  if (!held) return fail(std::move(held.error()));
  const std::set<std::int32_t> closed(years.begin(), years.end());
  const std::set<std::int32_t> closed_here(held->begin(), held->end());
  for (const std::int32_t jahr : closed_here) {
    if (closed.contains(jahr)) continue;
    if (auto r = recordbook::db_set_erntejahr_geschlossen(conn, *farm, jahr, false); !r) return r;
  }
  for (const std::int32_t jahr : closed) {
    if (closed_here.contains(jahr)) continue;
    if (auto r = recordbook::db_set_erntejahr_geschlossen(conn, *farm, jahr, true); !r) return r;
  }
  return {};
}

Result<MergeReport> merge_sync_bundle(db::Connection& conn, const SyncBundle& bundle, const MergeOptions& options) {
  return merge_sync_bundle(conn, view_of(bundle), options);
}

Result<MergeReport> merge_sync_bundle(db::Connection& conn, const SyncBundleView& bundle, const MergeOptions& options) {
  if (options.take_stammdaten && bundle.has_stammdaten && !bundle.stammdaten) {
    throw std::logic_error("a bundle read without its snapshot's rows cannot have them taken over");
  }
  if (auto s = check_bundle_header(conn, bundle); !s) return fail(std::move(s.error()));
  std::optional<db::Transaction> tx;
  if (!options.in_caller_transaction) {
    auto begun = db::Transaction::begin(conn);
    if (!begun) return fail(std::move(begun.error()));
    tx.emplace(std::move(*begun));
  }

  // A desktop's merge writes a log entry and a row for each entry it takes,
  // which the master data's change counter's triggers would each look at
  // (a trigger program a row, whatever its condition finds). The merge
  // knows which of its writes the digest covers (an entry naming a row
  // held here, a row written that no entry covers) and moves the counter
  // itself, once, if any did. The phone's merges take the counting off
  // around them (sync/lan/lan_client.h), a sync file's too. A small bundle
  // leaves the counting to the triggers, which cost it less than the pause.
  bool counting_paused = false;
  if (tx && !options.take_stammdaten && bundle.entries.size() >= kCountingPausedFrom) {
    auto paused = db::pause_master_change_counting(conn);
    if (!paused) return fail(std::move(paused.error()));
    counting_paused = *paused;
  }
  bool covered_change = false;

  MergeReport report;
  auto own = db::load_device_id(conn);
  if (!own) return fail(std::move(own.error()));
  if (auto s = record_sync_device(conn, bundle.device_id); !s) return fail(std::move(s.error()));

  // What the merge may change: the phone takes the desktop's answer whole,
  // every other merge keeps to the active farm's open years.
  auto scope =
      options.take_stammdaten ? Result<MergeScope>(MergeScope::unrestricted()) : MergeScope::of_active_farm(conn);
  if (!scope) return fail(std::move(scope.error()));
  // The names of the row images the merge holds, which outlive them.
  PackedNames names;
  EarlyImages early;
  if (scope->restricted()) early = note_arriving_year_rows(*scope, bundle, *own, names);
  auto mapped = SyncIds::load(conn);
  if (!mapped) return fail(std::move(mapped.error()));

  // Only the desktop's answer to a phone relays the entries of other
  // devices (it holds every phone's); every other bundle speaks only for
  // its sender.
  auto rules = load_store_rules(conn, *own, bundle.device_id, options.take_stammdaten);
  if (!rules) return fail(std::move(rules.error()));
  auto stored = store_entries(conn, bundle, *rules, *scope, *mapped, report, early, names);
  if (!stored) return fail(std::move(stored.error()));
  report_store_warnings(*stored, report);
  if (stored->newest) {
    if (auto s = db::observe_remote_hlc(conn, db::format_hlc(*stored->newest)); !s) return fail(std::move(s.error()));
  }
  if (counting_paused) {
    auto named = names_a_held_row(conn, stored->fresh);
    if (!named) return fail(std::move(named.error()));
    covered_change = *named;
  }
  if (auto s = premap_natural_keys(conn, *mapped, stored->considered, report, &stored->images); !s)
    return fail(std::move(s.error()));

  LiveColumns columns;
  if (auto s = handle_stammdaten(conn, bundle, options, report, columns, *mapped); !s)
    return fail(std::move(s.error()));
  const std::string desktop = options.desktop_device_id.value_or(*own);
  if (auto s = apply_named_entities(conn, *stored, desktop, report, columns, *mapped, *scope,
                                    counting_paused && !covered_change ? &covered_change : nullptr);
      !s) {
    return fail(std::move(s.error()));
  }
  if (counting_paused) {
    if (covered_change) {
      if (auto s = db::move_master_change_count(conn); !s) return fail(std::move(s.error()));
    }
    if (auto s = db::resume_master_change_counting(conn); !s) return fail(std::move(s.error()));
  }
  close_refusal_groups(report);
  report_unapplied_types(*stored, report);

  if (tx) {
    if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  }
  return report;
}

}  // namespace tessavon::sync
