/*
 * Builds the export files and saves them where the user chooses. Each command body fixes its year
 * or date where it needs one, then lets `prepare_export` read the records and build the complete
 * bytes under the connection lock, and passes the finished request to `save_prepared`, which opens
 * the dialog and writes. The two stages share nothing but the `SaveRequest`, so the dialog step
 * needs no connection. Errors travel through both stages as texts, and a failed build never opens
 * a dialog.
 */
#include "importexport/export.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <unordered_set>

#include "contracts/tauschvereinbarung.h"
#include "core/clock.h"
#include "core/files.h"
#include "importexport/export_queries.h"
#include "importexport/file_names.h"
#include "importexport/flaechen_pdf.h"
#include "importexport/schlagkartei_pdf.h"
#include "importexport/tausch_pdf.h"
#include "recordbook/schlagkartei_card.h"
#include "register/betriebe.h"
#include "register/flaechen.h"
#include "register/schlaege.h"

namespace tessavon::importexport {

namespace {

// The parameter is `unsigned char` because `std::tolower` is undefined for negative values, which
// a plain `char` can hold for bytes above 127.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Runs `build(conn, farm id, farm)` under the connection lock with the
// active farm's header; the lock is released when this returns.
template <class F>
Result<SaveRequest> prepare_export(db::DbState& state, F&& build) {
  // The callback returns the request by value, so nothing read from the connection has to outlive
  // the lock. The builders capture their locals by reference, which works because they run before
  // this call returns.
  return db::with_connection_unlogged(state, [&](db::Connection& conn, const std::string& farm) -> Result<SaveRequest> {
    auto betrieb = registry::find_betrieb(conn, farm);
    if (!betrieb) return fail(std::move(betrieb.error()));
    // Two levels of failure: the outer result is a failed query, the empty optional inside is a
    // farm that doesn't exist. Both must be ruled out before the double dereference below.
    if (!*betrieb) return fail(std::string(registry::kBetriebNichtGefunden));
    return build(conn, farm, **betrieb);
  });
}

// A built PDF and its proposed name, or the builder's failure.
Result<SaveRequest> pdf_request(Result<std::string>&& pdf, std::string file_name) {
  // The error is checked before the bytes are moved out; the proposed name is simply dropped on
  // failure.
  if (!pdf) return fail(std::move(pdf.error()));
  return SaveRequest{std::move(*pdf), std::move(file_name), "PDF"};
}

// Takes the finished result, not a callback: the argument is evaluated completely before this body
// runs, so the lock is already released when the dialog opens. Calling it from inside a builder
// would break that.
Result<std::string> save_prepared(AppHandle& app, Result<SaveRequest>&& request) {
  if (!request) return fail(std::move(request.error()));
  return save_export_file(app, *request);
}

std::string today_text() {
  const auto today = parse_iso_date(local_date_today());
  // An unreadable date gives an empty text instead of failing the export.
  return today ? importexport::export_date_text(*today) : std::string();
}

// The year rule against the year of the local date, read before the lock.
int used_year(std::optional<int> jahr) {
  const auto today = parse_iso_date(local_date_today());
  // The UTC year stands in only when the local date can't be parsed. Around New Year the two can
  // differ, which is why the local one is preferred.
  return db::resolve_jahr(jahr, today ? today->year : current_utc_year());
}

// Serves both formats: `json` selects the builder, the file extension and the filter name
// together, so the three can't drift apart. The year is settled once and used for the content and
// the file name alike.
Result<std::string> export_psm(AppHandle& app, db::DbState& state, std::optional<int> jahr, bool json) {
  const int year = used_year(jahr);
  return save_prepared(app, prepare_export(state,
                                           [&](db::Connection& conn, const std::string& farm,
                                               const registry::Betrieb& betrieb) -> Result<SaveRequest> {
                                             auto text = json ? build_psm_json_export(conn, farm, betrieb.name, year)
                                                              : build_psm_csv_export(conn, farm, year);
                                             if (!text) return fail(std::move(text.error()));
                                             return SaveRequest{std::move(*text),
                                                                importexport::psm_export_file_name(
                                                                    betrieb.name, year, json ? "json" : "csv"),
                                                                json ? "JSON" : "CSV"};
                                           }));
}

}  // namespace

Result<std::string> write_export_file(const std::filesystem::path& path, std::string_view bytes) {
  // A bare file name has no parent and needs no folder; asking to create an empty path could only
  // produce an error.
  if (path.has_parent_path()) {
    std::error_code ec;
    // Folders that already exist are no error, so `ec` is set only when the path really can't be
    // created. Folders made here stay even if the write below fails.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  if (auto written = write_file_atomically(path, bytes); !written) return fail(std::move(written.error()));
  return std::string(kExportGespeichert);
}

Result<std::string> save_export_file(AppHandle& app, const SaveRequest& request) {
  FileDialogOptions options;
  options.default_file_name = request.default_file_name;
  // The extension is derived from the filter name, for example "PDF" gives "pdf", so a new format
  // needs only its name in the request.
  options.filters.push_back(FileFilter{request.filter_name, {lower_ascii(request.filter_name)}});
  const auto chosen = app.pick_save_file(options);
  // No choice means the user cancelled, which is reported as a failure text so that the caller
  // doesn't announce a saved file.
  if (!chosen) return fail(std::string(kExportAbgebrochen));
  return write_export_file(*chosen, request.bytes);
}

Result<std::string> export_psm_csv_body(AppHandle& app, db::DbState& db, std::optional<int> jahr) {
  return export_psm(app, db, jahr, false);
}

Result<std::string> export_psm_json_body(AppHandle& app, db::DbState& db, std::optional<int> jahr) {
  return export_psm(app, db, jahr, true);
}

Result<std::string> export_flaechen_pdf_body(AppHandle& app, db::DbState& state, const std::vector<std::string>& ids,
                                             const std::vector<std::string>& columns) {
  // Needs no database, so it is settled before the lock is taken.
  if (ids.empty()) return fail(std::string(importexport::kKeineFlaechenAusgewaehlt));
  const std::string datum = today_text();
  return save_prepared(app, prepare_export(state,
                                           [&](db::Connection& conn, const std::string& farm,
                                               const registry::Betrieb& betrieb) -> Result<SaveRequest> {
                                             auto all = registry::db_list_flaechen(conn, farm);
                                             if (!all) return fail(std::move(all.error()));
                                             // The set makes the lookup independent of the order
                                             // and repetition of `ids`. With the ids b, a, b, x
                                             // and a list of a, b, c, the result is a, b: list
                                             // order, each parcel once, the unknown id left out.
                                             const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
                                             std::vector<registry::FlaecheListItem> chosen;
                                             for (auto& f : *all) {
                                               // Moves the item out of `all`, which must not be
                                               // read for its parcels after this loop.
                                               if (wanted.contains(f.id)) chosen.push_back(std::move(f));
                                             }
                                             // Single missing ids are passed over silently; the
                                             // export fails only when none of them is left.
                                             if (chosen.empty())
                                               return fail(std::string(kKeineDerAusgewaehltenFlaechen));
                                             return pdf_request(
                                                 importexport::write_flaechen_pdf(betrieb.name, chosen, columns, datum),
                                                 importexport::flaechen_pdf_file_name(betrieb.name));
                                           }));
}

Result<std::string> export_schlag_pdf_body(AppHandle& app, db::DbState& state, const std::string& schlag_id,
                                           std::optional<int> jahr) {
  // Settled outside the builder, so that the query and the file name use the same year.
  const int year = used_year(jahr);
  return save_prepared(
      app, prepare_export(state,
                          [&](db::Connection& conn, const std::string& farm,
                              const registry::Betrieb& betrieb) -> Result<SaveRequest> {
                            auto kartei = recordbook::db_get_schlag_kartei(conn, farm, schlag_id, year);
                            if (!kartei) return fail(std::move(kartei.error()));
                            // An empty optional means that there is no such field for this farm,
                            // which is a different message from a failed query.
                            if (!*kartei) return fail(std::string(registry::kSchlagNichtGefunden));
                            return pdf_request(importexport::write_schlagkartei_pdf(betrieb.name, **kartei),
                                               importexport::schlagkartei_pdf_file_name((*kartei)->name, year));
                          }));
}

Result<std::string> export_all_schlaege_pdf_body(AppHandle& app, db::DbState& state, std::optional<int> jahr) {
  const int year = used_year(jahr);
  return save_prepared(
      app,
      prepare_export(
          state,
          [&](db::Connection& conn, const std::string& farm, const registry::Betrieb& betrieb) -> Result<SaveRequest> {
            // Unlike the parcel export, an empty list isn't refused here; it goes on to the PDF
            // writer as it is.
            auto karteien = recordbook::load_all_schlag_karteien(conn, farm, year);
            if (!karteien) return fail(std::move(karteien.error()));
            return pdf_request(importexport::write_schlagkartei_sammel_pdf(betrieb.name, year, *karteien),
                               importexport::schlagkartei_sammel_pdf_file_name(betrieb.name, year));
          }));
}

Result<std::string> export_tauschvereinbarung_pdf_body(AppHandle& app, db::DbState& state, const std::string& id) {
  return save_prepared(
      app,
      prepare_export(
          state,
          [&](db::Connection& conn, const std::string& farm, const registry::Betrieb& betrieb) -> Result<SaveRequest> {
            // The lookup takes the farm as well as the id, so the agreement is always asked for in
            // the context of the active farm.
            auto detail = contracts::load_tauschvereinbarung_detail(conn, farm, id);
            if (!detail) return fail(std::move(detail.error()));
            if (!*detail) return fail(std::string(contracts::kTauschvereinbarungNichtGefunden));
            // The proposed name comes from the loaded agreement, so both the file and its name
            // need `detail` to hold a value.
            return pdf_request(
                importexport::write_tauschvereinbarung_pdf(betrieb.name, **detail),
                importexport::tauschvereinbarung_pdf_file_name(importexport::tausch_partner_file_stem(**detail)));
          }));
}

}  // namespace tessavon::importexport
