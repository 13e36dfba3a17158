/*
 * Books one measure, or a set of need assessments, on many fields of a farm within a single
 * transaction. Both writers first check that the harvest year is open and the input is valid, then
 * load the state of all the farm's fields into a map and work through the request against it,
 * creating missing year rows on the way. An error on any field ends the call before the commit, so
 * a result is returned only when the whole booking went through. Fields skipped or booked with a
 * warning are reported in that result.
 */
#include "recordbook/schlagkartei_bulk.h"

#include <unordered_map>
#include <vector>

#include "core/ids.h"
#include "core/text.h"
#include "database/oplog.h"
#include "database/row_columns.h"
#include "recordbook/erntejahr.h"
#include "recordbook/schlagkartei_frame.h"
#include "recordbook/schlagkartei_write.h"

namespace tessavon::recordbook {
namespace {

// Each field of the farm with what a bulk booking needs of it for the year.
constexpr std::string_view kFeldStandSql =
    "SELECT s.id, s.name, (SELECT COALESCE(SUM(f.groesse_ha), 0) FROM flaeche f "
    "WHERE f.schlag_id = s.id AND f.deleted_at IS NULL), sj.id, d.id, d.id IS NOT NULL AND d.deleted_at IS NULL "
    "FROM schlag s LEFT JOIN schlag_jahr sj ON sj.schlag_id = s.id AND sj.jahr = ?2 "
    "LEFT JOIN duengebedarf d ON d.schlag_jahr_id = sj.id WHERE s.betrieb_id = ?1";

// What is known of one field for the booked year. `schlag_jahr_id` is empty while the field has no
// row for that year. An assessment id with `duengebedarf_live` false belongs to a deleted
// assessment; live without an id does not occur.
struct FeldStand {
  std::string name;
  double flaeche_ha = 0.0;
  std::optional<std::string> schlag_jahr_id;
  std::optional<std::string> duengebedarf_id;  // live or deleted
  bool duengebedarf_live = false;
};

// The farm's fields as they are at the start of the transaction; the writers
// keep it up to date with what they write, so a field listed twice sees its
// first booking.
Result<std::unordered_map<std::string, FeldStand>> load_feld_stand(db::Connection& conn, const std::string& betrieb_id,
                                                                   std::int32_t jahr) {
  std::unordered_map<std::string, FeldStand> out;
  auto r = conn.query_each(kFeldStandSql, {betrieb_id, jahr}, [&](const db::Row& row) -> Result<void> {
    // Columns are read by position, so the indexes 0 to 5 must follow the select list of
    // `kFeldStandSql`.
    db::RowColumns c(row);
    FeldStand f;
    const auto id = c.get<std::string>(0);
    f.name = c.get<std::string>(1);
    // The query turns a missing sum into 0, so a field without live parcels has area 0, not NULL.
    f.flaeche_ha = c.get<double>(2);
    f.schlag_jahr_id = c.get<std::optional<std::string>>(3);
    f.duengebedarf_id = c.get<std::optional<std::string>>(4);
    // The query tests the id as well as the deletion mark, because the outer join gives a NULL
    // mark also where no assessment exists.
    f.duengebedarf_live = c.flag(5);
    out.emplace(id, std::move(f));
    return c.status();
  });
  if (!r) return fail(std::move(r.error()));
  return out;
}

// The field of the active farm, with its year row made sure of.
Result<FeldStand*> feld_mit_jahr(db::Connection& conn, std::unordered_map<std::string, FeldStand>& stand,
                                 const std::string& schlag_id, std::int32_t jahr) {
  const auto it = stand.find(schlag_id);
  // The map holds only the active farm's fields, so this lookup also turns away ids that belong to
  // another farm.
  if (it == stand.end()) return fail("Schlag " + schlag_id + " nicht gefunden.");
  FeldStand& f = it->second;
  if (!f.schlag_jahr_id) {
    auto created = create_schlag_jahr(conn, schlag_id, jahr);
    if (!created) return fail(std::move(created.error()));
    // Remembering the new id keeps a second entry for the same field from creating another year
    // row.
    f.schlag_jahr_id = std::move(*created);
  }
  // Points into the caller's map. It stays valid because nothing is inserted or erased after
  // loading.
  return &f;
}

}  // namespace

void write_record(JsonStream& w, const BulkMassnahmenResult& r) {
  w.begin_object().field("created", r.created).key("warnings").begin_array();
  for (const auto& warning : r.warnings) w.value(warning);
  w.end_array().end_object();
}

void write_record(JsonStream& w, const BulkDuengebedarfSkip& s) {
  w.begin_object().field("schlagId", s.schlag_id).field("schlagName", s.schlag_name).end_object();
}

void write_record(JsonStream& w, const BulkDuengebedarfResult& r) {
  w.begin_object().field("saved", r.saved).key("skipped");
  write_record_array(w, r.skipped);
  w.end_object();
}

Result<BulkMassnahmenResult> db_save_bulk_massnahmen(db::Connection& conn, const std::string& betrieb_id,
                                                     const BulkMassnahmeInput& input) {
  if (Status open = ensure_erntejahr_offen(conn, betrieb_id, input.jahr); !open) return fail(std::move(open.error()));
  if (input.schlag_ids.empty()) return fail("Keine Schläge ausgewählt.");
  // The measure is checked once against the year, and the same checked values are then written for
  // every field.
  auto werte = check_massnahme(input, input.jahr);
  if (!werte) return fail(std::move(werte.error()));

  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  auto device = db::load_device_id(conn);
  if (!device) return fail(std::move(device.error()));
  // Loaded inside the transaction, so the decisions below rest on the same state the writes go to.
  auto stand = load_feld_stand(conn, betrieb_id, input.jahr);
  if (!stand) return fail(std::move(stand.error()));

  const bool duengung = input.art == kMassnahmeArtDuengung;
  BulkMassnahmenResult result;
  for (const std::string& schlag_id : input.schlag_ids) {
    auto feld = feld_mit_jahr(conn, *stand, schlag_id, input.jahr);
    if (!feld) return fail(std::move(feld.error()));
    // A missing assessment only adds a warning; the measure is booked all the same. Other kinds of
    // measure never warn.
    if (duengung && !(*feld)->duengebedarf_live) result.warnings.push_back((*feld)->name + ": keine DBE dokumentiert");
    // Every entry gets its own id, so a field listed twice receives two measures.
    const std::string id = new_entity_id("massnahme");
    if (Status s = insert_massnahme(conn, id, *(*feld)->schlag_jahr_id, *werte, *device, (*feld)->flaeche_ha); !s) {
      return fail(std::move(s.error()));
    }
    ++result.created;
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return result;
}

Result<BulkDuengebedarfResult> db_save_bulk_duengebedarf(db::Connection& conn, const std::string& betrieb_id,
                                                         const BulkDuengebedarfInput& input) {
  if (Status open = ensure_erntejahr_offen(conn, betrieb_id, input.jahr); !open) return fail(std::move(open.error()));
  if (input.rows.size() < 2) return fail("Mindestens zwei Schläge erforderlich.");
  const auto methode_quelle = trim_to_option(input.methode_quelle);
  // `werte[i]` belongs to `rows[i]`; the write loop relies on this order. All rows are checked
  // before the transaction begins, so one bad row rejects the request before anything is written.
  std::vector<KarteiDuengebedarf> werte;
  werte.reserve(input.rows.size());
  for (const BulkDuengebedarfRowInput& row : input.rows) {
    auto w = check_duengebedarf(row.kultur, row.stickstoff_bedarf_kg_ha, input.ermittelt_am);
    if (!w) return fail(std::move(w.error()));
    // The figures set from here on are taken over as entered; only crop, nitrogen need and date go
    // through the check.
    w->zielertrag_dt_ha = row.zielertrag_dt_ha;
    w->phosphor_bedarf_kg_ha = row.phosphor_bedarf_kg_ha;
    w->methode_quelle = methode_quelle;
    w->nmin_kg_ha = row.nmin_kg_ha;
    werte.push_back(std::move(*w));
  }

  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  auto stand = load_feld_stand(conn, betrieb_id, input.jahr);
  if (!stand) return fail(std::move(stand.error()));

  BulkDuengebedarfResult result;
  for (std::size_t i = 0; i < input.rows.size(); ++i) {
    const BulkDuengebedarfRowInput& row = input.rows[i];
    KarteiDuengebedarf& w = werte[i];
    auto feld = feld_mit_jahr(conn, *stand, row.schlag_id, input.jahr);
    if (!feld) return fail(std::move(feld.error()));
    FeldStand& f = **feld;
    // Without overwriting, a live assessment is left untouched and the field is reported. A
    // deleted one does not block the booking.
    if (f.duengebedarf_live && !input.overwrite_existing) {
      result.skipped.push_back({row.schlag_id, f.name});
      continue;
    }
    // An existing id is reused even if its assessment was deleted, so the field keeps one
    // assessment id for the year.
    w.id = f.duengebedarf_id ? *f.duengebedarf_id : new_entity_id("duengebedarf");
    if (Status s = upsert_duengebedarf_row(conn, *f.schlag_jahr_id, w); !s) return fail(std::move(s.error()));
    // Updating the map makes a repeated field count as assessed: without overwriting its second
    // row is skipped, with overwriting it writes to the same id.
    f.duengebedarf_id = w.id;
    f.duengebedarf_live = true;
    ++result.saved;
  }
  // The minimum is checked again because skipped rows do not count: three rows of which two are
  // skipped save only one, and the call fails before the commit.
  if (result.saved < 2) {
    return fail("Mindestens zwei Schläge müssen gespeichert werden (ohne DBE oder mit Überschreiben).");
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return result;
}

}  // namespace tessavon::recordbook
