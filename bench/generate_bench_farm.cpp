// Writes a large synthetic farm into a database file for the register's read
// benchmark: by default 3,000 parcels in 300 fields (each with an outline),
// 6 harvest years with a year row, a fertiliser-need assessment and 30
// measures per field and year, soil samples, tenure relations and contract
// partners. The file is created and migrated like the program's own (so it
// also holds the demo farm); the synthetic farm becomes the active farm.
//
//   generate_bench_farm OUTPUT.db [--fields N] [--parcels-per-field N]
//                       [--years N] [--measures N]
//
// The data is deterministic (a fixed pseudo-random sequence); OUTPUT must not
// exist yet.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "database/open.h"
#include "database/sqlite.h"

namespace {

using tessavon::db::Connection;
using tessavon::db::Params;

// Farm id carried by the farm, partner, field, parcel and tenure rows. Year rows and soil samples
// carry only a schlag_id, and need assessments and measures only a schlag_jahr_id, so they belong
// to this farm through their field.
constexpr const char* kBetriebId = "betrieb-bench";

// The defaults give 300 × 10 = 3,000 parcels and 300 × 6 × 30 = 54,000 measures. parse_args
// accepts only values above zero for the four counts, so the loops in main run at least once.
struct Options {
  std::filesystem::path output;
  int fields = 300;
  int parcels_per_field = 10;
  int years = 6;
  int measures = 30;
};

// A small deterministic generator (64-bit LCG), enough for spread-out data.
class Random {
 public:
  // Steps the state, whose unsigned multiplication wraps modulo 2^64, and keeps the upper 53 bits.
  // Divided by 2^53 they give a double from 0 up to but not including 1, exactly representable.
  double unit() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }
  // Gives 0 to n - 1, because unit() stays below 1 and the cast cuts off the fraction. An array
  // indexed with below(10) therefore needs at least ten entries.
  int below(int n) { return static_cast<int>(unit() * n); }

 private:
  // The fixed start value makes the draws repeat from run to run. Adding, removing or reordering a
  // draw shifts the values of everything generated after it.
  unsigned long long state_ = 0x5EEDULL;
};

// Ends the process through std::exit, which does not run the destructors of main's locals. A
// failure during the inserts therefore never reaches the commit, and SQLite keeps none of the
// farm's rows.
void die(const std::string& what) {
  std::fprintf(stderr, "generate_bench_farm: %s\n", what.c_str());
  std::exit(1);
}

// Runs one statement and ends the program on an error. The first 60 characters of the SQL are
// enough to show the table name in the message.
void run(Connection& conn, std::string_view sql, Params params) {
  if (auto r = conn.execute_cached(sql, params); !r) die(std::string(sql.substr(0, 60)) + ": " + r.error());
}

// A roughly round outline of about `ha` hectares with `points` corners.
std::string outline(double lon, double lat, double ha, int points, Random& rnd) {
  // Radius of a circle with the wanted area: 1 ha is 10,000 m², so about 56.4 m. Each corner is
  // then moved to between 0.85 and 1.15 times that radius, so the area is only approximate.
  const double radius_m = std::sqrt(ha * 10000.0 / 3.141592653589793);
  const double m_per_deg_lat = 111250.0;
  // A degree of longitude shrinks with the cosine of the latitude, to about 68.5 km at 52° north.
  // Without this factor the outlines would be squeezed from east to west.
  const double m_per_deg_lon = m_per_deg_lat * std::cos(lat * 3.141592653589793 / 180.0);
  tessavon::Json ring = tessavon::Json::array();
  for (int i = 0; i < points; ++i) {
    const double a = 2.0 * 3.141592653589793 * i / points;
    const double r = radius_m * (0.85 + 0.3 * rnd.unit());
    ring.push_back(
        tessavon::Json::array({lon + r * std::cos(a) / m_per_deg_lon, lat + r * std::sin(a) / m_per_deg_lat}));
  }
  // GeoJSON wants a closed ring whose last position equals the first, so 24 corners give 25
  // positions, each with longitude before latitude.
  ring.push_back(ring.front());
  tessavon::Json polygon = tessavon::Json::object();
  polygon["type"] = "Polygon";
  polygon["coordinates"] = tessavon::Json::array({ring});
  return tessavon::write_json(polygon);
}

