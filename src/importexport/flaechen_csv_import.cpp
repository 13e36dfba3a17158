#include "importexport/flaechen_csv_import.h"

#include "contracts/flaeche_nutzung.h"
#include "core/files.h"
#include "core/json_stream.h"
#include "core/text.h"
#include "database/master_changes.h"
#include "register/flaechen.h"

namespace tessavon::importexport {

void write_record(JsonStream& w, const FlaechenCsvPreview& p) {
  w.begin_object().field("pfad", p.pfad).key("rows");
  write_record_array(w, p.rows);
  w.end_object();
}

std::string preview_text(const FlaechenCsvPreview& p) {
  // A row's keys and punctuation take about 200 bytes, its numbers at most
  // 24 each, its texts their length (escapes aside).
  const auto text = [](const std::optional<std::string>& t) { return t ? t->size() : 0; };
  std::size_t room = 64 + p.pfad.size();
  for (const auto& r : p.rows) {
    room += 300 + text(r.nr) + r.name.size() + text(r.gemarkung) + text(r.flur) + text(r.flurstueck) +
            r.nutzungsart.size() + r.nutzungsart_roh.size() + r.bewirtschaftungsart.size() + r.bio_status.size() +
            text(r.fehler);
    for (const auto& w : r.warnungen) room += w.size() + 3;
  }
  return record_text(p, room);
}

void write_record(JsonStream& w, const FlaechenImportSkip& s) {
  w.begin_object().field("zeile", s.zeile).field("nr", s.nr).field("grund", s.grund).end_object();
}

void write_record(JsonStream& w, const FlaechenImportResult& r) {
  w.begin_object()
      .field("created", r.created)
      .field("skipped", static_cast<std::uint64_t>(r.errors.size()))
      .key("errors");
  write_record_array(w, r.errors);
  w.end_object();
}

Result<std::string> read_csv_file(const std::filesystem::path& path) {
  // A FIFO or device is refused before anything is read, so the import can
  // never wait forever on a path that names one.
  auto text = read_regular_file(path, kCsvMaxBytes);
  if (!text && text.error().kind == FileReadFailure::too_large) return fail(std::string(kCsvZuGross));
  if (!text && text.error().kind == FileReadFailure::not_regular) return fail(std::move(text.error().detail));
  if (!text || !is_valid_utf8(*text)) return fail(std::string(kCsvNichtLesbar));
  return std::move(*text);
}

Result<FlaechenCsvPreview> preview_flaechen_csv_body(AppHandle& app) {
  FileDialogOptions options;
  options.filters.push_back(FileFilter{"CSV", {"csv"}});
  const auto chosen = app.pick_open_file(options);
  if (!chosen) return fail(std::string(kAuswahlAbgebrochen));
  // The rows own their texts, so the file's text goes before the answer is
  // written.
  auto rows = [&]() -> Result<std::vector<registry::FlaechenCsvRow>> {
    auto text = read_csv_file(*chosen);
    if (!text) return fail(std::move(text.error()));
    return registry::parse_flaechen_csv(*text);
  }();
  if (!rows) return fail(std::move(rows.error()));
  return FlaechenCsvPreview{utf8_lossy(chosen->string()), std::move(*rows)};
}

Result<FlaechenImportResult> import_flaechen_rows(db::Connection& conn, const std::string& betrieb_id,
                                                  const std::vector<registry::FlaechenCsvRow>& rows) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  // Every row adds a parcel, which the master data's change counter
  // covers: it moves once for the import.
  auto imported = db::counting_once(conn, [&]() -> Result<FlaechenImportResult> {
    FlaechenImportResult result;
    for (const auto& row : rows) {
      if (row.fehler) {
        result.errors.push_back(FlaechenImportSkip{row.zeile, row.nr, *row.fehler});
        continue;
      }
      auto savepoint = db::Savepoint::begin(conn, "flaechen_import_zeile");
      if (!savepoint) return fail(std::move(savepoint.error()));
      registry::SaveFlaecheInput input;
      input.name = row.name;
      input.gemarkung = row.gemarkung;
      input.flur = row.flur;
      input.flurstueck = row.flurstueck;
      input.groesse_ha = row.groesse_ha.value_or(0.0);
      input.nutzungsart = row.nutzungsart;
      input.bewirtschaftungsart = row.bewirtschaftungsart;
      input.bio_status = row.bio_status;
      input.pachtzins_pro_jahr = row.pachtzins_pro_jahr;
      auto written = contracts::write_flaeche(conn, betrieb_id, input, false);
      if (!written) {
        // Some engine failures (a full disk, say) end the whole transaction;
        // the rows after it must not be written one by one outside it.
        if (!conn.in_transaction()) return fail(std::move(written.error()));
        // The savepoint's destructor rolls back what this row wrote.
        result.errors.push_back(FlaechenImportSkip{row.zeile, row.nr, std::move(written.error())});
        continue;
      }
      if (auto released = savepoint->commit(); !released) return fail(std::move(released.error()));
      ++result.created;
    }
    return result;
  });
  if (!imported) return fail(std::move(imported.error()));
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return std::move(*imported);
}

Result<FlaechenImportResult> import_flaechen_csv_body(db::DbState& state, const std::string& path) {
  auto text = read_csv_file(path);
  if (!text) return fail(std::move(text.error()));
  auto rows = registry::parse_flaechen_csv(*text);
  if (!rows) return fail(std::move(rows.error()));
  return db::with_connection_unlogged(
      state, [&](db::Connection& conn, const std::string& farm) { return import_flaechen_rows(conn, farm, *rows); });
}

}  // namespace tessavon::importexport
