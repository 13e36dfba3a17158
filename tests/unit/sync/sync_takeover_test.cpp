// A phone taking over the desktop's master data from the desktop's answer:
// two installations on their own data directories, the desktop with a farm,
// fields, parcels and record-book rows of its own, synchronising over
// loopback as they would over the WLAN (the desktop pairs, the phone
// connects); the farm rule and snapshot rows the register refuses on the
// merge itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/clock.h"
#include "core/json_reader.h"
#include "database/oplog.h"
#include "support/test_support.h"
#include "sync/lan/lan.h"
#include "sync/sync_bundle.h"
#include "sync/sync_merge.h"

namespace tessavon {
namespace {

using testing::Backend;

constexpr std::string_view kIgnored =
    "Stammdaten-Abschnitt ignoriert — nur Mobilgeräte übernehmen Stammdaten vom Desktop.";

sync::SyncBundle bundle_of(Backend& b) {
  return b.with_db([](db::Connection& conn) {
    auto bundle = sync::build_sync_bundle(conn, true);
    if (!bundle) throw std::runtime_error(bundle.error());
    return std::move(*bundle);
  });
}

std::int64_t count(Backend& b, const std::string& sql, db::Params params = {}) {
  return b.with_db([&](db::Connection& conn) {
    auto n = conn.query_value<std::int64_t>(sql, params);
    if (!n) throw std::runtime_error(sql + ": " + n.error());
    return *n;
  });
}

// Every row of the tables a takeover writes, by table and id.
SortedJson taken_rows(Backend& b) {
  return b.with_db([](db::Connection& conn) {
    SortedJson all = SortedJson::object();
    for (const char* table :
         {"betrieb", "schlag", "flaeche", "schlag_jahr", "duengebedarf", "bodenprobe", "massnahme"}) {
      SortedJson rows = SortedJson::array();
      auto read = conn.query_each(std::string("SELECT * FROM ") + table + " ORDER BY id", {},
                                  [&](const db::Row& row) -> Result<void> {
                                    rows.push_back(db::row_to_json(row));
                                    return {};
                                  });
      if (!read) throw std::runtime_error(read.error());
      all[table] = std::move(rows);
    }
    return all;
  });
}

class Takeover : public ::testing::Test {
 protected:
  // The desktop's own farm, made active: two parcels (one let to someone
  // else) on one field, a measure, a need assessment and a soil sample of
  // this year.
  void SetUp() override {
    farm = desktop.ok("create_betrieb", {{"input", {{"name", "Hof Lindenau"}, {"setActive", true}}}})["id"];
    const auto parcel = [&](const std::string& name, double ha, const std::string& tenure) {
      SortedJson input = {{"name", name},
                          {"groesseHa", ha},
                          {"nutzungsart", "ACKERLAND"},
                          {"bewirtschaftungsart", tenure},
                          {"bioStatus", "KONVENTIONELL"}};
      if (tenure != "EIGEN") {
        input["vertragspartner"] = "Familie Kramer";
        input["gueltigVon"] = "2020-10-01";
      }
      return desktop.ok("save_flaeche", {{"input", input}})["id"].get<std::string>();
    };
    const auto own = parcel("Am Bach", 3.5, "EIGEN");
    const auto let = parcel("Hinterm Hof", 1.25, "VERPACHTET");
    schlag = desktop.ok("save_schlag", {{"input", {{"name", "Lange Breite"}}}})["id"];
    for (const auto& p : {own, let}) {
      ASSERT_TRUE(desktop.call("assign_flaeche_to_schlag", {{"flaecheId", p}, {"schlagId", schlag}}));
    }
    const auto card = desktop.ok("save_massnahme", {{"input", measure(schlag, "Kalkammonsalpeter")}});
    massnahme = card["massnahmen"][0]["id"];
    desktop.ok("upsert_duengebedarf", {{"input",
                                        {{"schlagId", schlag},
                                         {"jahr", jahr},
                                         {"kultur", "Winterweizen"},
                                         {"stickstoffBedarfKgHa", 180.0},
                                         {"ermitteltAm", iso(jahr, "03-01")}}}});
    desktop.ok("save_bodenprobe", {{"input",
                                    {{"schlagId", schlag},
                                     {"jahr", jahr},
                                     {"probeDatum", iso(jahr, "02-20")},
                                     {"art", "NMIN"},
                                     {"methode", "PROBE"},
                                     {"wert", 42.0},
                                     {"wertEinheit", "kg/ha"}}}});
  }

