// Test support for the register's land commands: a fixture over the shared
// test back end (fresh data directory with the demo data, the real command
// table) with helpers for farms, parcels and hand-made database states.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "database/pool.h"
#include "support/test_support.h"

namespace tessavon::testing {

// One fresh back end per test, with helpers for the land commands.
class LandBackend : public ::testing::Test {
 protected:
  tessavon::Answer invoke(const std::string& name, const SortedJson& args = SortedJson::object()) {
    return b_.call(name, args);
  }
  SortedJson ok(const std::string& name, const SortedJson& args = SortedJson::object()) { return b_.ok(name, args); }
  std::string err(const std::string& name, const SortedJson& args = SortedJson::object()) { return b_.err(name, args); }

  // The keys of the result object (or of the first list element) in the
  // order they were written.
  std::vector<std::string> keys_of(const std::string& name, const SortedJson& args = SortedJson::object()) {
    auto a = invoke(name, args);
    std::vector<std::string> keys;
    if (!a) {
      ADD_FAILURE() << name << " failed: " << a.error();
      return keys;
    }
    const Json parsed = Json::parse(*a);
    const Json& object = parsed.is_array() ? parsed.at(0) : parsed;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
  }

  template <class F>
  auto with_db(F&& work) {
    return b_.with_db(std::forward<F>(work));
  }

  // One statement on the database, for hand-made states the commands cannot
  // reach.
  void exec(const std::string& sql, db::Params params = {}) {
    auto r = b_.with_db([&](db::Connection& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(r) << sql << ": " << r.error();
  }

  template <class T>
  T value(const std::string& sql, db::Params params = {}) {
    auto v = b_.with_db([&](db::Connection& conn) { return conn.query_value<T>(sql, params); });
    EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error());
    return v ? *v : T{};
  }

  std::size_t log_entries() const { return b_.log_entries(); }
  std::string log_text() const { return b_.log_text(); }

  // A file below the data directory with the given bytes.
  std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
    const auto path = b_.dir / name;
    testing::write_file(path, bytes);
    return path;
  }

  // A new farm (not made active); returns its id.
  std::string make_farm(const std::string& name) {
    return ok("create_betrieb", {{"input", {{"name", name}, {"setActive", false}}}})["id"].get<std::string>();
  }

  std::string active_farm() { return ok("get_betrieb")["id"].get<std::string>(); }

  // A parcel of the active farm owned outright; returns its id.
  std::string add_parcel(double ha, const std::string& name = "Testfläche") {
    SortedJson input = {{"name", name},
                        {"groesseHa", ha},
                        {"nutzungsart", "ACKERLAND"},
                        {"bewirtschaftungsart", "EIGEN"},
                        {"bioStatus", "KONVENTIONELL"}};
    return ok("save_flaeche", {{"input", input}})["id"].get<std::string>();
  }

  const std::filesystem::path& data_dir() const { return b_.dir.path(); }
  FakeApp& app() { return b_.app; }

 private:
  Backend b_;
};

// The fields of a valid parcel save, to be changed per case.
inline SortedJson parcel_input(const std::string& name = "Acker am Weg") {
  return {{"name", name},
          {"groesseHa", 1.5},
          {"nutzungsart", "ACKERLAND"},
          {"bewirtschaftungsart", "EIGEN"},
          {"bioStatus", "KONVENTIONELL"}};
}

}  // namespace tessavon::testing
