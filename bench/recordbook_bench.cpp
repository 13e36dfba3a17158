// Times the field record book's commands through the real dispatcher on a
// copy of a database file made by generate_bench_farm (the copy takes the
// writes; the file itself is left alone), and sets each figure beside bare
// SQLite doing the same rows:
// - the reads (the card, the booking preview, the plausibility list): every
//   statement one call runs, traced and run by the sqlite3 command-line
//   tool, and the slowest of them alone (as in register_bench);
// - a write: the same row write and log row as prepared statements in one
//   transaction, then the card's traced statements, since every single
//   write answers with the fresh card;
// - a bulk booking: the same inserts and log rows for every field as
//   prepared statements in one transaction.
// The booking preview touches no database and has no floor.
//
//   recordbook_bench FILE.db [--runs N] [--sqlite3 PATH] [--repeat K] [--fresh] [--pause MS]
//
// Per command: two warm-up calls, then N timed calls; the median is shown.
// With --fresh each read is also timed in a fresh process of its own, each
// call after a pause (bench_support.h).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_tables.h"
#include "bench_support.h"
#include "core/allocator.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/ids.h"
#include "database/open.h"
#include "database/pool.h"
#include "page_side.h"
#include "shell/dispatcher.h"
#include "shell/task_pool.h"

namespace {

using namespace tessavon;
using bench::Clock;

const std::string kProgram = "recordbook_bench";

[[noreturn]] void die(const std::string& what) { bench::die(kProgram, what); }

constexpr const char* kOplogInsert =
    "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
    "?7)";
constexpr const char* kMassnahmeInsert =
    "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, duenger_art, menge_pro_ha, menge_einheit, "
    "stickstoff_gesamt_kg_ha, created_device_id, flaeche_ha_bei_erfassung) VALUES (?1, ?2, 'DUENGUNG', '2024-04-01', "
    "'Gülle', 'ORGANISCH', 20.0, 'm³/ha', 60.0, 'device-bench', ?3)";
constexpr const char* kDuengebedarfUpsert =
    "INSERT INTO duengebedarf (id, schlag_jahr_id, kultur, stickstoff_bedarf_kg_ha, phosphor_bedarf_kg_ha, "
    "ermittelt_am, methode_quelle) VALUES (?1, ?2, 'Winterweizen', 170.0, 55.0, '2024-02-15', 'Bench') "
    "ON CONFLICT(schlag_jahr_id) DO UPDATE SET kultur = excluded.kultur, stickstoff_bedarf_kg_ha = "
    "excluded.stickstoff_bedarf_kg_ha, phosphor_bedarf_kg_ha = excluded.phosphor_bedarf_kg_ha, ermittelt_am = "
    "excluded.ermittelt_am, methode_quelle = excluded.methode_quelle, deleted_at = NULL, updated_at = datetime('now')";

// Bare SQLite on the benchmark's connection: statements prepared once, then
// bound and stepped through.
class Bare {
 public:
  explicit Bare(db::Connection& conn) : conn_(conn) {}

  db::Statement& statement(const std::string& sql) {
    for (auto& [text, stmt] : prepared_) {
      if (text == sql) return stmt;
    }
    auto s = conn_.prepare(sql);
    if (!s) die("prepare: " + s.error() + " in " + sql);
    prepared_.emplace_back(sql, std::move(*s));
    return prepared_.back().second;
  }

  void run(const std::string& sql, db::Params params) {
    auto& s = statement(sql);
    s.reset();
    // Each statement takes the leading values it names (?1 … ?n).
    const auto n = std::min<std::size_t>(params.size(), sqlite3_bind_parameter_count(s.handle()));
    if (auto b = s.bind(std::span<const db::Param>(params.begin(), n)); !b) die("bind: " + b.error());
    for (;;) {
      auto more = s.step();
      if (!more) die("step: " + more.error() + " in " + sql);
      if (!*more) break;
    }
    s.reset();
  }

