// Every record of the demo farm goes back through the save a user's edit
// would take, unchanged: the demo data must itself pass the checks it teaches.
#include <gtest/gtest.h>

#include <string>

#include "support/land_test_support.h"

namespace tessavon::testing {
namespace {

using DemoRecords = LandBackend;

// The record read back, with `key` set to its id, as the save's input.
SortedJson as_input(SortedJson record, const std::string& key) {
  record[key] = record["id"];
  return record;
}

TEST_F(DemoRecords, EveryDemoRecordPassesTheChecksOfItsOwnSave) {
  const auto saved = [&](const std::string& command, const SortedJson& input, const std::string& what) {
    const auto answer = invoke(command, {{"input", input}});
    EXPECT_TRUE(answer.has_value()) << command << " " << what << ": " << (answer ? "" : answer.error());
  };

  const auto betrieb = ok("get_betrieb");
  saved("save_betrieb", betrieb, "Betrieb");

  for (const auto& p : ok("list_vertragspartner")) saved("save_vertragspartner", p, p["id"].get<std::string>());

  const auto flaechen = ok("list_flaechen");
  ASSERT_EQ(flaechen.size(), 8u);
  for (const auto& listed : flaechen) {
    const std::string id = listed["id"].get<std::string>();
    const auto flaeche = ok("get_flaeche", {{"flaecheId", id}});
    auto input = as_input(flaeche, "flaecheId");
    // With a partner chosen, `vertragspartner` is only its shown name.
    if (!input["vertragspartnerId"].is_null()) input["vertragspartner"] = nullptr;
    saved("save_flaeche", input, id);
    const auto nv = ok("get_active_nutzungsverhaeltnis", {{"flaecheId", id}});
    if (!nv.is_null()) saved("save_nutzungsverhaeltnis", nv, id);
  }

  const auto tausch = ok("list_tauschvereinbarungen");
  ASSERT_FALSE(tausch.empty());
  for (const auto& listed : tausch) {
    const std::string id = listed["id"].get<std::string>();
    saved("save_tauschvereinbarung", ok("get_tauschvereinbarung", {{"tauschvereinbarungId", id}}), id);
  }

  const auto schlaege = ok("list_schlaege");
  ASSERT_EQ(schlaege.size(), 6u);
  for (const auto& listed : schlaege) {
    const std::string id = listed["id"].get<std::string>();
    const auto schlag = ok("get_schlag", {{"schlagId", id}});
    saved("save_schlag", as_input(schlag, "schlagId"), id);

    const auto kartei = ok("get_schlag_kartei", {{"schlagId", id}});
    const auto jahr = kartei["jahr"];
    if (!kartei["kultur"].is_null()) {
      auto year = kartei;
      year["schlagId"] = id;
      year["notizen"] = kartei["schlagJahrNotizen"];
      saved("upsert_schlag_jahr", year, id);
    }
    if (!kartei["duengebedarf"].is_null()) {
      auto need = kartei["duengebedarf"];
      need["schlagId"] = id;
      need["jahr"] = jahr;
      saved("upsert_duengebedarf", need, id);
    }
    for (const auto& m : kartei["massnahmen"]) {
      auto measure = as_input(m, "massnahmeId");
      measure["schlagId"] = id;
      measure["jahr"] = jahr;
      saved("save_massnahme", measure, m["id"].get<std::string>());
    }
  }
}

}  // namespace
}  // namespace tessavon::testing
