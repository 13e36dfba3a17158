/*
 * Keeps contract partners as rows of one farm and hands them out as records, with deletion only
 * marked in the row. The column order from id to ort ties the parts together: the SELECT texts
 * name it, `map_vertragspartner_row` reads by position and `texts_of` lists the members in step. A
 * save checks its input, writes one UPDATE or INSERT and then loads the row again for its answer.
 * Reads, updates and deletes all filter on the farm and on `deleted_at IS NULL`, so a partner of
 * another farm looks the same as a missing one.
 */
#include "contracts/vertragspartner.h"

#include <array>

#include "core/ids.h"
#include "core/text.h"

namespace tessavon::contracts {

namespace {

// `map_vertragspartner_row` reads these columns by index, so a change of their order must be made
// there and in the list query too.
constexpr std::string_view kSelectLivePartner =
    "SELECT id, firma, vorname, nachname, email, telefon, strasse, plz, ort FROM vertragspartner "
    "WHERE id = ?1 AND betrieb_id = ?2 AND deleted_at IS NULL";

// The eight texts in the order the statements name them.
std::array<std::optional<std::string>*, 8> texts_of(VertragspartnerFelder& f) {
  // The pointers lead into `f`, so the array must not outlive it. A swapped pair here would put
  // texts into the wrong members without any error, since all eight have the same type.
  return {&f.firma, &f.vorname, &f.nachname, &f.email, &f.telefon, &f.strasse, &f.plz, &f.ort};
}

}  // namespace

void write_record(JsonStream& w, const Vertragspartner& p) {
  w.begin_object()
      .field("id", p.id)
      .field("firma", p.firma)
      .field("vorname", p.vorname)
      .field("nachname", p.nachname)
      .field("email", p.email)
      .field("telefon", p.telefon)
      .field("strasse", p.strasse)
      .field("plz", p.plz)
      .field("ort", p.ort)
      .end_object();
}

const tessavon::RecordSchema<SaveVertragspartnerInput>& SaveVertragspartnerInput::schema() {
  using S = SaveVertragspartnerInput;
  // Built on the first call and shared afterwards. Each field has an empty default, which for the
  // id leads a save to its INSERT branch.
  static const auto schema = tessavon::RecordSchema<S>("SaveVertragspartnerInput")
                                 .defaulted("id", &S::id, {})
                                 .defaulted("firma", &S::firma, {})
                                 .defaulted("vorname", &S::vorname, {})
                                 .defaulted("nachname", &S::nachname, {})
                                 .defaulted("email", &S::email, {})
                                 .defaulted("telefon", &S::telefon, {})
                                 .defaulted("strasse", &S::strasse, {})
                                 .defaulted("plz", &S::plz, {})
                                 .defaulted("ort", &S::ort, {});
  return schema;
}

Result<Vertragspartner> map_vertragspartner_row(const db::Row& row) {
  Vertragspartner p;
  auto id = row.get<std::string>(0);
  if (!id) return fail(std::move(id.error()));
  p.id = std::move(*id);
  // Column 0 is the id, so the texts start at 1: `firma` is read from column 1 and `ort`, the
  // eighth, from column 8.
  int column = 1;
  for (std::optional<std::string>* text : texts_of(p)) {
    // Read as an optional because a NULL text is a normal value here, unlike the id above.
    auto v = row.get<std::optional<std::string>>(column++);
    if (!v) return fail(std::move(v.error()));
    *text = std::move(*v);
  }
  return p;
}

Result<VertragspartnerFelder> check_vertragspartner(const VertragspartnerFelder& input) {
  VertragspartnerFelder n = input;
  // Trimming comes before the name rule, so that blanks don't count as a name: firma "  " with
  // vorname "Anna" and no nachname ends as no firma and half a name, and is refused.
  for (std::optional<std::string>* text : texts_of(n)) *text = trim_to_option(*text);
  if (!n.firma && !(n.vorname && n.nachname)) return fail("Bitte Firma oder Vorname und Nachname angeben.");
  return n;
}

Result<std::vector<Vertragspartner>> db_list_vertragspartner(db::Connection& conn, const std::string& betrieb_id) {
  std::vector<Vertragspartner> out;
  // A row with a firma sorts by it even when it also has a nachname. NOCASE folds ASCII letters
  // only, so a name that starts with "Ö" comes after those with "Z".
  auto r = conn.query_each(
      "SELECT id, firma, vorname, nachname, email, telefon, strasse, plz, ort FROM vertragspartner "
      "WHERE betrieb_id = ?1 AND deleted_at IS NULL "
      "ORDER BY COALESCE(firma, nachname) COLLATE NOCASE ASC, vorname COLLATE NOCASE ASC",
      {betrieb_id}, [&](const db::Row& row) -> Result<void> {
        auto p = map_vertragspartner_row(row);
        if (!p) return fail(std::move(p.error()));
        out.push_back(std::move(*p));
        return {};
      });
  // An error gives up the whole list; rows already gathered in `out` are not returned.
  if (!r) return fail(std::move(r.error()));
  return out;
}

Result<Vertragspartner> db_save_vertragspartner(db::Connection& conn, const std::string& betrieb_id,
                                                const SaveVertragspartnerInput& input) {
  // Only the eight texts go through the check; the id is trimmed separately below. The statements
  // bind `v`, never the raw input.
  const auto checked = check_vertragspartner(input);
  if (!checked) return fail(checked.error());
  const VertragspartnerFelder& v = *checked;

  std::string id;
  if (auto given = trim_to_option(input.id)) {
    id = std::move(*given);
    // All eight texts are written, so one left out of the input is cleared rather than kept. A
    // caller must send the full partner, not just its changes.
    auto changed = conn.execute(
        "UPDATE vertragspartner SET firma = ?1, vorname = ?2, nachname = ?3, email = ?4, telefon = ?5, "
        "strasse = ?6, plz = ?7, ort = ?8, updated_at = datetime('now') "
        "WHERE id = ?9 AND betrieb_id = ?10 AND deleted_at IS NULL",
        {v.firma, v.vorname, v.nachname, v.email, v.telefon, v.strasse, v.plz, v.ort, id, betrieb_id});
    if (!changed) return fail(std::move(changed.error()));
    // No row matched: the id is unknown, deleted or another farm's. It is an error and doesn't
    // fall back to an INSERT.
    if (*changed == 0) return fail(std::string(kVertragspartnerNichtGefunden));
  } else {
    id = new_entity_id("vertragspartner");
    auto inserted = conn.execute(
        "INSERT INTO vertragspartner (id, betrieb_id, firma, vorname, nachname, email, telefon, strasse, plz, ort) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {id, betrieb_id, v.firma, v.vorname, v.nachname, v.email, v.telefon, v.strasse, v.plz, v.ort});
    if (!inserted) return fail(std::move(inserted.error()));
  }
  // Both branches leave the row's id in `id`, so one read serves the new and the changed partner.
  auto saved = load_vertragspartner(conn, betrieb_id, id);
  if (!saved) return fail(std::move(saved.error()));
  if (!*saved) return fail(std::string(kVertragspartnerNichtGefunden));
  return std::move(**saved);
}

Result<void> db_delete_vertragspartner(db::Connection& conn, const std::string& betrieb_id,
                                       const std::string& vertragspartner_id) {
  // The filter on `deleted_at` keeps the time of the first deletion: a second call changes no row
  // and answers "nicht gefunden".
  auto changed = conn.execute(
      "UPDATE vertragspartner SET deleted_at = datetime('now'), updated_at = datetime('now') "
      "WHERE id = ?1 AND betrieb_id = ?2 AND deleted_at IS NULL",
      {vertragspartner_id, betrieb_id});
  if (!changed) return fail(std::move(changed.error()));
  if (*changed == 0) return fail(std::string(kVertragspartnerNichtGefunden));
  return {};
}

Result<std::optional<Vertragspartner>> load_vertragspartner(db::Connection& conn, const std::string& betrieb_id,
                                                            const std::string& vertragspartner_id) {
  // The id is ?1 and the farm ?2, the reverse of this function's own parameters; both are strings,
  // so the compiler wouldn't notice a swap.
  return conn.query_row_optional(kSelectLivePartner, {vertragspartner_id, betrieb_id}, map_vertragspartner_row);
}

// A missing partner is the value false; an error means that the query itself failed.
Result<bool> vertragspartner_exists(db::Connection& conn, const std::string& betrieb_id,
                                    const std::string& vertragspartner_id) {
  auto n = conn.query_value<std::int64_t>(
      "SELECT COUNT(*) FROM vertragspartner WHERE id = ?1 AND betrieb_id = ?2 AND deleted_at IS NULL",
      {vertragspartner_id, betrieb_id});
  if (!n) return fail(std::move(n.error()));
  return *n > 0;
}

Result<std::optional<std::string>> vertragspartner_display_name(db::Connection& conn, const std::string& betrieb_id,
                                                                const std::string& vertragspartner_id) {
  auto p = load_vertragspartner(conn, betrieb_id, vertragspartner_id);
  if (!p) return fail(std::move(p.error()));
  if (!*p) return std::optional<std::string>{};
  if ((*p)->firma) return (*p)->firma;
  // The trim removes the joining space when one name is missing: no vorname and "Huber" give "
  // Huber", then "Huber". The result is copied into a string of its own because the trimmed view
  // points into `joined`.
  const std::string joined = (*p)->vorname.value_or("") + " " + (*p)->nachname.value_or("");
  return std::optional<std::string>(std::string(trim_unicode(joined)));
}

}  // namespace tessavon::contracts
