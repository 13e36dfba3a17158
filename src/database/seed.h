// Demo data of a new database file.
//
// A new file is not empty: the migration ladder fills it with one demo farm
// whose parcels, fields and field records show every part of the program at
// work, and later steps complete that demo. The demo rows carry fixed ids so
// that those later steps find them; every routine here touches only rows with
// these ids and leaves a file without them unchanged.
//
// All routines run on the connection the ladder holds and return the first
// engine error. Only `seed_demo_data` opens a transaction (it is all or
// nothing); the others commit statement by statement, as the ladder's steps
// do. Nothing here is written to the operation log.
#pragma once

#include <string_view>

#include "database/sqlite.h"

namespace tessavon::db {

inline constexpr std::string_view kDemoBetriebId = "betrieb-default";
// The demo farm; also the user of the demo plant-protection measure.
inline constexpr std::string_view kDemoBetriebName = "Biohof Sonnenwiese";
// The lessor of the leased demo parcel (parcel text and partner firm).
inline constexpr std::string_view kDemoErbengemeinschaft = "Erbengemeinschaft Müller";
// The neighbour with whom the two demo parcels are swapped.
inline constexpr std::string_view kDemoTauschNachbar = "Karl Schmidt";
inline constexpr std::string_view kDemoGbr = "Weber Agrar GbR";

// The whole first demo (farm, eight parcels, fields, field year, fertiliser
// need, four measures) in one transaction, written only while `flaeche` has
// no row and only when the file either has no farm or has the demo farm: a
// file whose farms are all the user's own gets no demo land.
Result<void> seed_demo_data(Connection& conn);

// Inserts the demo farm into an empty `betrieb`, otherwise renames an
// existing demo farm to the demo name.
Result<void> ensure_demo_betrieb(Connection& conn);
// The eight demo parcels (the demo farm must exist).
Result<void> insert_demo_flaechen(Connection& conn);
// Fields, the field year of the current UTC year, its fertiliser need and
// its four measures.
Result<void> insert_demo_schlag(Connection& conn);
// The demo plant-protection measure for the field year `schlag_jahr_id`,
// dated April 18th of `jahr`.
Result<void> insert_demo_psm_massnahme(Connection& conn, std::string_view schlag_jahr_id, int jahr);

// Completes the demo field of an older file: coordinates, EPPO code of the
// current year's field year, and the plant-protection measure when absent.
Result<void> seed_demo_psm_massnahme(Connection& conn);
// The coordinates of the demo field, set only where one of them is missing.
Result<void> complete_demo_schlag_coordinates(Connection& conn);

// Links the tenure relations of the two swapped demo parcels to each other
// (each only while the other side has a relation).
Result<void> pair_demo_tauschflaechen(Connection& conn);

// The three demo contract partners, with the farm of the leased demo parcel,
// and the links of the demo relations that have no partner yet. Does nothing
// when that parcel is gone.
Result<void> seed_demo_pacht_parteien(Connection& conn);

// Puts the swapped-in demo parcel into conversion to organic farming.
Result<void> update_demo_umstellung_flaeche(Connection& conn);

}  // namespace tessavon::db