  static std::string iso(int year, const char* month_day) { return std::to_string(year) + "-" + month_day; }

  SortedJson measure(const std::string& on, const std::string& bezeichnung) const {
    return {{"schlagId", on},
            {"jahr", jahr},
            {"art", "DUENGUNG"},
            {"datum", iso(jahr, "04-01")},
            {"bezeichnung", bezeichnung},
            {"duengerArt", "MINERALISCH"},
            {"stickstoffGesamtKgHa", 54.0}};
  }

  // A phone's merge of the desktop's answer as the LAN client runs it,
  // given the name of the desktop's active farm (if it was told).
  static Result<sync::MergeReport> take_over(Backend& on, const sync::SyncBundle& answer,
                                             std::optional<std::string> farm_name = std::nullopt) {
    sync::MergeOptions options;
    options.desktop_device_id = answer.device_id;
    options.take_stammdaten = true;
    options.desktop_farm_name = std::move(farm_name);
    return on.with_db([&](db::Connection& conn) { return sync::merge_sync_bundle(conn, answer, options); });
  }

  // The same merge run as the answer's text is read, a few bytes at a time,
  // inside one transaction: the snapshot's rows taken as they are read when
  // the snapshot follows the bundle's head and entries, else once the whole
  // answer is read.
  static Result<sync::MergeReport> take_over_as_read(Backend& on, const std::string& answer,
                                                     std::optional<std::string> farm_name) {
    return on.with_db([&](db::Connection& conn) -> Result<sync::MergeReport> {
      auto tx = db::Transaction::begin(conn);
      if (!tx) return fail(std::move(tx.error()));
      sync::MergeOptions options;
      options.take_stammdaten = true;
      options.desktop_farm_name = farm_name;
      options.in_caller_transaction = true;
      std::optional<Result<sync::MergeReport>> merged;
      const auto at_snapshot = [&](sync::SyncBundle& head) -> Status {
        options.desktop_device_id = head.device_id;
        merged = sync::merge_sync_bundle(conn, head, options);
        if (!*merged) return fail(merged->error());
        return {};
      };
      std::size_t at = 0;
      const JsonSource source = [&](char* into, std::size_t room) -> Result<std::size_t> {
        const std::size_t n = std::min<std::size_t>({room, 97, answer.size() - at});
        std::copy_n(answer.data() + at, n, into);
        at += n;
        return n;
      };
      bool streamed = false;
      auto read = sync::read_sync_response(source, nullptr, at_snapshot, streamed);
      if (!read) return fail(std::move(read.error()));
      if (streamed != answer.starts_with("{\"report\"")) return fail("streamed where it should not be, or not");
      if (!streamed) {
        options.desktop_device_id = read->bundle.device_id;
        merged = sync::merge_sync_bundle(conn, read->bundle, options);
      }
      if (!*merged) return *merged;
      if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
      return *merged;
    });
  }

  // The phone's merge of a bundle as the LAN client runs it.
  sync::MergeReport phone_takes(const sync::SyncBundle& answer,
                                std::optional<std::string> farm_name = std::string("Hof Lindenau")) {
    auto report = take_over(phone, answer, std::move(farm_name));
    EXPECT_TRUE(report) << report.error();
    return report ? *report : sync::MergeReport{};
  }

  // The desktop's merge of the phone's request, as its LAN server runs it.
  sync::MergeReport desktop_takes(const sync::SyncBundle& request) {
    auto report = desktop.with_db([&](db::Connection& conn) { return sync::merge_sync_bundle(conn, request); });
    EXPECT_TRUE(report) << report.error();
    return report ? *report : sync::MergeReport{};
  }

  // One LAN sync on loopback: the desktop starts a pairing, the phone
  // connects with its address and code. The phone's report.
  SortedJson exchange() {
    const auto pairing = desktop.ok("start_lan_pairing");
    return phone.ok("connect_lan_sync", {{"address", pairing["address"]}, {"token", pairing["token"]}});
  }