  // A log row as the writers append it; the payload is the row's values as
  // compact JSON.
  void log(const std::string& entity, const std::string& id, bool is_delete, const tessavon::SortedJson& payload) {
    const std::string op = tessavon::new_entity_id("op");
    const std::optional<std::string> text =
        is_delete ? std::nullopt : std::optional<std::string>(tessavon::write_json(payload));
    const std::string hlc = "bench-" + std::to_string(++clock_);
    run(kOplogInsert, {op, entity, id, is_delete ? "DELETE" : "UPSERT", text, "device-bench", hlc});
  }

  // The card's statements as one call of the card ran them (traced).
  void card(const std::vector<std::string>& statements) {
    for (const auto& sql : statements) run(sql, {});
  }

  void begin() { run("BEGIN", {}); }
  void commit() { run("COMMIT", {}); }

 private:
  db::Connection& conn_;
  std::vector<std::pair<std::string, db::Statement>> prepared_;
  long clock_ = 0;
};

struct Figure {
  std::string name;
  double median_ms = 0.0;
  std::optional<double> bare_ms;
  std::string bare_kind;
};

void print(const Figure& f) {
  if (f.bare_ms) {
    std::printf("%-42s %10.3f %12.3f %8.1f  %s\n", f.name.c_str(), f.median_ms, *f.bare_ms, f.median_ms / *f.bare_ms,
                f.bare_kind.c_str());
  } else {
    std::printf("%-42s %10.3f %12s %8s  %s\n", f.name.c_str(), f.median_ms, "-", "-", f.bare_kind.c_str());
  }
  std::fflush(stdout);
}

// Times `runs` calls of `timed`, each after an untimed `prepare`.
double time_median_ms(int runs, const std::function<void()>& prepare, const std::function<void()>& timed) {
  std::vector<double> times;
  for (int i = 0; i < runs + 2; ++i) {
    if (prepare) prepare();
    const auto start = Clock::now();
    timed();
    if (i >= 2) times.push_back(bench::seconds_since(start));
  }
  return bench::median(times) * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs do (core/allocator.h).
  tessavon::keep_freed_memory();
  const auto options = bench::parse_options(argc, argv, kProgram);
  const std::filesystem::path source = options.file;
  const std::string sqlite_tool = options.sqlite3;
  const int runs = options.runs;
  const int repeat = options.repeat;

  const auto work_dir = std::filesystem::temp_directory_path() / ("recordbook-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work_dir);
  const auto db_path = work_dir / "bench.db";
  std::filesystem::copy_file(source, db_path);
  if (auto s = tessavon::init_error_log(work_dir); !s) die(s.error());
  auto opened = db::open_database(db_path);
  if (!opened) die("open: " + opened.error());

  const int jahr = db::resolve_jahr(std::nullopt);
  std::string farm, schlag, schlag_jahr_id;
  std::vector<std::string> schlag_ids, schlag_jahr_ids;
  std::vector<double> flaechen;
  {
    auto& conn = *opened;
    auto f = db::load_active_betrieb_id(conn);
    if (!f) die("no active farm: " + f.error());
    farm = *f;
    auto s = conn.query_value<std::string>(
        "SELECT id FROM schlag WHERE betrieb_id = ?1 ORDER BY name COLLATE NOCASE LIMIT 1 OFFSET "
        "(SELECT COUNT(*) / 2 FROM schlag WHERE betrieb_id = ?1)",
        {farm});
    if (!s) die("the active farm has no field");
    schlag = *s;
    auto r = conn.query_each(
        "SELECT s.id, sj.id, (SELECT COALESCE(SUM(groesse_ha), 0) FROM flaeche WHERE schlag_id = s.id AND deleted_at "
        "IS NULL) FROM schlag s JOIN schlag_jahr sj ON sj.schlag_id = s.id AND sj.jahr = ?2 WHERE s.betrieb_id = ?1 "
        "ORDER BY s.name COLLATE NOCASE",
        {farm, jahr}, [&](const db::Row& row) -> Result<void> {
          schlag_ids.push_back(*row.get<std::string>(0));
          schlag_jahr_ids.push_back(*row.get<std::string>(1));
          flaechen.push_back(*row.get<double>(2));
          if (schlag_ids.back() == schlag) schlag_jahr_id = schlag_jahr_ids.back();
          return {};
        });
    if (!r || schlag_jahr_id.empty()) die("the farm's fields have no year rows for " + std::to_string(jahr));
  }
  db::DbState state(db_path, std::move(*opened));
  sync::LanPairingState lan;
  bench::NoPlatform platform(work_dir);
  shell::TaskPool pool(1);
  shell::Dispatcher dispatcher(tessavon::Context{platform, state, lan}, pool, app::command_table());
  const auto invoke = [&](const std::string& command, const tessavon::SortedJson& args) {
    auto a = bench::call(dispatcher, command, args);
    if (!a) die(command + ": " + a.error());
    return *a;
  };
  // Bare SQLite on the same connection, taken under the lock for each run.
  const auto bare = [&](const std::function<void(Bare&)>& work) {
    auto guard = db::lock_connection(state);
    if (!guard) die(guard.error());
    static std::optional<Bare> b;
    if (!b) b.emplace(guard->connection());
    work(*b);
  };

  const bench::SqliteTool tool{sqlite_tool, db_path, work_dir / "query.sql", repeat, kProgram};
  const tessavon::SortedJson card_args = {{"schlagId", schlag}, {"jahr", jahr}};

  // The booking preview's arguments: the card's measures and need as the
  // card answers them, and a draft fertilising.
  const auto preview_args = [&] {
    const auto card = tessavon::SortedJson::parse(invoke("get_schlag_kartei", card_args));
    tessavon::SortedJson bestehende = tessavon::SortedJson::array();
    for (const auto& m : card["massnahmen"]) {
      bestehende.push_back({{"art", m["art"]},
                            {"datum", m["datum"]},
                            {"duengerArt", m["duengerArt"]},
                            {"stickstoffGesamtKgHa", m["stickstoffGesamtKgHa"]},
                            {"phosphorKgHa", m["phosphorKgHa"]},
                            {"verfuegbarerStickstoffKgHa", m["verfuegbarerStickstoffKgHa"]}});
    }
    const auto& d = card["duengebedarf"];
    return tessavon::SortedJson{
        {"input",
         {{"stickstoffBedarfKgHa", d.is_null() ? tessavon::SortedJson(nullptr) : d["stickstoffBedarfKgHa"]},
          {"phosphorBedarfKgHa", d.is_null() ? tessavon::SortedJson(nullptr) : d["phosphorBedarfKgHa"]},
          {"bestehendeMassnahmen", bestehende},
          {"entwurf",
           {{"art", "DUENGUNG"}, {"datum", "2024-04-01"}, {"duengerArt", "ORGANISCH"}, {"stickstoffGesamtKgHa", 60}}},
          {"nminFehltWarnung", card["nminFehltWarnung"]},
          {"dbeVorhanden", !d.is_null()},
          {"nitratBelastet", card["nitratbelastet"]}}}};
  };
  const std::string kPreview = "preview_duengung_booking_cmd";
  const std::string kPlausi = "list_plausibilitaets_probleme";

  // A fresh process times one read and ends (see bench_support.h).
  if (options.fresh_case) {
    const std::string& command = *options.fresh_case;
    tessavon::SortedJson args = tessavon::SortedJson::object();
    if (command == "get_schlag_kartei") {
      args = card_args;
    } else if (command == kPreview) {
      args = preview_args();
    } else if (command != kPlausi) {
      die("no case " + command);
    }
    bench::print_fresh_runs(options,
                            [&]() -> std::vector<double> { return {bench::ms_of([&] { invoke(command, args); })}; });
    std::error_code ec;
    std::filesystem::remove_all(work_dir, ec);
    return 0;
  }

  std::printf("file %s (copy), farm %s, year %d, field %s, %zu fields, %d runs per command, sqlite3 x%d\n\n",
              source.string().c_str(), farm.c_str(), jahr, schlag.c_str(), schlag_ids.size(), runs, repeat);

  // ---- reads: against every statement they run ----
  bench::print_read_header(options.fresh);
  bench::PageSide page;
  const auto read = [&](const std::string& command, const tessavon::SortedJson& args) {
    auto f = bench::measure_read(dispatcher, state, command, args, runs, tool);
    if (!f) die(command + ": " + f.error());
    if (options.fresh) f->fresh_ms = bench::fresh_medians(options, kProgram, command).front();
    page.measure(*f, runs, kProgram);
    bench::print_read(*f);
    return *f;
  };
  const auto card_figure = read("get_schlag_kartei", card_args);
  std::vector<std::string> card_statements;
  for (const auto& t : bench::trace_statements(
           state, [&] { invoke("get_schlag_kartei", card_args); }, kProgram)) {
    card_statements.push_back(t.expanded);
  }
  // Touches no database: no floor.
  read(kPreview, preview_args());
  const auto plausi_figure = read(kPlausi, tessavon::SortedJson::object());
  std::printf("\nmain queries:\n");
  for (const auto* f : {&card_figure, &plausi_figure}) {
    std::printf("%-30s %s\n", f->command.c_str(), f->main_sql.substr(0, 160).c_str());
  }
  std::printf("\n%-42s %10s %12s %8s  %s\n", "command", "median ms", "bare ms", "ratio", "bare SQLite");

  // ---- single writes: each answers with the fresh card ----
  // One write: `prepare` (untimed) before each call, then the command, and
  // bare: the row write and its log row in a transaction, then the card.
  const auto single_write = [&](const std::string& name, const std::function<void()>& prepare,
                                const std::string& command, const std::function<tessavon::SortedJson()>& args,
                                const std::function<void(Bare&)>& bare_write, const std::string& kind) {
    Figure f{name};
    f.median_ms = time_median_ms(runs, prepare, [&] { invoke(command, args()); });
    f.bare_ms = time_median_ms(runs, prepare, [&] {
      bare([&](Bare& b) {
        b.begin();
        bare_write(b);
        b.commit();
        b.card(card_statements);
      });
    });
    f.bare_kind = kind + " + log row in a transaction, then the card";
    print(f);
  };

  const tessavon::SortedJson schlag_jahr_input = {{"schlagId", schlag},       {"jahr", jahr},
                                                  {"kultur", "Winterweizen"}, {"eppoCode", "TRZAW"},
                                                  {"sorte", "Asory"},         {"aussaatDatum", "2023-10-05"},
                                                  {"nitratbelastet", true},   {"notizen", "Bench"}};
  single_write(
      "upsert_schlag_jahr", nullptr, "upsert_schlag_jahr",
      [&] {
        return tessavon::SortedJson{{"input", schlag_jahr_input}};
      },
      [&](Bare& b) {
        b.run(
            "UPDATE schlag_jahr SET kultur = ?2, eppo_code = ?3, sorte = ?4, aussaat_datum = ?5, nitratbelastet = 1, "
            "notizen = ?6, updated_at = datetime('now') WHERE id = ?1",
            {schlag_jahr_id, "Winterweizen", "TRZAW", "Asory", "2023-10-05", "Bench"});
        b.log("schlag_jahr", schlag_jahr_id, false,
              {{"id", schlag_jahr_id}, {"kultur", "Winterweizen"}, {"jahr", jahr}});
      },
      "update");

  const tessavon::SortedJson massnahme = {{"schlagId", schlag},          {"jahr", jahr},
                                          {"art", "DUENGUNG"},           {"datum", std::to_string(jahr) + "-04-01"},
                                          {"bezeichnung", "Gülle"},      {"duengerArt", "ORGANISCH"},
                                          {"mengeProHa", 20.0},          {"mengeEinheit", "m³/ha"},
                                          {"stickstoffGesamtKgHa", 60.0}};
  single_write(
      "save_massnahme (new)", nullptr, "save_massnahme",
      [&] {
        return tessavon::SortedJson{{"input", massnahme}};
      },
      [&](Bare& b) {
        const std::string id = tessavon::new_entity_id("massnahme");
        b.run(kMassnahmeInsert, {id, schlag_jahr_id, 10.0});
        b.log("massnahme", id, false, {{"id", id}, {"schlag_jahr_id", schlag_jahr_id}, {"art", "DUENGUNG"}});
      },
      "insert");

  auto edit = massnahme;
  edit["massnahmeId"] =
      tessavon::SortedJson::parse(invoke("save_massnahme", {{"input", massnahme}}))["massnahmen"].back()["id"];
  const std::string edited = edit["massnahmeId"];
  single_write(
      "save_massnahme (edit)", nullptr, "save_massnahme",
      [&] {
        return tessavon::SortedJson{{"input", edit}};
      },
      [&](Bare& b) {
        b.run(
            "UPDATE massnahme SET bezeichnung = ?3, updated_at = datetime('now') WHERE id = ?1 AND "
            "schlag_jahr_id = ?2 AND deleted_at IS NULL",
            {edited, schlag_jahr_id, "Gülle"});
        b.log("massnahme", edited, false, {{"id", edited}, {"bezeichnung", "Gülle"}});
      },
      "update");

  // The deletes get a fresh row before each call.
  std::string fresh;
  single_write(
      "delete_massnahme",
      [&] {
        fresh = tessavon::new_entity_id("massnahme");
        bare([&](Bare& b) { b.run(kMassnahmeInsert, {fresh, schlag_jahr_id, 10.0}); });
      },
      "delete_massnahme",
      [&] {
        return tessavon::SortedJson{{"massnahmeId", fresh}, {"schlagId", schlag}, {"jahr", jahr}};
      },
      [&](Bare& b) {
        b.run(
            "UPDATE massnahme SET deleted_at = datetime('now'), updated_at = datetime('now') WHERE id = ?1 AND "
            "schlag_jahr_id = ?2 AND deleted_at IS NULL",
            {fresh, schlag_jahr_id});
        b.log("massnahme", fresh, true, nullptr);
      },
      "soft delete");

  constexpr const char* kProbeInsert =
      "INSERT INTO bodenprobe (id, schlag_id, probe_datum, art, methode, wert, wert_einheit) "
      "VALUES (?1, ?2, '2024-02-20', 'NMIN', 'PROBE', 42.0, 'kg/ha')";
  const tessavon::SortedJson probe = {{"schlagId", schlag},    {"jahr", jahr},       {"probeDatum", "2024-02-20"},
                                      {"art", "NMIN"},         {"methode", "PROBE"}, {"wert", 42.0},
                                      {"wertEinheit", "kg/ha"}};
  single_write(
      "save_bodenprobe (new)", nullptr, "save_bodenprobe",
      [&] {
        return tessavon::SortedJson{{"input", probe}};
      },
      [&](Bare& b) {
        const std::string pid = tessavon::new_entity_id("bodenprobe");
        b.run(kProbeInsert, {pid, schlag});
        b.log("bodenprobe", pid, false, {{"id", pid}, {"schlag_id", schlag}, {"wert", 42.0}});
      },
      "insert");
  single_write(
      "delete_bodenprobe",
      [&] {
        fresh = tessavon::new_entity_id("bodenprobe");
        bare([&](Bare& b) { b.run(kProbeInsert, {fresh, schlag}); });
      },
      "delete_bodenprobe",
      [&] {
        return tessavon::SortedJson{{"bodenprobeId", fresh}, {"schlagId", schlag}, {"jahr", jahr}};
      },
      [&](Bare& b) {
        b.run(
            "UPDATE bodenprobe SET deleted_at = datetime('now'), updated_at = datetime('now') WHERE id = ?1 AND "
            "schlag_id = ?2 AND deleted_at IS NULL",
            {fresh, schlag});
        b.log("bodenprobe", fresh, true, nullptr);
      },
      "soft delete");

  const tessavon::SortedJson bedarf = {{"schlagId", schlag},         {"jahr", jahr},
                                       {"kultur", "Winterweizen"},   {"stickstoffBedarfKgHa", 170.0},
                                       {"phosphorBedarfKgHa", 55.0}, {"ermitteltAm", "2024-02-15"},
                                       {"methodeQuelle", "Bench"}};
  const auto bare_upsert_bedarf = [&](Bare& b, const std::string& sj) {
    const std::string did = "duengebedarf-bench-" + sj;
    b.run(kDuengebedarfUpsert, {did, sj});
    b.log("duengebedarf", did, false, {{"id", did}, {"schlag_jahr_id", sj}, {"stickstoff_bedarf_kg_ha", 170.0}});
  };
  single_write(
      "upsert_duengebedarf", nullptr, "upsert_duengebedarf",
      [&] {
        return tessavon::SortedJson{{"input", bedarf}};
      },
      [&](Bare& b) { bare_upsert_bedarf(b, schlag_jahr_id); }, "insert-or-update");
  single_write(
      "delete_duengebedarf",
      [&] {
        bare([&](Bare& b) {
          b.run("UPDATE duengebedarf SET deleted_at = NULL WHERE schlag_jahr_id = ?1", {schlag_jahr_id});
        });
      },
      "delete_duengebedarf",
      [&] {
        return tessavon::SortedJson{{"schlagId", schlag}, {"jahr", jahr}};
      },
      [&](Bare& b) {
        b.run(
            "UPDATE duengebedarf SET deleted_at = datetime('now'), updated_at = datetime('now') WHERE "
            "schlag_jahr_id = ?1 AND deleted_at IS NULL",
            {schlag_jahr_id});
        b.log("duengebedarf", "duengebedarf-bench", true, nullptr);
      },
      "soft delete");

  // ---- bulk bookings for every field of the farm ----
  {
    tessavon::SortedJson input = massnahme;
    input.erase("schlagId");
    input["schlagIds"] = schlag_ids;
    Figure f{"save_bulk_massnahmen (" + std::to_string(schlag_ids.size()) + " fields)"};
    f.median_ms = time_median_ms(runs, nullptr, [&] { invoke("save_bulk_massnahmen", {{"input", input}}); });
    f.bare_ms = time_median_ms(runs, nullptr, [&] {
      bare([&](Bare& b) {
        b.begin();
        for (std::size_t i = 0; i < schlag_jahr_ids.size(); ++i) {
          const std::string id = tessavon::new_entity_id("massnahme");
          b.run(kMassnahmeInsert, {id, schlag_jahr_ids[i], flaechen[i]});
          b.log("massnahme", id, false, {{"id", id}, {"schlag_jahr_id", schlag_jahr_ids[i]}, {"art", "DUENGUNG"}});
        }
        b.commit();
      });
    });
    f.bare_kind = "the inserts and log rows in one transaction";
    print(f);
  }
  {
    tessavon::SortedJson rows = tessavon::SortedJson::array();
    for (const auto& id : schlag_ids) {
      rows.push_back({{"schlagId", id},
                      {"kultur", "Winterweizen"},
                      {"stickstoffBedarfKgHa", 170.0},
                      {"phosphorBedarfKgHa", 55.0},
                      {"nminKgHa", nullptr},
                      {"zielertragDtHa", nullptr}});
    }
    const tessavon::SortedJson input = {{"jahr", jahr},
                                        {"ermitteltAm", "2024-02-15"},
                                        {"methodeQuelle", "Bench"},
                                        {"overwriteExisting", true},
                                        {"rows", rows}};
    Figure f{"save_bulk_duengebedarf (" + std::to_string(schlag_ids.size()) + " fields)"};
    f.median_ms = time_median_ms(runs, nullptr, [&] { invoke("save_bulk_duengebedarf", {{"input", input}}); });
    f.bare_ms = time_median_ms(runs, nullptr, [&] {
      bare([&](Bare& b) {
        b.begin();
        for (const auto& sj : schlag_jahr_ids) bare_upsert_bedarf(b, sj);
        b.commit();
      });
    });
    f.bare_kind = "the inserts-or-updates and log rows in one transaction";
    print(f);
  }

  std::error_code ec;
  std::filesystem::remove_all(work_dir, ec);
  return 0;
}
