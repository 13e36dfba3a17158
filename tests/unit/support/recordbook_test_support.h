// Test support for the record book's writers: a fresh back end with a farm
// of its own (active), fields with parcels, valid inputs to change per case,
// and a snapshot of every row of the database to show that a refused write
// left nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/db_test_support.h"
#include "support/field_fixtures.h"
#include "support/test_support.h"

namespace tessavon::testing {

// A test farm on a back end `B`: in this process, or the command server.
template <class B>
class RecordBookOn : public ::testing::Test {
 protected:
  RecordBookOn() : farm(b) {}

  // A field of the test farm with one arable parcel of `ha` hectares (none
  // for 0).
  std::string field(const std::string& id, const std::string& name, double ha = 2.5) {
    farm.schlag(id, name);
    if (ha > 0) farm.flaeche({.id = "flaeche-" + id, .ha = ha, .schlag_id = id});
    return id;
  }

  SortedJson ok(const std::string& name, const SortedJson& args) { return b.ok(name, args); }
  std::string err(const std::string& name, const SortedJson& args) { return b.err(name, args); }

  template <class T>
  T value(const std::string& sql, db::Params params = {}) {
    return b.with_db([&](db::Connection& c) {
      auto v = c.query_value<T>(sql, params);
      if (!v) throw std::runtime_error(sql + ": " + v.error());
      return *v;
    });
  }
  std::int64_t count(const std::string& sql, db::Params params = {}) { return value<std::int64_t>(sql, params); }
  std::vector<std::string> rows(const std::string& sql, db::Params params = {}) {
    return b.with_db([&](db::Connection& c) { return db::testing::rows_of(c, sql, params); });
  }

  // Every row of every table, in storage order.
  std::map<std::string, std::vector<std::string>> snapshot() {
    return b.with_db([](db::Connection& c) {
      std::map<std::string, std::vector<std::string>> out;
      for (const auto& t : db::testing::rows_of(
               c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
        out[t] = db::testing::rows_of(c, "SELECT * FROM \"" + t + "\" ORDER BY rowid");
      }
      return out;
    });
  }

  std::int64_t oplog_count() { return count("SELECT COUNT(*) FROM oplog"); }

  // The entries after the first `skip`, as "entity_type|entity_id|op".
  std::vector<std::string> oplog_after(std::int64_t skip) {
    return rows("SELECT entity_type, entity_id, op FROM oplog ORDER BY hlc LIMIT -1 OFFSET ?1", {skip});
  }

  void close_year(int jahr) {
    ASSERT_TRUE(b.call("set_erntejahr_geschlossen", {{"jahr", jahr}, {"geschlossen", true}}));
  }
  void reopen_year(int jahr) {
    ASSERT_TRUE(b.call("set_erntejahr_geschlossen", {{"jahr", jahr}, {"geschlossen", false}}));
  }

  B b;
  TestFarm farm;
};

using RecordBook = RecordBookOn<Backend>;

inline constexpr const char* kClosed2024 = "Erntejahr 2024 ist abgeschlossen — Änderungen sind nicht möglich.";

// A valid fertilising measure of 2024 on the field.
inline SortedJson duengung(const std::string& schlag, const std::string& datum = "2024-04-01") {
  return {{"schlagId", schlag},          {"jahr", 2024},
          {"art", "DUENGUNG"},           {"datum", datum},
          {"bezeichnung", "KAS"},        {"duengerArt", "MINERALISCH"},
          {"mengeProHa", 200.0},         {"mengeEinheit", "kg/ha"},
          {"stickstoffGesamtKgHa", 54.0}};
}

// A valid plant-protection measure of 2024 on the field.
inline SortedJson pflanzenschutz(const std::string& schlag) {
  return {{"schlagId", schlag},        {"jahr", 2024},
          {"art", "PFLANZENSCHUTZ"},   {"datum", "2024-05-02"},
          {"bezeichnung", "Fungizid"}, {"wirkstoff", "Prothioconazol"},
          {"zulassungsnummer", "024"}, {"anwender", "M. Muster"},
          {"indikation", "Septoria"},  {"wartezeitTage", 35},
          {"mengeProHa", 1.0},         {"mengeEinheit", "l/ha"},
          {"bbchStadium", "32"}};
}

// A valid Nmin sample on the field, guarded by 2024.
inline SortedJson nmin_probe(const std::string& schlag, const std::string& datum = "2024-02-20") {
  return {{"schlagId", schlag}, {"jahr", 2024}, {"probeDatum", datum},   {"art", "NMIN"},
          {"methode", "PROBE"}, {"wert", 42.0}, {"wertEinheit", "kg/ha"}};
}

// A valid need assessment of 2024 on the field.
inline SortedJson bedarf(const std::string& schlag, double n = 180.0) {
  return {{"schlagId", schlag},
          {"jahr", 2024},
          {"kultur", "Winterweizen"},
          {"stickstoffBedarfKgHa", n},
          {"ermitteltAm", "2024-03-01"}};
}

}  // namespace tessavon::testing
