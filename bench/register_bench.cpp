// Times each read command of the register through the real dispatcher on a
// database file (made by generate_bench_farm), and sets each figure beside
// the time the sqlite3 command-line tool needs for the same command's main
// query on the same file.
//
//   register_bench FILE.db [--runs N] [--sqlite3 PATH] [--repeat K]
//
// Per command: two warm-up calls, then N timed calls (median and fastest).
// The sqlite3 figure: one sqlite3 process runs the main query K times with
// its output thrown away; the time of the same process without the queries
// is subtracted and the rest divided by K (best of three). The ratio is the
// command's median over that per-query time. The file is only read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/dispatcher.h"
#include "core/clock.h"
#include "db/flaechen.h"
#include "db/mod.h"
#include "db/pool.h"
#include "db/vertragspartner.h"
#include "error_log/error_log.h"
#include "lib/task_pool.h"

namespace {

using namespace tessavon;
using bench::Clock;

struct Case {
  std::string command;
  SortedJson args;
  std::string main_sql;
  std::vector<std::string> params;  // SQL literals for ?1, ?2, …
};

std::string quoted(const std::string& s) { return bench::sql_quoted(s); }

[[noreturn]] void die(const std::string& what) { bench::die("register_bench", what); }

// The repositories' statements, as the commands run them.
std::string parcel_list_sql(std::string_view where_order, bool deleted_at) {
  return "SELECT f.id, f.name, f.gemarkung, f.flur, f.flurstueck, f.groesse_ha, f.nutzungsart, "
         "f.bewirtschaftungsart, f.bio_status, f.schlag_id, s.name, nv.vertragspartner_id, " +
         std::string(db::PARTNER_DISPLAY_NAME_SQL) + ", nv.tauschvereinbarung_id, nv.gueltig_bis" +
         (deleted_at ? ", f.deleted_at" : "") + " FROM flaeche f LEFT JOIN schlag s ON s.id = f.schlag_id " +
         std::string(db::LATEST_NUTZUNGSVERHAELTNIS_JOIN_SQL) + " " + std::string(where_order);
}

const char* kSchlagListSql =
    "SELECT s.id, s.name, s.notizen, COUNT(f.id) AS flaeche_count, COALESCE(SUM(f.groesse_ha), 0) AS groesse_ha, "
    "sj.kultur, sj.vorfrucht, s.gewaesserrandstreifen_relevant, s.gloez_relevant, s.schutzhinweis FROM schlag s "
    "LEFT JOIN flaeche f ON f.schlag_id = s.id AND f.deleted_at IS NULL "
    "LEFT JOIN schlag_jahr sj ON sj.schlag_id = s.id AND sj.jahr = ?2 WHERE s.betrieb_id = ?1 "
    "GROUP BY s.id, s.name, s.notizen, sj.kultur, sj.vorfrucht, s.gewaesserrandstreifen_relevant, s.gloez_relevant, "
    "s.schutzhinweis ORDER BY s.name COLLATE NOCASE ASC";

std::vector<Case> cases(const std::string& farm, int jahr, const std::string& schlag, const std::string& flaeche) {
  const std::string f = quoted(farm), y = std::to_string(jahr);
  const std::string betrieb_select = "SELECT id, name, default_region, strasse, plz, ort, zusatz FROM betrieb";
  return {
      {"list_betriebe", SortedJson::object(), betrieb_select + " ORDER BY name COLLATE NOCASE ASC, created_at ASC", {}},
      {"get_betrieb", SortedJson::object(), betrieb_select + " WHERE id = ?1", {f}},
      {"list_flaechen", SortedJson::object(),
       parcel_list_sql("WHERE f.betrieb_id = ?1 AND f.deleted_at IS NULL ORDER BY f.name COLLATE NOCASE ASC", false),
       {f}},
      {"list_deleted_flaechen", SortedJson::object(),
       parcel_list_sql("WHERE f.betrieb_id = ?1 AND f.deleted_at IS NOT NULL "
                       "ORDER BY f.deleted_at DESC, f.name COLLATE NOCASE ASC",
                       true),
       {f}},
      {"get_flaeche", {{"flaecheId", flaeche}},
       "SELECT f.id, f.name, f.gemarkung, f.flur, f.flurstueck, f.groesse_ha, f.nutzungsart, f.bewirtschaftungsart, "
       "f.bio_status, f.umstellung_seit, f.oeko_kontrollverfahren_seit, f.vertragspartner, f.schlag_id, s.name, "
       "f.notizen FROM flaeche f LEFT JOIN schlag s ON s.id = f.schlag_id "
       "WHERE f.id = ?1 AND f.betrieb_id = ?2 AND f.deleted_at IS NULL",
       {quoted(flaeche), f}},
      {"get_schlag", {{"schlagId", schlag}},
       "SELECT s.id, s.name, s.notizen, s.latitude, s.longitude, COALESCE(SUM(f.groesse_ha), 0), s.geometrie, "
       "s.gewaesserrandstreifen_relevant, s.gloez_relevant, s.schutzhinweis FROM schlag s "
       "LEFT JOIN flaeche f ON f.schlag_id = s.id AND f.deleted_at IS NULL WHERE s.id = ?1 AND s.betrieb_id = ?2 "
       "GROUP BY s.id, s.name, s.notizen, s.latitude, s.longitude, s.geometrie, s.gewaesserrandstreifen_relevant, "
       "s.gloez_relevant, s.schutzhinweis",
       {quoted(schlag), f}},
      {"get_karte", {{"jahr", jahr}},
       "SELECT s.id, s.name, COALESCE(SUM(f.groesse_ha), 0), s.geometrie, s.latitude, s.longitude, sj.kultur "
       "FROM schlag s LEFT JOIN flaeche f ON f.schlag_id = s.id AND f.deleted_at IS NULL "
       "LEFT JOIN schlag_jahr sj ON sj.schlag_id = s.id AND sj.jahr = ?2 WHERE s.betrieb_id = ?1 "
       "GROUP BY s.id, s.name, s.geometrie, s.latitude, s.longitude, sj.kultur ORDER BY s.name COLLATE NOCASE ASC",
       {f, y}},
      {"list_schlaege", {{"jahr", jahr}}, kSchlagListSql, {f, y}},
      {"get_naehrstoffbilanz", {{"jahr", jahr}},
       "SELECT sj.schlag_id, m.art, m.duenger_art, m.stickstoff_gesamt_kg_ha, m.verfuegbarer_stickstoff_kg_ha, "
       "m.phosphor_kg_ha FROM massnahme m INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id "
       "INNER JOIN schlag s ON s.id = sj.schlag_id WHERE s.betrieb_id = ?1 AND sj.jahr = ?2 "
       "AND m.art = 'DUENGUNG' AND +m.deleted_at IS NULL",
       {f, y}},
      {"get_duenge_saldo_betrieb", {{"jahr", jahr}}, kSchlagListSql, {f, y}},
      {"get_farm_operations_cockpit", {{"jahr", jahr}},
       "SELECT m.id, s.id, s.name, m.art, m.datum, m.bezeichnung, m.menge_pro_ha, m.menge_einheit FROM massnahme m "
       "INNER JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id INNER JOIN schlag s ON s.id = sj.schlag_id "
       "WHERE s.betrieb_id = ?1 AND sj.jahr = ?2 AND +m.deleted_at IS NULL "
       "ORDER BY m.datum DESC, m.bezeichnung COLLATE NOCASE ASC, m.id ASC LIMIT ?3",
       {f, y, "10"}},
      {"get_anbauplan", {{"jahr", jahr}},
       "SELECT s.id, s.name, COALESCE(SUM(f.groesse_ha), 0), "
       "COALESCE(SUM(CASE WHEN f.nutzungsart = ?2 THEN f.groesse_ha ELSE 0 END), 0) FROM schlag s "
       "LEFT JOIN flaeche f ON f.schlag_id = s.id AND f.deleted_at IS NULL WHERE s.betrieb_id = ?1 "
       "GROUP BY s.id, s.name ORDER BY s.name COLLATE NOCASE ASC",
       {f, quoted("ACKERLAND")}},
      {"list_nutzungsverhaeltnisse", {{"flaecheId", flaeche}},
       "SELECT nv.id, nv.flaeche_id, nv.art, nv.vertragspartner, nv.vertragspartner_id, nv.tauschvereinbarung_id, "
       "nv.gueltig_von, nv.gueltig_bis, nv.pachtzins_pro_jahr, nv.notizen FROM nutzungsverhaeltnis nv "
       "WHERE nv.flaeche_id = ?1 AND nv.betrieb_id = ?2 ORDER BY nv.gueltig_von DESC, nv.updated_at DESC",
       {quoted(flaeche), f}},
      {"list_vertragspartner", SortedJson::object(),
       "SELECT id, firma, vorname, nachname, email, telefon, strasse, plz, ort FROM vertragspartner "
       "WHERE betrieb_id = ?1 AND deleted_at IS NULL "
       "ORDER BY COALESCE(firma, nachname) COLLATE NOCASE ASC, vorname COLLATE NOCASE ASC",
       {f}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = bench::parse_options(argc, argv, "register_bench");
  const std::filesystem::path db_path = options.file;
  const std::string sqlite_tool = options.sqlite3;
  const int runs = options.runs;
  const int repeat = options.repeat;

  const auto work_dir = std::filesystem::temp_directory_path() / ("register-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work_dir);
  if (auto s = init_error_log(work_dir); !s) die(s.error());
  auto conn = db::open_database(db_path);
  if (!conn) die("open: " + conn.error().message);

  std::string farm, schlag, flaeche;
  {
    auto f = db::load_active_betrieb_id(*conn);
    if (!f) die("no active farm: " + f.error().message);
    farm = *f;
    auto s = conn->query_value<std::string>(
        "SELECT id FROM schlag WHERE betrieb_id = ?1 ORDER BY name COLLATE NOCASE LIMIT 1 OFFSET "
        "(SELECT COUNT(*) / 2 FROM schlag WHERE betrieb_id = ?1)",
        {farm});
    if (!s) die("the active farm has no field");
    schlag = *s;
    auto p = conn->query_value<std::string>(
        "SELECT id FROM flaeche WHERE schlag_id = ?1 AND deleted_at IS NULL ORDER BY name LIMIT 1", {schlag});
    if (!p) die("the middle field has no parcel");
    flaeche = *p;
  }
  const int jahr = current_utc_year();
  db::DbState state(db_path, std::move(*conn));
  sync::LanPairingState lan;
  bench::NoPlatform platform(work_dir);
  TaskPool pool(1);
  commands::Dispatcher dispatcher(commands::Context{platform, state, lan}, pool);

  std::printf("file %s, farm %s, year %d, %d runs per command, sqlite3 x%d\n\n", db_path.string().c_str(),
              farm.c_str(), jahr, runs, repeat);
  std::printf("%-28s %10s %10s %10s %12s %8s\n", "command", "median ms", "min ms", "bytes", "sqlite3 ms", "ratio");

  const auto script = work_dir / "query.sql";
  for (const Case& c : cases(farm, jahr, schlag, flaeche)) {
    std::size_t bytes = 0;
    std::optional<std::string> error;
    for (int i = 0; i < 2 && !error; ++i) {
      auto a = bench::call(dispatcher, c.command, c.args);
      if (!a) error = a.error();
    }
    if (error) {
      std::printf("%-28s %s\n", c.command.c_str(), error->c_str());
      continue;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      auto a = bench::call(dispatcher, c.command, c.args);
      times.push_back(bench::seconds_since(start));
      if (a) bytes = a->size();
    }
    const double median = bench::median(times);
    const double fastest = *std::min_element(times.begin(), times.end());
    const double per_query =
        bench::time_sqlite3(sqlite_tool, db_path, script, bench::SqlScript{{c.main_sql}, c.params}, repeat,
                            "register_bench");
    std::printf("%-28s %10.3f %10.3f %10zu %12.3f %8.1f\n", c.command.c_str(), median * 1e3, fastest * 1e3, bytes,
                per_query * 1e3, median / per_query);
  }
  std::error_code ec;
  std::filesystem::remove_all(work_dir, ec);
  return 0;
}
