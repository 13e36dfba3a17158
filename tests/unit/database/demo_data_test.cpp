/*
 * Checks the demo rows that the schema steps write, by comparing whole rows as text, with columns
 * joined by "|" and NULL written out. The first test opens a path where no file exists and
 * compares the result table by table. The others build a file at an older version, alter it with
 * raw SQL and then open it or run a single step by number. They show what a seed does when it
 * fails, is repeated or finds part of its rows changed.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "database/migrations.h"
#include "database/open.h"
#include "database/seed.h"
#include "support/db_test_support.h"

namespace tessavon::db {
namespace {

using namespace tessavon::db::testing;

using Rows = std::vector<std::string>;

TEST(DemoData, ANewFileHoldsTheWholeDemo) {
  TempDir tmp;
  // The demo is dated relative to the current year, so the expected dates are built from it: the
  // sowing lies in the year before, the other work in this one.
  const int y = current_utc_year();
  const std::string Y = std::to_string(y);
  const std::string prev = std::to_string(y - 1);
  // Neither the file nor its directory exist yet.
  const fs::path db = tmp.path() / "neu" / "tiefer" / "velko.db";
  // Opening has to create the missing directories as well as the file, and then run all steps.
  auto opened = open_database(db);
  ASSERT_TRUE(opened) << opened.error();
  Connection& conn = *opened;
  EXPECT_EQ(*read_user_version(conn), SCHEMA_VERSION);

  // The maps are compared as a whole, so a table too many fails just as a wrong count does. The
  // tables with 0 are those the seed must leave empty.
  const std::map<std::string, std::int64_t> counts = {
      {"app_settings", 0},
      {"betrieb", 1},
      {"bodenprobe", 0},
      {"duengebedarf", 1},
      {"erntejahr_status", 0},
      {"flaeche", 8},
      {"massnahme", 4},
      {"nutzungsverhaeltnis", 8},
      {"oplog", 0},
      {"schlag", 6},
      {"schlag_jahr", 1},
      {"stammdaten_stand", 1},
      {"sync_device", 0},
      {"sync_id_map", 0},
      {"sync_meta", 0},
      {"tauschvereinbarung", 1},
      {"vertragsdokument", 0},
      {"vertragspartner", 3},
  };
  EXPECT_EQ(table_counts(conn), counts);

  // The farm's name is taken from the seed's own constant, so a renamed demo farm needs no change
  // here.
  EXPECT_EQ(one_of(conn, "SELECT id, name FROM betrieb"), "betrieb-default|" + std::string(kDemoBetriebName));

  // Parcels: register data, field, organic status (the date of creation for
  // the certified ones, the conversion for the swapped-in parcel).
  EXPECT_EQ(
      rows_of(conn,
              "SELECT id, name, betrieb_id, gemarkung, flur, flurstueck, groesse_ha, nutzungsart, "
              "bewirtschaftungsart, vertragspartner, vertrag_beginn, vertrag_ende, pachtzins_pro_jahr, notizen, "
              "schlag_id, bio_status, umstellung_seit, oeko_kontrollverfahren_seit = date(created_at), "
              "deleted_at FROM flaeche ORDER BY rowid"),
      (Rows{
          "flaeche-675|Flurstück 675|betrieb-default|PELKOW|1|675|2.42|ACKERLAND|EIGEN|NULL|NULL|NULL|NULL|NULL|"
          "schlag-nordweizen|BIO|NULL|1|NULL",
          "flaeche-676|Flurstück 676|betrieb-default|PELKOW|1|676|0.4865|ACKERLAND|EIGEN|NULL|NULL|NULL|NULL|"
          "NULL|schlag-nordweizen|BIO|NULL|1|NULL",
          "flaeche-699|Flurstück 699|betrieb-default|PELKOW|1|699|0.7596|GRUENLAND|EIGEN|NULL|NULL|NULL|NULL|"
          "NULL|flaeche-schlag-699|BIO|NULL|1|NULL",
          "flaeche-700|Flurstück 700|betrieb-default|PELKOW|1|700|0.5|GRUENLAND|EIGEN|NULL|NULL|NULL|NULL|NULL|"
          "flaeche-schlag-700|BIO|NULL|1|NULL",
          "flaeche-701|Flurstück 701|betrieb-default|PELKOW|1|701|0.75|ACKERLAND|EIGEN|NULL|NULL|NULL|NULL|NULL|"
          "flaeche-schlag-701|BIO|NULL|1|NULL",
          "flaeche-702|Flurstück 702|betrieb-default|PELKOW|1|702|3.298|ACKERLAND|GEPACHTET|" +
              std::string(kDemoErbengemeinschaft) +
              "|2020-04-01|2030-03-31|820|NULL|flaeche-schlag-702|BIO|NULL|1|NULL",
          "flaeche-16|Flurstück 16|betrieb-default|PELKOW|6|16|2.4843|ACKERLAND|GETAUSCHT|" +
              std::string(kDemoTauschNachbar) +
              "|2023-10-01|NULL|NULL|Umstellung auf Bio läuft.|flaeche-schlag-16|IN_UMSTELLUNG|2025-03-01|NULL|NULL",
          "flaeche-tausch-aus|Flurstück 720|betrieb-default|PELKOW|6|720|2.1|GRUENLAND|VERTAUSCHT|" +
              std::string(kDemoTauschNachbar) + "|2023-10-01|NULL|NULL|NULL|NULL|BIO|NULL|1|NULL",
      }));
  // The number-like values must be stored as text. The joined rows above would look the same if
  // they were stored as integers.
  EXPECT_EQ(one_of(conn, "SELECT typeof(flur), typeof(flurstueck) FROM flaeche WHERE id = 'flaeche-675'"), "text|text");

  // Eight parcels make six fields: 675 and 676 share Nordweizen, parcel 720 has none, and each of
  // the other five has one named after it. Only Nordweizen has coordinates.
  EXPECT_EQ(rows_of(conn, "SELECT id, betrieb_id, name, notizen, latitude, longitude FROM schlag ORDER BY rowid"),
            (Rows{
                "schlag-nordweizen|betrieb-default|Nordweizen|Flurstücke 675 und 676 — gemeinsam "
                "Winterweizen|51.7837|12.0094",
                "flaeche-schlag-699|betrieb-default|Flurstück 699|NULL|NULL|NULL",
                "flaeche-schlag-700|betrieb-default|Flurstück 700|NULL|NULL|NULL",
                "flaeche-schlag-701|betrieb-default|Flurstück 701|NULL|NULL|NULL",
                "flaeche-schlag-702|betrieb-default|Flurstück 702|NULL|NULL|NULL",
                "flaeche-schlag-16|betrieb-default|Flurstück 16|NULL|NULL|NULL",
            }));

  // The field year counts by harvest: the wheat of this year was sown on 15 October of the year
  // before.
  EXPECT_EQ(
      one_of(conn, "SELECT id, schlag_id, jahr, kultur, eppo_code, sorte, vorfrucht, aussaat_datum FROM schlag_jahr"),
      "schlag-jahr-nordweizen|schlag-nordweizen|" + Y + "|Winterweizen|TRZAX|Tybalt|Wintergerste|" + prev + "-10-15");
  EXPECT_EQ(one_of(conn,
                   "SELECT id, schlag_jahr_id, kultur, zielertrag_dt_ha, stickstoff_bedarf_kg_ha, "
                   "phosphor_bedarf_kg_ha, ermittelt_am, methode_quelle, nmin_kg_ha FROM duengebedarf"),
            "duengebedarf-nordweizen|schlag-jahr-nordweizen|Winterweizen|85|180|45|" + Y +
                "-02-15|DüV-Anhang 2, Beratungsdienst|35");

  // Rows are in insertion order, not by date, so the sowing of the previous year stands third.
  // Only the two measures with a product carry an amount and a unit.
  EXPECT_EQ(
      rows_of(conn,
              "SELECT id, schlag_jahr_id, art, datum, bezeichnung, duenger_art, menge_pro_ha, menge_einheit, "
              "stickstoff_gesamt_kg_ha, phosphor_kg_ha, verfuegbarer_stickstoff_kg_ha FROM massnahme "
              "ORDER BY rowid"),
      (Rows{
          "massnahme-grubbern|schlag-jahr-nordweizen|BODENBEARBEITUNG|" + Y +
              "-03-12|Grubbern|NULL|NULL|NULL|NULL|NULL|NULL",
          "massnahme-guelle|schlag-jahr-nordweizen|DUENGUNG|" + Y + "-03-20|Rindergülle|ORGANISCH|25|m³/ha|28.5|8.2|18",
          "massnahme-aussaat|schlag-jahr-nordweizen|AUSSAAT|" + prev +
              "-10-15|Winterweizen Tybalt|NULL|NULL|NULL|NULL|NULL|NULL",
          "massnahme-psm-herbizid|schlag-jahr-nordweizen|PFLANZENSCHUTZ|" + Y +
              "-04-18|Attribut Twin|NULL|0.75|l/ha|NULL|NULL|NULL",
      }));
  // The plant protection columns are checked apart, because they are of interest for this one
  // measure only.
  EXPECT_EQ(one_of(conn,
                   "SELECT zulassungsnummer, bbch_stadium, wirkstoff, indikation, wartezeit_tage, anwender, notizen "
                   "FROM massnahme WHERE id = 'massnahme-psm-herbizid'"),
            "006234-00|31|Fluroxypyr + Florasulam|Einjährige zweikeimblättrige Unkräuter|35|" +
                std::string(kDemoBetriebName) + "|Demo-Pflanzenschutzmaßnahme für Export-Tests");

  // For email and telephone the query asks only whether they are set, so the expected rows hold 1
  // or 0 instead of contact details.
  const auto partners =
      rows_of(conn,
              "SELECT id, betrieb_id, firma, vorname, nachname, email IS NOT NULL, telefon IS NOT NULL, deleted_at "
              "FROM vertragspartner ORDER BY id");
  // The checks below index into the rows, so a wrong number of them has to end the test here.
  ASSERT_EQ(partners.size(), 3u);
  EXPECT_EQ(partners[0],
            "pacht-partei-mueller|betrieb-default|" + std::string(kDemoErbengemeinschaft) + "|NULL|NULL|1|1|NULL");
  EXPECT_EQ(split_row(partners[1])[0], "pacht-partei-schmidt");
  EXPECT_EQ(split_row(partners[1])[2], "NULL");
  // First and last name joined must give the same text that the parcels carry as their partner.
  // This ties the split name to the constant.
  EXPECT_EQ(split_row(partners[1])[3] + " " + split_row(partners[1])[4], kDemoTauschNachbar);
  // No email, but a telephone number: the two flags are joined as text, not added.
  EXPECT_EQ(split_row(partners[1])[5] + split_row(partners[1])[6], "01");
  EXPECT_EQ(partners[2], "pacht-partei-weber|betrieb-default|" + std::string(kDemoGbr) + "|NULL|NULL|1|0|NULL");

  // Each parcel has one relation, with an id made from the parcel's. Where a partner is linked,
  // the free text for the partner is NULL. Both sides of the swap, parcels 16 and 720, point to
  // the same agreement.
  EXPECT_EQ(
      rows_of(conn,
              "SELECT id, flaeche_id, betrieb_id, art, vertragspartner, vertragspartner_id, tauschvereinbarung_id, "
              "gueltig_von, gueltig_bis, pachtzins_pro_jahr, notizen FROM nutzungsverhaeltnis ORDER BY rowid"),
      (Rows{
          "nv-flaeche-675|flaeche-675|betrieb-default|EIGEN|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
          "nv-flaeche-676|flaeche-676|betrieb-default|EIGEN|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
          "nv-flaeche-699|flaeche-699|betrieb-default|EIGEN|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
          "nv-flaeche-700|flaeche-700|betrieb-default|EIGEN|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
          "nv-flaeche-701|flaeche-701|betrieb-default|EIGEN|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
          "nv-flaeche-702|flaeche-702|betrieb-default|GEPACHTET|NULL|pacht-partei-mueller|NULL|2020-04-01|"
          "2030-03-31|820|NULL",
          "nv-flaeche-16|flaeche-16|betrieb-default|GETAUSCHT|NULL|pacht-partei-schmidt|tv-flaeche-16|2023-10-01|NULL|"
          "NULL|NULL",
          "nv-flaeche-tausch-aus|flaeche-tausch-aus|betrieb-default|VERTAUSCHT|NULL|pacht-partei-schmidt|"
          "tv-flaeche-16|2023-10-01|NULL|NULL|NULL",
      }));
  // The agreement names its partner by link alone, and is not a draft.
  EXPECT_EQ(one_of(conn,
                   "SELECT id, betrieb_id, vertragspartner, vertragspartner_id, gueltig_von, gueltig_bis, notizen, "
                   "ist_entwurf FROM tauschvereinbarung"),
            "tv-flaeche-16|betrieb-default|NULL|pacht-partei-schmidt|2023-10-01|NULL|NULL|0");
}

TEST(DemoData, AFailureWhileSeedingLeavesTheFileAsItWas) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  // At version 1 there are farms and fields but no parcels yet, so the next step is the one that
  // both creates tables and seeds.
  build_at_version(db, 1);
  {
    auto raw = open_raw(db);
    // A field that already carries the demo field's id makes the seed fail
    // after the farm and its parcels were written.
    exec_or_throw(raw,
                  "INSERT INTO betrieb (id, name) VALUES ('betrieb-default', 'Alter Name');"
                  "INSERT INTO schlag (id, betrieb_id, name) VALUES ('schlag-nord', 'betrieb-default', 'Nord'),"
                  "('schlag-nordweizen', 'betrieb-default', 'Schon da');");
  }
  // The seed writes the farm first and then trips over the existing field, so there is something
  // to undo.
  auto conn = open_database(db);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "UNIQUE constraint failed: schlag.id");

  auto raw = open_raw(db);
  EXPECT_EQ(*read_user_version(raw), 1);
  // The seed would have given this farm the demo name. The old name shows that its write was
  // undone too.
  EXPECT_EQ(rows_of(raw, "SELECT name FROM betrieb"), Rows{"Alter Name"});
  EXPECT_EQ(rows_of(raw, "SELECT id FROM schlag ORDER BY id"), (Rows{"schlag-nord", "schlag-nordweizen"}));
  // The step's tables went with its seed: the file is wholly at version 1.
  EXPECT_FALSE(*table_exists(raw, "flaeche"));
}

TEST(DemoData, TheDemoFieldOfAnOlderFileIsCompleted) {
  TempDir tmp;
  const fs::path db = tmp.path() / "velko.db";
  const std::string Y = std::to_string(current_utc_year());
  // Version 2 already holds the demo, so step 3 meets rows it must complete rather than create.
  build_at_version(db, 2);
  auto conn = open_raw(db);
  // Three gaps are made: a missing measure, half a coordinate pair and a crop code of a space, a
  // tab and a no-break space, which has to count as empty.
  exec_or_throw(conn,
                "DELETE FROM massnahme WHERE id = 'massnahme-psm-herbizid';"
                "UPDATE schlag SET longitude = NULL WHERE id = 'schlag-nordweizen';"
                "UPDATE schlag_jahr SET eppo_code = ' \t\u00a0' WHERE id = 'schlag-jahr-nordweizen';");

  // The step is called directly, so nothing but step 3 can have filled the gaps.
  ASSERT_TRUE(run_migration_step(conn, 3, tmp.path()));
  // Only the longitude was cleared. The step must leave both values right.
  EXPECT_EQ(one_of(conn, "SELECT latitude, longitude FROM schlag WHERE id = 'schlag-nordweizen'"), "51.7837|12.0094");
  EXPECT_EQ(one_of(conn, "SELECT eppo_code FROM schlag_jahr"), "TRZAX");
  EXPECT_EQ(one_of(conn, "SELECT schlag_jahr_id, datum, anwender FROM massnahme WHERE id = 'massnahme-psm-herbizid'"),
            "schlag-jahr-nordweizen|" + Y + "-04-18|" + std::string(kDemoBetriebName));

  // Without a field year of the current year there is nothing to hang the
  // measure on; the step still succeeds.
  exec_or_throw(conn,
                "DELETE FROM massnahme WHERE id = 'massnahme-psm-herbizid';"
                "UPDATE schlag_jahr SET jahr = jahr - 1;");
  ASSERT_TRUE(run_migration_step(conn, 3, tmp.path()));
  // The seed has four measures. Three are left after the delete, and the step did not bring back
  // the fourth.
  EXPECT_EQ(count_rows(conn, "massnahme"), 3);
}

// Step 11 turns partner texts into partner rows. The first block takes away the parcel it depends
// on, the second runs it twice with changed links in between.
TEST(DemoData, PartnersNeedTheLeasedParcelAndLinkOnlyRelationsWithoutPartner) {
  {
    TempDir tmp;
    const fs::path db = tmp.path() / "velko.db";
    build_at_version(db, 10);
    auto conn = open_raw(db);
    // The leased parcel is what the step looks for. Without it no partner is made, not even for
    // the swap that is still there.
    exec_or_throw(conn, "DELETE FROM flaeche WHERE id = 'flaeche-702';");
    ASSERT_TRUE(run_migration_step(conn, 11, tmp.path()));
    EXPECT_EQ(count_rows(conn, "pacht_partei"), 0);
    // The relation keeps its free text, since there is no partner row that could replace it.
    EXPECT_EQ(
        one_of(conn, "SELECT pachtpartei_id, vertragspartner FROM nutzungsverhaeltnis WHERE id = 'nv-flaeche-16'"),
        "NULL|" + std::string(kDemoTauschNachbar));
  }
  {
    TempDir tmp;
    const fs::path db = tmp.path() / "velko.db";
    build_at_version(db, 10);
    auto conn = open_raw(db);
    ASSERT_TRUE(run_migration_step(conn, 11, tmp.path()));
    // One relation gets a partner other than the seed's, the other loses its link and gets a new
    // text.
    exec_or_throw(conn,
                  "UPDATE nutzungsverhaeltnis SET pachtpartei_id = 'pacht-partei-weber', vertragspartner = 'Weber' "
                  "WHERE id = 'nv-flaeche-16';"
                  "UPDATE nutzungsverhaeltnis SET pachtpartei_id = NULL, vertragspartner = 'Wieder frei' "
                  "WHERE id = 'nv-flaeche-tausch-aus';");
    ASSERT_TRUE(run_migration_step(conn, 11, tmp.path()));
    // The link to Weber and its text stay as they were set. The relation without a link is linked
    // to Schmidt again, and its text is cleared as the link takes its place.
    EXPECT_EQ(rows_of(conn,
                      "SELECT id, pachtpartei_id, vertragspartner FROM nutzungsverhaeltnis WHERE pachtpartei_id IS NOT "
                      "NULL ORDER BY id"),
              (Rows{"nv-flaeche-16|pacht-partei-weber|Weber", "nv-flaeche-702|pacht-partei-mueller|NULL",
                    "nv-flaeche-tausch-aus|pacht-partei-schmidt|NULL"}));
    // The repeat made no second set of partners.
    EXPECT_EQ(count_rows(conn, "pacht_partei"), 3);
  }
}

}  // namespace
}  // namespace tessavon::db
