/*
 * Joins the parcel row kept by the register with the tenure relation kept by the contracts.
 * Reading loads the row and then overwrites its tenure fields from the relation; saving writes the
 * row first and the relation second, because the relation's write looks the parcel up.
 */
#include "contracts/flaeche_nutzung.h"

#include "contracts/nutzungsverhaeltnis.h"

namespace tessavon::contracts {

Result<std::optional<registry::Flaeche>> db_get_flaeche(db::Connection& conn, const std::string& betrieb_id,
                                                        const std::string& flaeche_id) {
  auto row = registry::load_flaeche_ohne_nutzung(conn, betrieb_id, flaeche_id);
  if (!row) return fail(std::move(row.error()));
  // A missing parcel is a success with an empty optional; only a failed query is an error.
  if (!*row) return std::optional<registry::Flaeche>{};
  registry::Flaeche f = std::move(**row);
  auto nv = load_active_nutzungsverhaeltnis(conn, betrieb_id, flaeche_id);
  if (!nv) return fail(std::move(nv.error()));
  // Without a relation the parcel keeps the tenure values its own row delivered.
  if (*nv) {
    Nutzungsverhaeltnis& t = **nv;
    f.bewirtschaftungsart = t.art;
    // A linked partner shows the name the last tenure write mirrored into the
    // parcel; a free-text partner shows the relation's own text.
    if (!t.vertragspartner_id) f.vertragspartner = t.vertragspartner;
    f.vertragspartner_id = t.vertragspartner_id;
    f.tauschvereinbarung_id = t.tauschvereinbarung_id;
    f.richtung = t.richtung;
    f.gueltig_von = t.gueltig_von;
    f.gueltig_bis = t.gueltig_bis;
    f.pachtzins_pro_jahr = t.pachtzins_pro_jahr;
  }
  return std::optional<registry::Flaeche>(std::move(f));
}

Result<std::string> write_flaeche(db::Connection& conn, const std::string& betrieb_id,
                                  const registry::SaveFlaecheInput& input, bool strict) {
  auto id = registry::write_flaeche_row(conn, betrieb_id, input);
  if (!id) return id;
  // The parcel editor keeps the relation's notes apart: a parcel save writes
  // them empty.
  SaveNutzungsverhaeltnisInput tenure;
  // Assigning through the base type copies just the tenure fields both inputs share; the parcel id
  // and the kind are set separately below.
  static_cast<registry::NutzungFelder&>(tenure) = input;
  // Taken from the row write, since a new parcel has its id only from there.
  tenure.flaeche_id = *id;
  tenure.art = input.bewirtschaftungsart;
  if (auto w = write_nutzungsverhaeltnis(conn, betrieb_id, tenure, strict); !w) return fail(std::move(w.error()));
  return id;
}

Result<registry::Flaeche> db_save_flaeche(db::Connection& conn, const std::string& betrieb_id,
                                          const registry::SaveFlaecheInput& input) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  auto id = write_flaeche(conn, betrieb_id, input, true);
  if (!id) return fail(std::move(id.error()));
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  // Read back after the commit, so the answer shows the partner name and terms as the tenure write
  // stored them.
  auto saved = db_get_flaeche(conn, betrieb_id, *id);
  if (!saved) return fail(std::move(saved.error()));
  if (!*saved) return fail(std::string(registry::kFlaecheNichtGefunden));
  return std::move(**saved);
}

}  // namespace tessavon::contracts