// Takes whole months off a zero-based day number. Day 59 loses 31 and then 28, leaving 0 in the
// third month: 1 March, in leap years too. The loop has no bound of its own, so day_of_year must
// stay at 364 or below; the largest value main passes is 309, which is 6 November.
std::string date(int year, int day_of_year) {
  // Day 0 … 364 of the year as a calendar date (no leap day needed here).
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned month = 0;
  while (day_of_year >= kMonthDays[month]) day_of_year -= kMonthDays[month++];
  return tessavon::format_iso_date({year, month + 1, static_cast<unsigned>(day_of_year + 1)});
}

Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Reads the value behind an option by moving the loop's own i forward, so the value is not
    // taken for an argument itself. Text without a leading number becomes 0 in atoi and is refused
    // like zero and negative values.
    const auto number = [&](int& into) {
      if (i + 1 >= argc) die("missing value after " + a);
      into = std::atoi(argv[++i]);
      if (into <= 0) die("bad value after " + a);
    };
    if (a == "--fields") {
      number(o.fields);
    } else if (a == "--parcels-per-field") {
      number(o.parcels_per_field);
    } else if (a == "--years") {
      number(o.years);
    } else if (a == "--measures") {
      number(o.measures);
    } else if (o.output.empty() && !a.starts_with("--")) {
      o.output = a;
    } else {
      die("unknown argument " + a);
    }
  }
  if (o.output.empty())
    die("usage: generate_bench_farm OUTPUT.db [--fields N] [--parcels-per-field N] [--years N] [--measures N]");
  // The generated ids are the same in every run, so a second run into a filled file would write
  // them again. A file left by a failed run has to be deleted before the next try.
  if (std::filesystem::exists(o.output)) die(o.output.string() + " exists already");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_args(argc, argv);
  auto opened = tessavon::db::open_database(o.output);
  if (!opened) die("open: " + opened.error());
  Connection& conn = *opened;
  // One transaction around all inserts spares SQLite a commit per row, and the farm appears in the
  // file either whole or not at all.
  auto tx = tessavon::db::Transaction::begin(conn);
  if (!tx) die(tx.error());

  Random rnd;
  // The harvest years count back from the current UTC year, so the dates and the crop rotation
  // move with the calendar although the random sequence is fixed.
  const int last_year = tessavon::current_utc_year();
  const int first_year = last_year - o.years + 1;
  static const char* kKulturen[] = {"Winterweizen", "Wintergerste", "Winterraps", "Silomais",
                                    "Zuckerrüben",  "Hafer",        "Körnermais", "Roggen"};
  // The repeated entries are weights for below(10): eight in ten parcels are arable land, one is
  // grassland and one is mixed. kTenure works the same way with six owned, three leased in and one
  // leased out.
  static const char* kNutzung[] = {"ACKERLAND", "ACKERLAND", "ACKERLAND", "ACKERLAND", "ACKERLAND",
                                   "ACKERLAND", "ACKERLAND", "ACKERLAND", "GRUENLAND", "ACKER_GRUENLAND"};
  static const char* kTenure[] = {"EIGEN", "EIGEN",     "EIGEN",     "EIGEN",     "EIGEN",
                                  "EIGEN", "GEPACHTET", "GEPACHTET", "GEPACHTET", "VERPACHTET"};

  run(conn, "INSERT INTO betrieb (id, name, default_region, ort) VALUES (?1, 'Benchhof Großensee', 'BB', 'Großensee')",
      {kBetriebId});
  // Replaces the value if the key already has a row, so the new farm becomes active either way.
  run(conn, "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('active_betrieb_id', ?1)", {kBetriebId});

  constexpr int kPartner = 50;
  for (int p = 0; p < kPartner; ++p) {
    const std::string id = "vp-bench-" + std::to_string(p);
    const std::string name = "Partner " + std::to_string(p);
    if (p % 2 == 0) {
      run(conn, "INSERT INTO vertragspartner (id, betrieb_id, firma, email) VALUES (?1, ?2, ?3, 'info@example.org')",
          {id, kBetriebId, "Agrar " + name});
    } else {
      run(conn, "INSERT INTO vertragspartner (id, betrieb_id, vorname, nachname) VALUES (?1, ?2, 'Max', ?3)",
          {id, kBetriebId, name});
    }
  }

  long parcels = 0, measures = 0;
  for (int s = 0; s < o.fields; ++s) {
    const std::string schlag_id = "schlag-bench-" + std::to_string(s);
    // Lays the fields on a grid 20 columns wide; field 47 lands in column 7, row 2, at 13.14° and
    // 52.03°. The steps are roughly 1.4 km by 1.7 km. With ten parcels a field has at most 32 ha
    // and an outline radius under 370 m, so neighbours do not overlap.
    const double lon = 13.0 + (s % 20) * 0.02;
    const double lat = 52.0 + (s / 20) * 0.015;
    struct Parcel {
      std::string id;
      double ha;
      const char* nutzung;
      const char* tenure;
      bool trashed;
      bool in_field;
    };
    // The parcels are drawn before anything is written because the field's outline needs their
    // total area, while their rows need the field's id. Hence the field is inserted between the
    // two loops.
    std::vector<Parcel> field_parcels;
    double field_ha = 0.0;
    for (int f = 0; f < o.parcels_per_field; ++f) {
      // Braces evaluate their values from left to right, so size, use, tenure and trash flag are
      // drawn in a fixed order. About one parcel in a hundred is trashed.
      Parcel p{"flaeche-bench-" + std::to_string(s) + "-" + std::to_string(f),
               0.2 + 3.0 * rnd.unit(),
               kNutzung[rnd.below(10)],
               kTenure[rnd.below(10)],
               rnd.below(100) == 0,
               false};
      // A leased-out parcel gets no schlag_id and does not count towards the field's area. A
      // trashed one keeps its schlag_id but is left out of the area as well.
      p.in_field = std::string_view(p.tenure) != "VERPACHTET";
      field_ha += p.in_field && !p.trashed ? p.ha : 0.0;
      field_parcels.push_back(std::move(p));
    }
    // If every parcel is leased out or trashed, field_ha is 0; the floor of 0.5 ha keeps the
    // outline from collapsing into a point. Every fifth field has no coordinates but still gets an
    // outline.
    run(conn,
        "INSERT INTO schlag (id, betrieb_id, name, notizen, latitude, longitude, geometrie, gloez_relevant) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {schlag_id, kBetriebId, (s % 3 == 0 ? "acker " : "Schlag ") + std::to_string(s),
         s % 4 == 0 ? std::optional<std::string>("Hanglage, Drainage prüfen") : std::nullopt,
         s % 5 == 0 ? std::nullopt : std::optional<double>(lat), s % 5 == 0 ? std::nullopt : std::optional<double>(lon),
         outline(lon, lat, std::max(field_ha, 0.5), 24, rnd), s % 7 == 0});
    int f = 0;
    for (const Parcel& p : field_parcels) {
      run(conn,
          "INSERT INTO flaeche (id, betrieb_id, name, gemarkung, flur, flurstueck, groesse_ha, nutzungsart, "
          "bewirtschaftungsart, bio_status, schlag_id, deleted_at) VALUES (?1, ?2, ?3, 'GROSSENSEE', ?4, ?5, ?6, ?7, "
          "?8, 'KONVENTIONELL', ?9, CASE WHEN ?10 THEN datetime('now') END)",
          {p.id, kBetriebId, "Flurstück " + std::to_string(s) + "/" + std::to_string(f), std::to_string(1 + s / 30),
           std::to_string(100 + s * 10 + f), p.ha, p.nutzung, p.tenure,
           p.in_field ? std::optional<std::string>(schlag_id) : std::nullopt, p.trashed});
      const bool pacht = std::string_view(p.tenure) != "EIGEN";
      // Drawn for owned parcels too, where it goes unused, so the tenure does not change how many
      // draws a parcel takes.
      const std::string partner = "vp-bench-" + std::to_string(rnd.below(kPartner));
      run(conn,
          "INSERT INTO nutzungsverhaeltnis (id, betrieb_id, flaeche_id, art, vertragspartner_id, gueltig_von, "
          "gueltig_bis, pachtzins_pro_jahr) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
          {"nv-" + p.id, kBetriebId, p.id, p.tenure, pacht ? std::optional<std::string>(partner) : std::nullopt,
           pacht ? std::optional<std::string>("2020-01-01") : std::nullopt,
           pacht ? std::optional<std::string>("2032-12-31") : std::nullopt,
           pacht ? std::optional<double>(p.ha * 350.0) : std::nullopt});
      ++parcels;
      ++f;
    }

    for (int y = first_year; y <= last_year; ++y) {
      const std::string sj = "schlag-jahr-bench-" + std::to_string(s) + "-" + std::to_string(y);
      // Moves each field one crop further per year. Adding 7 modulo 8 steps back by one without a
      // negative index, so vorfrucht matches the year before: field 0 in 2024 has index 0,
      // Winterweizen, after index 7, Roggen.
      const int k = (s + y) % 8;
      run(conn,
          "INSERT INTO schlag_jahr (id, schlag_id, jahr, kultur, vorfrucht, zwischenfrucht, nitratbelastet) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
          {sj, schlag_id, y, kKulturen[k], kKulturen[(k + 7) % 8],
           rnd.below(4) == 0 ? std::optional<std::string>("Senf") : std::nullopt, s % 6 == 0});
      // About one field year in ten stays without an assessment.
      if (rnd.below(10) != 0) {
        run(conn,
            "INSERT INTO duengebedarf (id, schlag_jahr_id, kultur, zielertrag_dt_ha, stickstoff_bedarf_kg_ha, "
            "phosphor_bedarf_kg_ha, ermittelt_am) VALUES (?1, ?2, ?3, 80.0, ?4, ?5, ?6)",
            {"dbe-" + sj, sj, kKulturen[k], 120.0 + rnd.below(80), 30.0 + rnd.below(40), date(y, 30 + rnd.below(40))});
      }
      for (int m = 0; m < o.measures; ++m) {
        const std::string id =
            "massnahme-bench-" + std::to_string(s) + "-" + std::to_string(y) + "-" + std::to_string(m);
        // Every six measures hold two fertilisations, two plant protections, one tillage and one
        // sowing, so the default 30 split into 10, 10, 5 and 5.
        const int kind = m % 6;
        const bool duengung = kind < 2;
        const char* art = duengung    ? "DUENGUNG"
                          : kind < 4  ? "PFLANZENSCHUTZ"
                          : kind == 4 ? "BODENBEARBEITUNG"
                                      : "AUSSAAT";
        // Stays null for other measures and is stored as NULL. The later look at duenger[0] relies
        // on duengung being tested first.
        const char* duenger = duengung ? (m % 4 == 0 ? "ORGANISCH" : "MINERALISCH") : nullptr;
        // A plant-protection measure carries what the local save asks of
        // one: product, approval, user, target, waiting time and stage.
        const bool psm = !duengung && kind < 4;
        // Gives NULL for other kinds of measure. Product and target both test m % 2, which keeps
        // Fluroxypyr with Unkraut and Prothioconazol with Septoria.
        const auto psm_text = [&](const char* text) { return psm ? std::optional<std::string>(text) : std::nullopt; };
        run(conn,
            "INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, duenger_art, menge_pro_ha, "
            "menge_einheit, stickstoff_gesamt_kg_ha, phosphor_kg_ha, verfuegbarer_stickstoff_kg_ha, "
            "flaeche_ha_bei_erfassung, deleted_at, wirkstoff, zulassungsnummer, anwender, indikation, "
            "wartezeit_tage, bbch_stadium) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
            "CASE WHEN ?13 THEN datetime('now') END, ?14, ?15, ?16, ?17, ?18, ?19)",
            {id, sj, art, date(y, 40 + rnd.below(250)), std::string(art) + " " + std::to_string(m),
             duenger ? std::optional<std::string>(duenger) : std::nullopt, 1.0 + rnd.below(50),
             duengung ? "dt/ha" : "l/ha", duengung ? std::optional<double>(10.0 + rnd.below(30)) : std::nullopt,
             duengung ? std::optional<double>(rnd.below(10)) : std::nullopt,
             duengung && duenger[0] == 'O' ? std::optional<double>(5.0 + rnd.below(10)) : std::nullopt, field_ha,
             rnd.below(50) == 0, psm_text(m % 2 == 0 ? "Fluroxypyr" : "Prothioconazol"), psm_text("006234-00"),
             psm_text("Betriebsleiter"), psm_text(m % 2 == 0 ? "Unkraut" : "Septoria"),
             psm ? std::optional<std::int64_t>(28 + rnd.below(30)) : std::nullopt, psm_text("32")});
        ++measures;
      }
      run(conn,
          "INSERT INTO bodenprobe (id, schlag_id, probe_datum, art, methode, wert, wert_einheit) "
          "VALUES (?1, ?2, ?3, 'NMIN', 'PROBE', ?4, 'kg N/ha')",
          {"bp-nmin-" + sj, schlag_id, date(y, 50 + rnd.below(30)), 20.0 + rnd.below(40)});
      // Each field gets a phosphate sample every third year, staggered by field number, beside the
      // yearly NMIN sample.
      if ((s + y) % 3 == 0) {
        run(conn,
            "INSERT INTO bodenprobe (id, schlag_id, probe_datum, art, methode, wert, wert_einheit, p_klasse) "
            "VALUES (?1, ?2, ?3, 'PHOSPHAT', 'PROBE', ?4, 'mg/100g', 'C')",
            {"bp-p-" + sj, schlag_id, date(y, 250 + rnd.below(60)), 5.0 + rnd.below(15)});
      }
    }
  }
  if (auto c = tx->commit(); !c) die(c.error());
  std::printf("%s: %d fields, %ld parcels, %d years, %ld measures (farm %s)\n", o.output.string().c_str(), o.fields,
              parcels, o.years, measures, kBetriebId);
  return 0;
}
