// The migration ladder: the 31 numbered steps that bring a database file
// from any earlier schema version to the current one.
//
// Each step runs on the open connection and returns the first engine error.
// Steps do not run in a transaction of their own unless they say so: what a
// failed step completed stays in the file, and the step runs again from its
// first statement at the next open. Guarded statements (CREATE … IF NOT
// EXISTS, additions made only while a column is missing) are harmless when
// repeated; the plain column additions of steps 5, 6, 7, 9, 10, 13, 15 and 17
// fail with the engine's duplicate-column error when their column exists.
//
// Steps that move contract-document files receive the documents base
// directory (the database file's directory). File operations never fail a
// step: a file that is missing or cannot be moved is passed over, and the
// database rows still receive their new stored paths. As a file may come
// from a backup of elsewhere, its contents never steer a file operation out
// of place: files are moved only into "dokumente/pachtvertraege/" below the
// base directory (a partner id that is not one plain path component moves
// nothing), and superseded documents are deleted only below the base
// directory.
#pragma once

#include <filesystem>

#include "database/sqlite.h"

namespace tessavon::db {

// Runs step `step` (1 … SCHEMA_VERSION); any other number does nothing.
Result<void> run_migration_step(Connection& conn, int step, const std::filesystem::path& documents_base);

// The steps that move document files: they commit their own rows before
// the files move, so they cannot run inside a caller's transaction.
bool migration_step_moves_files(int step);

// The named steps (and parts of steps) that are more than one batch.

// Step 8: one tenure relation ("nv-" + parcel id) for every parcel that has
// none, copied from the parcel's tenure columns.
Result<void> backfill_nutzungsverhaeltnisse(Connection& conn);
// Step 11: the contract-partner table and the relations' link to it.
Result<void> create_pacht_partei(Connection& conn);
// Step 12: the partners' address columns, each only while missing.
Result<void> add_pacht_partei_address(Connection& conn);
// Step 18: soil samples and the fertiliser need's link to one.
Result<void> create_bodenprobe(Connection& conn);
// Step 19: the nitrate and eutrophication flags of a field year.
Result<void> add_schlag_jahr_gebietsflags(Connection& conn);
// Step 21: soft delete of fertiliser-need assessments.
Result<void> add_duengebedarf_deleted_at(Connection& conn);
// Step 22: the area at capture and the plausibility dismissal of measures.
Result<void> add_massnahme_erfassung_columns(Connection& conn);
// Step 23: one contract document per partner instead of per tenure
// relation; the newest document of each partner is kept and its file moves to
// "dokumente/pachtvertraege/{partner}/{file}", the others are deleted.
Result<void> move_pachtvertraege_to_pacht_partei(Connection& conn, const std::filesystem::path& documents_base);
// Step 24: the partner table gets its present name `vertragspartner`.
Result<void> rename_pacht_partei_to_vertragspartner(Connection& conn);
// Step 25: contract documents become rows of their own, each file in a
// directory named after its document id. The rows and the removal of the
// partners' document columns commit together before any file moves, so a
// repeat after a failure finds either nothing done or everything recorded.
Result<void> create_vertragsdokument(Connection& conn, const std::filesystem::path& documents_base);
// Step 26: organic status of parcels in place of the certified flag.
Result<void> add_flaeche_bio_status(Connection& conn);
// Step 27: the protection notes of a field.
Result<void> add_schlag_schutz_columns(Connection& conn);
// Step 28, in three parts: the land-swap agreement table; agreements built
// from swapped parcel pairs ("tv-" + the smaller parcel id) and from lone
// swaps ("tv-" + their own parcel id), where a relation joins a pair's
// agreement only when that agreement was made (a pair whose other parcel has
// no relation leaves a lone swap); the tenure table rebuilt without its
// parcel-pair column, in one transaction.
Result<void> create_tauschvereinbarung(Connection& conn);
Result<void> backfill_tauschvereinbarungen(Connection& conn);
Result<void> rebuild_nutzungsverhaeltnis(Connection& conn);
// Step 29: the draft flag of agreements.
Result<void> add_tauschvereinbarung_ist_entwurf(Connection& conn);

}  // namespace tessavon::db