  const int jahr = current_utc_year();
  Backend desktop;
  Backend phone;
  std::string farm;
  std::string schlag;
  std::string massnahme;
};

TEST_F(Takeover, FreshPhoneHoldsTheDesktopsFarmWithItsFieldsAndRecords) {
  const auto report = exchange();
  // The farm, the field and both parcels are new here; the demo rows are
  // the same on both sides and count as unchanged.
  EXPECT_EQ(report["stammdatenUpserts"], 4);
  // The field's year row, the measure, the need and the sample come by
  // their entries: the snapshot carries only rows no entry speaks of.
  EXPECT_EQ(report["baselineRows"], 0);
  EXPECT_GE(report["appliedUpserts"], 4);
  EXPECT_EQ(report["stammdatenDeletes"], 0);
  EXPECT_GT(report["importedOps"], 0);
  EXPECT_EQ(report["warnings"], SortedJson::array());

  const auto home = phone.ok("get_mobile_home");
  EXPECT_EQ(home["betrieb"]["id"], farm);
  EXPECT_EQ(home["betrieb"]["flaecheHa"], 3.5) << "the let parcel is not farmed";
  EXPECT_EQ(home["betrieb"]["eigentumFlaecheHa"], 4.75);
  ASSERT_EQ(home["schlaege"].size(), 1u);
  EXPECT_EQ(home["schlaege"][0]["name"], "Lange Breite");
  EXPECT_EQ(home["schlaege"][0]["flaecheCount"], 2);
  EXPECT_EQ(home["schlaege"][0]["massnahmenCount"], 1);
  EXPECT_EQ(home["schlaege"][0]["dbeErmitteltAm"], iso(jahr, "03-01"));
  EXPECT_EQ(home["schlaege"][0]["nminKgHa"], 42.0);

  // The desktop's measure is not the phone's to edit.
  const auto card = phone.ok("get_schlag_kartei", {{"schlagId", schlag}, {"jahr", jahr}});
  ASSERT_EQ(card["massnahmen"].size(), 1u);
  EXPECT_EQ(card["massnahmen"][0]["createdDeviceId"], desktop.ok("get_sync_info")["deviceId"]);

  // The demo farm the phone started with stays.
  EXPECT_EQ(count(phone, "SELECT COUNT(*) FROM betrieb"), 2);
}

TEST_F(Takeover, LaterExchangesCountOnlyWhatChanged) {
  exchange();
  const auto again = exchange();
  EXPECT_EQ(again["stammdatenUpserts"], 0);
  EXPECT_EQ(again["baselineRows"], 0);
  EXPECT_EQ(again["importedOps"], 0);

  ASSERT_TRUE(desktop.call("save_schlag", {{"input", {{"schlagId", schlag}, {"name", "Lange Breite Ost"}}}}));
  const auto renamed = exchange();
  EXPECT_EQ(renamed["stammdatenUpserts"], 1);
  EXPECT_EQ(phone.ok("get_mobile_home")["schlaege"][0]["name"], "Lange Breite Ost");
}

TEST_F(Takeover, LocalRowsTheSnapshotLacksStay) {
  exchange();
  // The desktop removes a parcel for good; the phone keeps it.
  const auto parcel = desktop.ok("list_flaechen")[0]["id"].get<std::string>();
  ASSERT_TRUE(desktop.call("delete_flaeche", {{"flaecheId", parcel}}));
  ASSERT_TRUE(desktop.call("permanently_delete_flaechen", {{"flaecheIds", {parcel}}}));
  ASSERT_EQ(count(desktop, "SELECT COUNT(*) FROM flaeche WHERE id = ?1", {parcel}), 0);
  const auto report = exchange();
  EXPECT_EQ(report["stammdatenDeletes"], 0);
  EXPECT_EQ(count(phone, "SELECT COUNT(*) FROM flaeche WHERE id = ?1", {parcel}), 1);
}

TEST_F(Takeover, DesktopsDeletionAppliesOnThePhoneAndThePhonesMeasureReachesTheDesktop) {
  exchange();
  const auto phone_card = phone.ok("save_massnahme", {{"input", measure(schlag, "Nachdüngung")}});
  std::string own;
  for (const auto& m : phone_card["massnahmen"]) {
    if (m["bezeichnung"] == "Nachdüngung") own = m["id"];
  }
  ASSERT_FALSE(own.empty());
  ASSERT_TRUE(desktop.call("delete_massnahme", {{"massnahmeId", massnahme}, {"schlagId", schlag}, {"jahr", jahr}}));

  const auto report = exchange();
  EXPECT_EQ(report["appliedDeletes"], 1);
  EXPECT_EQ(count(phone, "SELECT COUNT(*) FROM massnahme WHERE id = ?1 AND deleted_at IS NOT NULL", {massnahme}), 1);
  EXPECT_EQ(count(phone, "SELECT COUNT(*) FROM massnahme WHERE id = ?1 AND deleted_at IS NULL", {own}), 1);
  EXPECT_EQ(count(desktop,
                  "SELECT COUNT(*) FROM massnahme WHERE id = ?1 AND deleted_at IS NULL AND "
                  "created_device_id = ?2",
                  {own, phone.ok("get_sync_info")["deviceId"].get<std::string>()}),
            1);
  const auto card = phone.ok("get_schlag_kartei", {{"schlagId", schlag}, {"jahr", jahr}});
  ASSERT_EQ(card["massnahmen"].size(), 1u);
  EXPECT_EQ(card["massnahmen"][0]["id"], own);
}

TEST_F(Takeover, PhonesOwnYearRowReceivesTheDesktopsRowsOfThatYear) {
  // Both know the demo field. The phone holds a year row of its own for it
  // (one made before year rows got ids derived from field and year); the
  // desktop's row of that year has another id.
  const std::string demo = "flaeche-schlag-699";
  const int year = jahr - 2;
  phone.with_db([&](db::Connection& conn) {
    return conn.execute("INSERT INTO schlag_jahr (id, schlag_id, jahr) VALUES ('schlag-jahr-alt', ?1, ?2)",
                        {demo, year});
  });
  ASSERT_TRUE(desktop.call("set_active_betrieb", {{"betriebId", phone.ok("get_betrieb")["id"]}}));
  auto on_demo = measure(demo, "Grunddüngung");
  on_demo["jahr"] = year;
  on_demo["datum"] = iso(year, "04-01");
  desktop.ok("save_massnahme", {{"input", on_demo}});
  const auto desktop_year =
      count(desktop, "SELECT COUNT(*) FROM schlag_jahr WHERE schlag_id = ?1 AND jahr = ?2", {demo, year});
  ASSERT_EQ(desktop_year, 1);

  const auto report = exchange();
  EXPECT_EQ(report["remappedIds"], 1);
  EXPECT_EQ(count(phone, "SELECT COUNT(*) FROM schlag_jahr WHERE schlag_id = ?1 AND jahr = ?2", {demo, year}), 1);
  EXPECT_EQ(count(phone, "SELECT COUNT(*) FROM massnahme WHERE schlag_jahr_id = 'schlag-jahr-alt'"), 1);
  const auto card = phone.ok("get_schlag_kartei", {{"schlagId", demo}, {"jahr", year}});
  ASSERT_EQ(card["massnahmen"].size(), 1u);
  EXPECT_EQ(card["massnahmen"][0]["bezeichnung"], "Grunddüngung");
}

TEST_F(Takeover, PhoneShowsTheDesktopsActiveFarmOnlyWhenItsNameIsUnique) {
  const auto phone_farm = [&] { return phone.ok("get_betrieb")["id"].get<std::string>(); };
  const auto demo = phone_farm();
  phone_takes(bundle_of(desktop), std::string("Kein solcher Betrieb"));
  EXPECT_EQ(phone_farm(), demo);
  phone_takes(bundle_of(desktop), std::nullopt);
  EXPECT_EQ(phone_farm(), demo);

  // Two farms of the desktop's name: no guess.
  desktop.ok("create_betrieb", {{"input", {{"name", "Hof Lindenau"}, {"setActive", false}}}});
  phone_takes(bundle_of(desktop));
  EXPECT_EQ(phone_farm(), demo);

  Backend other;
  other.ok("create_betrieb", {{"input", {{"name", "Hof Lindenau"}, {"setActive", true}}}});
  phone.with_db([](db::Connection& conn) { return conn.execute("DELETE FROM betrieb WHERE name = 'Hof Lindenau'"); });
  phone_takes(bundle_of(other));
  EXPECT_EQ(phone.ok("get_betrieb")["name"], "Hof Lindenau");
}

TEST_F(Takeover, WithoutTheTakeoverTheSectionIsIgnoredWithItsWarning) {
  // The sync file's import and the desktop's server merge this way.
  const auto report = desktop_takes(bundle_of(phone));
  ASSERT_FALSE(report.warnings.empty());
  EXPECT_EQ(report.warnings[0], kIgnored);
  EXPECT_EQ(report.stammdaten_upserts, 0u);
  EXPECT_EQ(report.baseline_rows, 0u);

  Backend fresh;
  auto plain = fresh.with_db([&](db::Connection& conn) { return sync::merge_sync_bundle(conn, bundle_of(desktop)); });
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(count(fresh, "SELECT COUNT(*) FROM schlag WHERE id = ?1", {schlag}), 0);
}

// The snapshot is held to the register's checks: a farm, field or parcel
// the register's save would refuse, or one without its farm, is skipped
// naming it, and so is every row that hangs on it; the rest is taken.
TEST_F(Takeover, ASnapshotRowTheRegisterRefusesIsSkippedWithWhatHangsOnIt) {
  const std::string parcel = desktop.with_db([&](db::Connection& conn) {
    return conn.query_value<std::string>("SELECT id FROM flaeche WHERE betrieb_id = ?1 ORDER BY id LIMIT 1", {farm})
        .value_or("");
  });
  ASSERT_FALSE(parcel.empty());
  struct Case {
    std::string table, id, member;
    SortedJson value;  // null: left out
    std::string warning;
    std::vector<std::string> also;  // further warnings, for what hangs on it
  };
  const std::string field_missing = "Schlag " + schlag + " existiert lokal nicht — ";
  const std::vector<std::string> on_field = {field_missing + "flaeche übersprungen.",
                                             field_missing + "schlag_jahr übersprungen.",
                                             field_missing + "bodenprobe übersprungen."};
  const Case cases[] = {
      {"schlag", schlag, "betrieb_id", nullptr, "Ungültige Payload für schlag/{} übersprungen.", on_field},
      {"schlag", schlag, "name", "  ", "Ungültige Daten für schlag/{} übersprungen: Name fehlt", on_field},
      {"schlag", schlag, "latitude", 91.0,
       "Ungültige Daten für schlag/{} übersprungen: Breitengrad muss zwischen -90 und 90 liegen.", on_field},
      {"schlag", schlag, "gloez_relevant", 2, "Ungültige Payload für schlag/{} übersprungen.", on_field},
      {"schlag", schlag, "geometrie", 5, "Ungültige Payload für schlag/{} übersprungen.", on_field},
      {"flaeche", parcel, "groesse_ha", -1.0, "Ungültige Daten für flaeche/{} übersprungen: Größe muss > 0 sein", {}},
      {"flaeche",
       parcel,
       "nutzungsart",
       "WALD",
       "Ungültige Daten für flaeche/{} übersprungen: Nutzungsart ungültig",
       {}},
      {"flaeche", parcel, "groesse_ha", "3,5", "Ungültige Payload für flaeche/{} übersprungen.", {}},
      {"betrieb",
       farm,
       "name",
       "",
       "Ungültige Daten für betrieb/{} übersprungen: Betriebsname darf nicht leer sein.",
       {"Betrieb " + farm + " existiert lokal nicht — schlag übersprungen."}},
      {"betrieb",
       farm,
       "default_region",
       "XX",
       "Ungültige Daten für betrieb/{} übersprungen: Unbekannte Region: XX.",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table + "." + c.member);
    Backend fresh_phone;
    auto answer = bundle_of(desktop);
    ASSERT_TRUE(answer.stammdaten);
    auto& rows = c.table == "schlag"    ? answer.stammdaten->schlag
                 : c.table == "flaeche" ? answer.stammdaten->flaeche
                                        : answer.stammdaten->betrieb;
    for (auto& row : rows) {
      if (row["id"] != c.id) continue;
      if (c.value.is_null()) {
        row.erase(c.member);
      } else {
        row[c.member] = c.value;
      }
    }
    auto report = take_over(fresh_phone, answer);
    ASSERT_TRUE(report) << report.error();
    std::string warning = c.warning;
    warning.replace(warning.find("{}"), 2, c.id);
    ASSERT_FALSE(report->warnings.empty());
    EXPECT_EQ(report->warnings.front(), warning);
    for (const auto& more : c.also) {
      EXPECT_NE(std::find(report->warnings.begin(), report->warnings.end(), more), report->warnings.end()) << more;
    }
    EXPECT_EQ(count(fresh_phone, "SELECT COUNT(*) FROM " + c.table + " WHERE id = ?1", {c.id}), 0);
    // The rest is taken: the farm's other rows are there.
    if (c.table == "flaeche") {
      EXPECT_EQ(count(fresh_phone, "SELECT COUNT(*) FROM schlag WHERE id = ?1", {schlag}), 1);
      EXPECT_EQ(count(fresh_phone, "SELECT COUNT(*) FROM massnahme WHERE id = ?1", {massnahme}), 1);
    }
    EXPECT_TRUE(fresh_phone.call("get_mobile_home"));
  }
}

// A null where the schema holds a value (an older build's answer, a damaged
// file), or a row without its id: that row and what hangs on it are
// skipped with a warning, the rest of the answer is merged.
TEST_F(Takeover, ANullInOneSnapshotRowSkipsThatRowAndTheRestIsMerged) {
  struct Case {
    std::string member;
    std::string warning;
  };
  const std::string field_missing = "Schlag " + schlag + " existiert lokal nicht — ";
  const Case cases[] = {
      {"gloez_relevant", "Ungültige Daten für schlag/" + schlag + " übersprungen: Spalte 'gloez_relevant' fehlt."},
      {"gewaesserrandstreifen_relevant",
       "Ungültige Daten für schlag/" + schlag + " übersprungen: Spalte 'gewaesserrandstreifen_relevant' fehlt."},
      {"id", "Payload für schlag ohne id."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    Backend fresh_phone;
    auto answer = bundle_of(desktop);
    ASSERT_TRUE(answer.stammdaten);
    for (auto& row : answer.stammdaten->schlag) {
      if (row["id"] == schlag) row[c.member] = nullptr;
    }
    auto report = take_over(fresh_phone, answer);
    ASSERT_TRUE(report) << report.error();
    ASSERT_FALSE(report->warnings.empty());
    EXPECT_EQ(report->warnings.front(), c.warning);
    EXPECT_NE(std::find(report->warnings.begin(), report->warnings.end(), field_missing + "flaeche übersprungen."),
              report->warnings.end());
    EXPECT_EQ(count(fresh_phone, "SELECT COUNT(*) FROM schlag WHERE id = ?1", {schlag}), 0);
    // The farm is taken all the same.
    EXPECT_EQ(count(fresh_phone, "SELECT COUNT(*) FROM betrieb WHERE id = ?1", {farm}), 1);
    EXPECT_TRUE(fresh_phone.call("get_mobile_home"));
  }
}

// The phone holds the desktop's answer with the snapshot's rows as their
// texts and reads each row only while it takes it over: the rows, the
// refusals and the farm it follows are those of the same rows held as
// trees, damaged rows included; and so are those of the rows taken over as
// the answer is read.
TEST_F(Takeover, TheAnswerAsThePhoneReadsItIsTakenOverAsTheSameRowsAsTrees) {
  const std::string parcel = desktop.with_db([&](db::Connection& conn) {
    return conn.query_value<std::string>("SELECT id FROM flaeche WHERE betrieb_id = ?1 ORDER BY id LIMIT 1", {farm})
        .value_or("");
  });
  ASSERT_FALSE(parcel.empty());
  struct Case {
    const char* name;
    std::function<void(sync::Stammdaten&)> damage;
    bool field_taken = true;  // else the field's year row and records are skipped with it
    // The record-book rows the snapshot gives beyond the stored one's: the
    // measure's log entry brings it all the same, so the count tells
    // whether the snapshot's row was written.
    int rows_beyond_stored = 0;
  };
  std::optional<std::uint64_t> stored_rows;
  const Case cases[] = {
      {"as stored", [](sync::Stammdaten&) {}},
      {"a null and a refused value",
       [&](sync::Stammdaten& d) {
         for (auto& row : d.schlag) {
           if (row["id"] == schlag) row["gloez_relevant"] = nullptr;
         }
         for (auto& row : d.flaeche) {
           if (row["id"] == parcel) row["groesse_ha"] = -1.0;
         }
       },
       false},
      {"a measure without its id",
       [&](sync::Stammdaten& d) {
         for (auto& row : d.massnahme) {
           if (row["id"] == massnahme) row.erase("id");
         }
       },
       true, -1},
      // The second row under an id the takeover wrote already is held.
      {"a measure given twice",
       [&](sync::Stammdaten& d) {
         for (const auto& row : d.massnahme) {
           if (row["id"] != massnahme) continue;
           SortedJson again = row;
           again["bezeichnung"] = "Zweites Mal";
           d.massnahme.push_back(std::move(again));
           break;
         }
       },
       true, 0},
      {"a measure with a null where the schema holds a value",
       [&](sync::Stammdaten& d) {
         for (auto& row : d.massnahme) {
           if (row["id"] == massnahme) row["created_at"] = nullptr;
         }
       },
       true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = bundle_of(desktop);
    ASSERT_TRUE(answer.stammdaten);
    ASSERT_FALSE(answer.stammdaten->massnahme.empty());
    c.damage(*answer.stammdaten);

    sync::SyncResponse response;
    response.bundle = answer;
    auto read = sync::read_sync_response(sync::write_sync_response(response));
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read->bundle.stammdaten);
    const sync::Stammdaten& held = *read->bundle.stammdaten;
    EXPECT_TRUE(held.betrieb.empty() && held.schlag.empty() && held.massnahme.empty()) << "no trees held";
    EXPECT_EQ(held.row_texts[0].size(), answer.stammdaten->betrieb.size());
    EXPECT_EQ(held.row_texts[6].size(), answer.stammdaten->massnahme.size());
    // Written again, the texts give the answer's bytes.
    EXPECT_EQ(sync::write_sync_bundle(read->bundle, sync::JsonLayout::compact),
              sync::write_sync_bundle(answer, sync::JsonLayout::compact));

    Backend from_trees;
    Backend from_texts;
    auto by_trees = take_over(from_trees, answer, "Hof Lindenau");
    auto by_texts = take_over(from_texts, read->bundle, "Hof Lindenau");
    ASSERT_TRUE(by_trees) << by_trees.error();
    ASSERT_TRUE(by_texts) << by_texts.error();
    EXPECT_EQ(sync::write_merge_report(*by_texts), sync::write_merge_report(*by_trees));
    EXPECT_GT(by_texts->stammdaten_upserts, 0u);
    if (c.field_taken) {
      EXPECT_GT(by_texts->baseline_rows, 0u);
    }
    EXPECT_EQ(taken_rows(from_texts), taken_rows(from_trees));
    EXPECT_EQ(from_texts.ok("get_mobile_home")["betrieb"]["id"], farm);
    if (!stored_rows) stored_rows = by_trees->baseline_rows;
    if (c.field_taken) {
      EXPECT_EQ(static_cast<std::int64_t>(by_trees->baseline_rows),
                static_cast<std::int64_t>(*stored_rows) + c.rows_beyond_stored);
    }

    // Taken over row by row as the answer is read, and, with the snapshot
    // ahead of the bundle's head, once the answer is read: the same again.
    const std::string written = sync::write_sync_response(response);
    const SortedJson members = *parse_json(sync::write_sync_bundle(answer, sync::JsonLayout::compact));
    std::string head;
    for (const auto& [key, value] : members.items()) {
      if (key != "stammdaten") head += ",\"" + key + "\":" + write_json(value);
    }
    const std::string reordered = "{\"bundle\":{\"stammdaten\":" + write_json(members["stammdaten"]) + head +
                                  "},\"report\":" + sync::write_merge_report(response.report) + "}";
    for (const std::string* text : {&written, &reordered}) {
      SCOPED_TRACE(text == &written ? "as it is read" : "the snapshot ahead of the head");
      Backend as_read;
      auto by_reading = take_over_as_read(as_read, *text, "Hof Lindenau");
      ASSERT_TRUE(by_reading) << by_reading.error();
      EXPECT_EQ(sync::write_merge_report(*by_reading), sync::write_merge_report(*by_trees));
      EXPECT_EQ(taken_rows(as_read), taken_rows(from_trees));
      EXPECT_EQ(as_read.ok("get_mobile_home")["betrieb"]["id"], farm);
    }
  }
}

}  // namespace
}  // namespace tessavon
