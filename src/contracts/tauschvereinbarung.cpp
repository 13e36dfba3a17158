/*
 * Stores, reads and deletes land-swap agreements and works out their two sides. An agreement row
 * holds no parcels: the sides come from the tenure relations that point at it, VERTAUSCHT for land
 * given away and GETAUSCHT for land received, and reads leave out parcels in the trash. Counts,
 * sums and the rating are therefore computed at each read. A save stores the agreement first and
 * then rewrites its linked relations in the same transaction, since they carry copies of its
 * partner and period. Assigning a parcel works from the other end, through the parcel's own tenure
 * save.
 */
#include "contracts/tauschvereinbarung.h"

#include <string>

#include "contracts/nutzungsverhaeltnis.h"
#include "contracts/tausch_bilanz.h"
#include "contracts/vertragspartner.h"
#include "core/ids.h"
#include "core/text.h"

namespace tessavon::contracts {

namespace {

// A count or area sum over the live parcels of one kind linked to the
// agreement `tv`.
std::string side_subquery(std::string_view aggregate, std::string_view kind, std::string_view alias) {
  // The arguments are pasted in as SQL text, so pass only literals from this file, no input. The
  // outer query must name the agreement table `tv`. A subquery per figure keeps the sides from
  // multiplying each other: joining 2 parcels given and 3 received in one query would yield 6 rows
  // and inflate both sums.
  return "(SELECT " + std::string(aggregate) +
         " FROM nutzungsverhaeltnis nv JOIN flaeche f ON f.id = nv.flaeche_id "
         "WHERE nv.tauschvereinbarung_id = tv.id AND nv.art = '" +
         std::string(kind) + "' AND f.deleted_at IS NULL) AS " + std::string(alias);
}

// The column order is a contract with `map_list_row`, which reads by index. SUM over no rows is
// NULL, hence the COALESCE to 0 for an empty side. The LEFT JOIN keeps agreements that have only a
// free-text partner. SQLite sorts NULL lowest, so with DESC the agreements without a start date
// come last.
const std::string& list_sql() {
  static const std::string sql =
      "SELECT tv.id, COALESCE(tv.vertragspartner, " + std::string(registry::PARTNER_DISPLAY_NAME_SQL) +
      ") AS partner_anzeige, tv.gueltig_von, tv.gueltig_bis, tv.ist_entwurf, " +
      side_subquery("COUNT(*)", "VERTAUSCHT", "anzahl_abgegeben") + ", " +
      side_subquery("COUNT(*)", "GETAUSCHT", "anzahl_erhalten") + ", " +
      side_subquery("COALESCE(SUM(f.groesse_ha), 0)", "VERTAUSCHT", "summe_abgegeben_ha") + ", " +
      side_subquery("COALESCE(SUM(f.groesse_ha), 0)", "GETAUSCHT", "summe_erhalten_ha") +
      " FROM tauschvereinbarung tv LEFT JOIN vertragspartner pp ON pp.id = tv.vertragspartner_id "
      "WHERE tv.betrieb_id = ?1 ORDER BY tv.gueltig_von DESC, tv.updated_at DESC";
  return sql;
}

// Here the free text and the stored partner's name stay separate columns, where the list merges
// them. `map_detail_row` reads by index: texts in columns 1 to 6, the draft flag in 7.
const std::string& detail_sql() {
  static const std::string sql =
      "SELECT tv.id, tv.vertragspartner, tv.vertragspartner_id, " + std::string(registry::PARTNER_DISPLAY_NAME_SQL) +
      ", tv.gueltig_von, tv.gueltig_bis, tv.notizen, tv.ist_entwurf "
      "FROM tauschvereinbarung tv LEFT JOIN vertragspartner pp ON pp.id = tv.vertragspartner_id "
      "WHERE tv.id = ?1 AND tv.betrieb_id = ?2";
  return sql;
}

// Sorted across both sides at once; the loader splits the rows in this order, so each side ends up
// sorted by name too.
constexpr std::string_view kDetailParcels =
    "SELECT nv.flaeche_id, nv.art, f.name, f.groesse_ha FROM nutzungsverhaeltnis nv "
    "JOIN flaeche f ON f.id = nv.flaeche_id "
    "WHERE nv.tauschvereinbarung_id = ?1 AND nv.betrieb_id = ?2 AND f.deleted_at IS NULL "
    "ORDER BY f.name COLLATE NOCASE ASC";

// Reads columns `first` … `first + n - 1` as optional texts.
Result<void> read_texts(const db::Row& row, int first, std::initializer_list<std::optional<std::string>*> out) {
  // The order of `out` must match the SELECT's columns, since nothing but the position ties a
  // field to its column. NULL becomes an empty optional. The first failure stops the reading with
  // earlier fields already filled, so the callers discard the whole record.
  int i = first;
  for (auto* field : out) {
    auto v = row.get<std::optional<std::string>>(i++);
    if (!v) return fail(std::move(v.error()));
    *field = std::move(*v);
  }
  return {};
}

Result<TauschvereinbarungListItem> map_list_row(const db::Row& row) {
  TauschvereinbarungListItem item;
  auto id = row.get<std::string>(0);
  if (!id) return fail(std::move(id.error()));
  item.id = std::move(*id);
  if (auto r = read_texts(row, 1, {&item.vertragspartner_name, &item.gueltig_von, &item.gueltig_bis}); !r) {
    return fail(std::move(r.error()));
  }
  auto entwurf = row.get<bool>(4);
  auto na = row.get<std::int64_t>(5);
  auto ne = row.get<std::int64_t>(6);
  auto sa = row.get<double>(7);
  auto se = row.get<double>(8);
  if (!entwurf) return fail(std::move(entwurf.error()));
  if (!na) return fail(std::move(na.error()));
  if (!ne) return fail(std::move(ne.error()));
  if (!sa) return fail(std::move(sa.error()));
  if (!se) return fail(std::move(se.error()));
  item.ist_entwurf = *entwurf;
  item.anzahl_abgegeben = *na;
  item.anzahl_erhalten = *ne;
  item.summe_abgegeben_ha = *sa;
  item.summe_erhalten_ha = *se;
  // Only the text is kept, as the list row has no field for the difference. With parcels on both
  // sides, 2.0 ha against 2.3 ha is UNAUSGEGLICHEN: 0.3 is over 0.25, and 0.3 / 2.3 is about 0.13,
  // over 0.1. At 5.0 against 5.3 ha the share is only about 0.06, so the result is OK.
  item.bilanz = rate_tausch_bilanz(*na, *ne, *sa, *se).bilanz;
  return item;
}

// Fills only the agreement's own columns. The sides, sums and rating keep their defaults until
// `load_tauschvereinbarung_detail` adds them, so the record is not complete on its own.
Result<TauschvereinbarungDetail> map_detail_row(const db::Row& row) {
  TauschvereinbarungDetail d;
  auto id = row.get<std::string>(0);
  if (!id) return fail(std::move(id.error()));
  d.id = std::move(*id);
  if (auto r = read_texts(row, 1,
                          {&d.vertragspartner, &d.vertragspartner_id, &d.vertragspartner_name, &d.gueltig_von,
                           &d.gueltig_bis, &d.notizen});
      !r) {
    return fail(std::move(r.error()));
  }
  auto entwurf = row.get<bool>(7);
  if (!entwurf) return fail(std::move(entwurf.error()));
  d.ist_entwurf = *entwurf;
  return d;
}

// A relation as the save finds it linked to the agreement.
struct LinkedRelation {
  std::string flaeche_id;
  std::string art;
  // Rent and notes belong to the relation, not to the agreement; they are loaded so that the
  // rewrite can hand them back unchanged.
  std::optional<double> pachtzins_pro_jahr;
  std::optional<std::string> notizen;
};

// Collects the relations before the save touches them, so that no query is still stepping through
// the table while its rows are rewritten. There is no join to the parcel, hence no filter on the
// trash.
Result<std::vector<LinkedRelation>> load_linked_relations(db::Connection& conn, const std::string& betrieb_id,
                                                          const std::string& id) {
  std::vector<LinkedRelation> out;
  auto r = conn.query_each(
      "SELECT flaeche_id, art, pachtzins_pro_jahr, notizen FROM nutzungsverhaeltnis "
      "WHERE tauschvereinbarung_id = ?1 AND betrieb_id = ?2",
      {id, betrieb_id}, [&](const db::Row& row) -> Result<void> {
        LinkedRelation rel;
        auto flaeche = row.get<std::string>(0);
        if (!flaeche) return fail(std::move(flaeche.error()));
        auto art = row.get<std::string>(1);
        if (!art) return fail(std::move(art.error()));
        auto rent = row.get<std::optional<double>>(2);
        if (!rent) return fail(std::move(rent.error()));
        auto notes = row.get<std::optional<std::string>>(3);
        if (!notes) return fail(std::move(notes.error()));
        out.push_back({std::move(*flaeche), std::move(*art), *rent, std::move(*notes)});
        return {};
      });
  if (!r) return fail(std::move(r.error()));
  return out;
}

}  // namespace

void write_record(JsonStream& w, const TauschFlaeche& f) {
  w.begin_object().field("flaecheId", f.flaeche_id).field("name", f.name).field("groesseHa", f.groesse_ha).end_object();
}

void write_record(JsonStream& w, const TauschvereinbarungDetail& d) {
  w.begin_object()
      .field("id", d.id)
      .field("vertragspartner", d.vertragspartner)
      .field("vertragspartnerId", d.vertragspartner_id)
      .field("vertragspartnerName", d.vertragspartner_name)
      .field("gueltigVon", d.gueltig_von)
      .field("gueltigBis", d.gueltig_bis)
      .field("notizen", d.notizen)
      .field("istEntwurf", d.ist_entwurf)
      .key("abgegeben");
  write_record_array(w, d.abgegeben);
  w.key("erhalten");
  write_record_array(w, d.erhalten);
  w.field("summeAbgegebenHa", d.summe_abgegeben_ha)
      .field("summeErhaltenHa", d.summe_erhalten_ha)
      .field("bilanz", d.bilanz)
      .field("differenzHa", d.differenz_ha)
      .end_object();
}

// `vertragspartnerName` may hold the free text here, while the same key in the detail holds only
// the stored partner's name.
void write_record(JsonStream& w, const TauschvereinbarungListItem& item) {
  w.begin_object()
      .field("id", item.id)
      .field("vertragspartnerName", item.vertragspartner_name)
      .field("gueltigVon", item.gueltig_von)
      .field("gueltigBis", item.gueltig_bis)
      .field("istEntwurf", item.ist_entwurf)
      .field("anzahlAbgegeben", item.anzahl_abgegeben)
      .field("anzahlErhalten", item.anzahl_erhalten)
      .field("summeAbgegebenHa", item.summe_abgegeben_ha)
      .field("summeErhaltenHa", item.summe_erhalten_ha)
      .field("bilanz", item.bilanz)
      .end_object();
}

// Each key has a default, so even an empty object decodes; what is required is decided in
// `db_save_tauschvereinbarung`. A missing `id` means a new agreement.
const tessavon::RecordSchema<SaveTauschvereinbarungInput>& SaveTauschvereinbarungInput::schema() {
  using S = SaveTauschvereinbarungInput;
  static const auto schema = tessavon::RecordSchema<S>("SaveTauschvereinbarungInput")
                                 .defaulted("id", &S::id, {})
                                 .defaulted("vertragspartner", &S::vertragspartner, {})
                                 .defaulted("vertragspartnerId", &S::vertragspartner_id, {})
                                 .defaulted("gueltigVon", &S::gueltig_von, {})
                                 .defaulted("gueltigBis", &S::gueltig_bis, {})
                                 .defaulted("notizen", &S::notizen, {})
                                 .defaulted("istEntwurf", &S::ist_entwurf, false);
  return schema;
}

// One unreadable row fails the whole list instead of being skipped. A farm without agreements gets
// an empty list.
Result<std::vector<TauschvereinbarungListItem>> db_list_tauschvereinbarungen(db::Connection& conn,
                                                                             const std::string& betrieb_id) {
  std::vector<TauschvereinbarungListItem> out;
  auto r = conn.query_each(list_sql(), {betrieb_id}, [&](const db::Row& row) -> Result<void> {
    auto item = map_list_row(row);
    if (!item) return fail(std::move(item.error()));
    out.push_back(std::move(*item));
    return {};
  });
  if (!r) return fail(std::move(r.error()));
  return out;
}

// Has three outcomes: an error, an empty optional when the farm has no such agreement, or the full
// detail. The agreement is looked up first, so an agreement without parcels still returns a
// detail, with two empty sides.
Result<std::optional<TauschvereinbarungDetail>> load_tauschvereinbarung_detail(db::Connection& conn,
                                                                               const std::string& betrieb_id,
                                                                               const std::string& id) {
  auto detail = conn.query_row_optional(detail_sql(), {id, betrieb_id}, map_detail_row);
  if (!detail) return fail(std::move(detail.error()));
  if (!*detail) return std::optional<TauschvereinbarungDetail>{};
  TauschvereinbarungDetail d = std::move(**detail);

  // All rows are read before they are sorted onto the sides.
  struct SideRow {
    std::string art;
    TauschFlaeche flaeche;
  };
  std::vector<SideRow> rows;
  auto r = conn.query_each(kDetailParcels, {id, betrieb_id}, [&](const db::Row& row) -> Result<void> {
    SideRow s;
    auto flaeche = row.get<std::string>(0);
    if (!flaeche) return fail(std::move(flaeche.error()));
    auto art = row.get<std::string>(1);
    if (!art) return fail(std::move(art.error()));
    auto name = row.get<std::string>(2);
    if (!name) return fail(std::move(name.error()));
    auto ha = row.get<double>(3);
    if (!ha) return fail(std::move(ha.error()));
    rows.push_back({std::move(*art), {std::move(*flaeche), std::move(*name), *ha}});
    return {};
  });
  if (!r) return fail(std::move(r.error()));
  for (auto& row : rows) {
    // A linked relation of another kind counts on neither side, which matches the two kinds the
    // list's subqueries select.
    if (row.art == "VERTAUSCHT") {
      d.summe_abgegeben_ha += row.flaeche.groesse_ha;
      d.abgegeben.push_back(std::move(row.flaeche));
    } else if (row.art == "GETAUSCHT") {
      d.summe_erhalten_ha += row.flaeche.groesse_ha;
      d.erhalten.push_back(std::move(row.flaeche));
    }
  }
  // The rating rule is the one the list uses, fed with the parcels just sorted. With 4.0 ha given
  // and nothing received, the text is SEITE_LEER and the difference 4.0.
  const auto rating =
      rate_tausch_bilanz(static_cast<std::int64_t>(d.abgegeben.size()), static_cast<std::int64_t>(d.erhalten.size()),
                         d.summe_abgegeben_ha, d.summe_erhalten_ha);
  d.bilanz = rating.bilanz;
  d.differenz_ha = rating.differenz_ha;
  return std::optional<TauschvereinbarungDetail>(std::move(d));
}

// Input checks come before the transaction, so rejected input writes nothing. The trimmed values
// are both what is checked and what is stored.
Result<TauschvereinbarungDetail> db_save_tauschvereinbarung(db::Connection& conn, const std::string& betrieb_id,
                                                            const SaveTauschvereinbarungInput& input) {
  const auto partner_text = trim_to_option(input.vertragspartner);
  const auto partner_id = trim_to_option(input.vertragspartner_id);
  // Exactly one kind of partner is allowed: both fail here, neither fails below, and a stored
  // partner must belong to this farm.
  if (partner_text && partner_id) return fail("Entweder Vertragspartner oder Freitext angeben, nicht beides.");
  if (partner_id) {
    auto exists = vertragspartner_exists(conn, betrieb_id, *partner_id);
    if (!exists) return fail(std::move(exists.error()));
    if (!*exists) return fail(std::string(kVertragspartnerNichtGefunden));
  } else if (!partner_text) {
    return fail("Vertragspartner ist für eine Tauschvereinbarung erforderlich.");
  }
  const auto von = trim_to_option(input.gueltig_von);
  const auto bis = trim_to_option(input.gueltig_bis);
  if (auto c = check_gueltigkeit(von, bis); !c) return fail(std::move(c.error()));
  // Only a draft may lack a start date; the partner is required even for a draft.
  if (!von && !input.ist_entwurf) return fail("Gültig von ist für eine Tauschvereinbarung erforderlich.");
  const auto notizen = trim_to_option(input.notizen);

  // From here to the commit, the agreement and the copies in its relations change as one unit. If
  // a single relation cannot be rewritten, the function returns before the commit.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  std::string id;
  // The presence of an id alone chooses between insert and update. An id that matches nothing is
  // not inserted as new.
  if (!input.id) {
    id = new_entity_id("tauschvereinbarung");
    auto inserted = conn.execute(
        "INSERT INTO tauschvereinbarung (id, betrieb_id, vertragspartner, vertragspartner_id, gueltig_von, "
        "gueltig_bis, notizen, ist_entwurf) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {id, betrieb_id, partner_text, partner_id, von, bis, notizen, input.ist_entwurf ? 1 : 0});
    if (!inserted) return fail(std::move(inserted.error()));
  } else {
    id = *input.id;
    auto updated = conn.execute(
        "UPDATE tauschvereinbarung SET vertragspartner = ?1, vertragspartner_id = ?2, gueltig_von = ?3, "
        "gueltig_bis = ?4, notizen = ?5, ist_entwurf = ?6, updated_at = datetime('now') "
        "WHERE id = ?7 AND betrieb_id = ?8",
        {partner_text, partner_id, von, bis, notizen, input.ist_entwurf ? 1 : 0, id, betrieb_id});
    if (!updated) return fail(std::move(updated.error()));
    // SQLite counts matched rows, so saving unchanged values still counts as 1. Zero means the id
    // is unknown or belongs to another farm.
    if (*updated == 0) return fail(std::string(kTauschvereinbarungNichtGefunden));
  }

  // Every linked relation is written again, so that it carries the
  // agreement's partner and period just stored (the write copies them in);
  // relations of parcels in the trash included, which makes the save fail
  // until such a parcel is restored or deleted for good.
  auto linked = load_linked_relations(conn, betrieb_id, id);
  if (!linked) return fail(std::move(linked.error()));
  // A newly inserted agreement has no relations linked yet, so this loop does its work after an
  // update.
  for (const auto& rel : *linked) {
    // Partner and dates stay empty on purpose: the write takes them from the agreement through
    // `tauschvereinbarung_id`. That is why the agreement row has to be stored before this loop.
    SaveNutzungsverhaeltnisInput write;
    write.flaeche_id = rel.flaeche_id;
    write.art = rel.art;
    write.pachtzins_pro_jahr = rel.pachtzins_pro_jahr;
    write.notizen = rel.notizen;
    write.tauschvereinbarung_id = id;
    // Not strict, because a draft may have no start date and a strict write would demand one. The
    // bare write is used since `db_save_nutzungsverhaeltnis` runs a transaction of its own, while
    // this one must stay open until the last relation is done.
    if (auto w = write_nutzungsverhaeltnis(conn, betrieb_id, write, false); !w) return fail(std::move(w.error()));
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));

  // Reads the result back instead of building it from the input, because the sides, the rating and
  // the partner's display name come from other tables. The commit is already done, so an error
  // from here on does not undo the save.
  auto saved = load_tauschvereinbarung_detail(conn, betrieb_id, id);
  if (!saved) return fail(std::move(saved.error()));
  if (!*saved) return fail(std::string(kTauschvereinbarungNichtGefunden));
  return std::move(**saved);
}

// A single statement, so it needs no explicit transaction. The relations survive with their kind
// and the partner and period copied into them; only the link is cleared. SQLite does this only
// while foreign key enforcement is on for the connection.
Result<void> db_delete_tauschvereinbarung(db::Connection& conn, const std::string& betrieb_id, const std::string& id) {
  // The foreign key unlinks the relations (ON DELETE SET NULL).
  auto deleted = conn.execute("DELETE FROM tauschvereinbarung WHERE id = ?1 AND betrieb_id = ?2", {id, betrieb_id});
  if (!deleted) return fail(std::move(deleted.error()));
  if (*deleted == 0) return fail(std::string(kTauschvereinbarungNichtGefunden));
  return {};
}

// Links a parcel to an agreement, moves it to another one, or takes it out when no id is given.
// The relation is read and then saved again in separate steps, relying on the caller holding the
// connection throughout.
Result<void> db_assign_flaeche_to_tauschvereinbarung(db::Connection& conn, const std::string& betrieb_id,
                                                     const std::string& flaeche_id,
                                                     const std::optional<std::string>& tauschvereinbarung_id) {
  auto current = load_active_nutzungsverhaeltnis(conn, betrieb_id, flaeche_id);
  if (!current) return fail(std::move(current.error()));
  if (!*current) return fail("Fläche hat keine Bewirtschaftung.");
  const Nutzungsverhaeltnis& nv = **current;
  // Only these two kinds form the sides of an agreement; a relation of another kind would be
  // linked but appear on neither.
  if (nv.art != "GETAUSCHT" && nv.art != "VERTAUSCHT") {
    return fail("Nur Getauscht/Getauscht (abgegeben) kann einer Tauschvereinbarung zugeordnet werden.");
  }
  // The save takes the relation as a whole, so each current value is carried over and only the
  // agreement link differs. A new field of the relation has to be added here too.
  SaveNutzungsverhaeltnisInput write;
  write.flaeche_id = flaeche_id;
  write.art = nv.art;
  write.vertragspartner = nv.vertragspartner;
  write.vertragspartner_id = nv.vertragspartner_id;
  write.tauschvereinbarung_id = tauschvereinbarung_id;
  write.gueltig_von = nv.gueltig_von;
  write.gueltig_bis = nv.gueltig_bis;
  write.pachtzins_pro_jahr = nv.pachtzins_pro_jahr;
  write.notizen = nv.notizen;
  // Joining an agreement checks the relation's own partner and start like
  // any tenure save. Leaving it must not: the relation holds what its
  // agreement copied in, which may be no partner or no start at all (an
  // agreement drafted without start, or one carried over from old data), and
  // a parcel must always be able to leave.
  const bool joins = trim_to_option(tauschvereinbarung_id).has_value();
  auto saved = db_save_nutzungsverhaeltnis(conn, betrieb_id, write, joins);
  // Only success or failure is passed on; the relation read back by the save is dropped.
  if (!saved) return fail(std::move(saved.error()));
  return {};
}

}  // namespace tessavon::contracts
