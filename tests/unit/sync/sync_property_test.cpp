// Two installations edit their register and record book at random and
// exchange sync files both ways, round after round. After each exchange
// both hold the same log, and every record-book entity on each side is in
// the state the last-writer rule gives from that side's point of view: the
// newest operation it accepts (its own, any upsert, and for a measure only
// upserts by the device that created it), with the deletion mark as its own
// operations leave it, or no row when the entity's parent is unknown
// there. Importing the same file again changes nothing.
//
// Fixed seeds; TESSAVON_SYNC_ROUNDS sets the rounds per seed (default 40,
// a few hundred exchanges in all) for a longer, benchmark-style run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "core/clock.h"
#include "database/oplog.h"
#include "support/sync_test_support.h"
#include "sync/payload.h"

namespace tessavon {
namespace {

struct LoggedOp {
  std::string op_id, type, entity, op;
  std::optional<std::string> payload;
  std::string device, hlc;
};

class Installation {
 public:
  explicit Installation(std::string name) : name_(std::move(name)) {
    device = s.device();
    fields = {"schlag-nordweizen", "flaeche-schlag-699", "flaeche-schlag-700", "flaeche-schlag-701",
              "flaeche-schlag-16"};
  }

  SortedJson ok(const std::string& command, const SortedJson& args) {
    auto a = s.b.call(command, args);
    EXPECT_TRUE(a) << name_ << " " << command << " " << args.dump() << ": " << (a ? "" : a.error());
    return a ? SortedJson::parse(*a) : SortedJson(nullptr);
  }

  std::vector<std::string> ids(const std::string& sql, db::Params params) {
    std::vector<std::string> out;
    s.b.with_db([&](db::Connection& conn) {
      return conn.query_each(sql, params, [&](const db::Row& row) -> Result<void> {
        out.push_back(*row.get<std::string>(0));
        return {};
      });
    });
    return out;
  }

  std::vector<LoggedOp> log() {
    std::vector<LoggedOp> out;
    s.b.with_db([&](db::Connection& conn) {
      return conn.query_each(
          "SELECT op_id, entity_type, entity_id, op, payload, device_id, hlc FROM oplog", {},
          [&](const db::Row& row) -> Result<void> {
            out.push_back(LoggedOp{*row.get<std::string>(0), *row.get<std::string>(1), *row.get<std::string>(2),
                                   *row.get<std::string>(3), *row.get<std::optional<std::string>>(4),
                                   *row.get<std::string>(5), *row.get<std::string>(6)});
            return {};
          });
    });
    return out;
  }

  // Every row of the record-book tables and the id map, as one text.
  std::string dump() {
    std::string out;
    for (const char* table : {"schlag_jahr", "massnahme", "duengebedarf", "bodenprobe", "sync_id_map"}) {
      s.b.with_db([&](db::Connection& conn) {
        return conn.query_each(std::string("SELECT * FROM ") + table + " ORDER BY 1", {},
                               [&](const db::Row& row) -> Result<void> {
                                 out += write_json(db::row_to_json(row)) + "\n";
                                 return {};
                               });
      });
    }
    return out + std::to_string(s.count("SELECT COUNT(*) FROM oplog"));
  }

  std::optional<SortedJson> row(const std::string& table, const std::string& where, db::Params params) {
    std::optional<SortedJson> out;
    s.b.with_db([&](db::Connection& conn) {
      return conn.query_each("SELECT * FROM " + table + " WHERE " + where, params,
                             [&](const db::Row& r) -> Result<void> {
                               out = db::row_to_json(r);
                               return {};
                             });
    });
    return out;
  }

  testing::SyncBackend s;
  std::string device;
  std::vector<std::string> fields;

 private:
  std::string name_;
};

class Edits {
 public:
  explicit Edits(unsigned seed) : rng_(seed) {}

  void some_edits(Installation& side) {
    const int n = 1 + pick(5);
    for (int i = 0; i < n; ++i) edit(side);
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  template <class T>
  const T& one_of(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))];
  }
  std::string word() {
    static const std::vector<std::string> words{"Grubbern", "Walzen", "Striegeln", "Hacken", "Gülle", "Kalk"};
    return one_of(words) + " " + std::to_string(pick(1000));
  }
  std::string date(int jahr) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", jahr, 1 + pick(12), 1 + pick(28));
    return buf;
  }

  void edit(Installation& side) {
    const std::string schlag = one_of(side.fields);
    const int jahr = current_utc_year() - pick(2);
    const SortedJson where = {{"schlagId", schlag}, {"jahr", jahr}};
    const auto live_measures = side.ids(
        "SELECT m.id FROM massnahme m JOIN schlag_jahr j ON j.id = m.schlag_jahr_id "
        "WHERE j.schlag_id = ?1 AND j.jahr = ?2 AND m.deleted_at IS NULL ORDER BY m.id",
        {schlag, jahr});
    const auto live_samples =
        side.ids("SELECT id FROM bodenprobe WHERE schlag_id = ?1 AND deleted_at IS NULL ORDER BY id", {schlag});
    const auto live_need = side.ids(
        "SELECT d.id FROM duengebedarf d JOIN schlag_jahr j ON j.id = d.schlag_jahr_id "
        "WHERE j.schlag_id = ?1 AND j.jahr = ?2 AND d.deleted_at IS NULL",
        {schlag, jahr});
    switch (pick(12)) {
      case 0:
      case 1:
      case 2: {  // a new measure, or an edit of one on this field and year
        SortedJson input = where;
        const bool edit = !live_measures.empty() && pick(2) == 0;
        input["massnahmeId"] = edit ? SortedJson(one_of(live_measures)) : SortedJson(nullptr);
        const bool duengung = pick(2) == 0;
        input["art"] = duengung ? "DUENGUNG" : "BODENBEARBEITUNG";
        if (duengung) {
          input["duengerArt"] = "ORGANISCH";
          input["mengeProHa"] = 10.0 + pick(30);
          input["mengeEinheit"] = "m³/ha";
          input["stickstoffGesamtKgHa"] = 1.5 * pick(40);
        }
        input["datum"] = date(jahr);
        input["bezeichnung"] = word();
        side.ok("save_massnahme", {{"input", input}});
        break;
      }
      case 3:
        if (!live_measures.empty()) {
          side.ok("delete_massnahme", {{"massnahmeId", one_of(live_measures)}, {"schlagId", schlag}, {"jahr", jahr}});
        }
        break;
      case 4: {
        SortedJson input = where;
        input["kultur"] = one_of(std::vector<std::string>{"Winterweizen", "Dinkel", "Roggen", "Hafer"});
        input["sorte"] = word();
        input["nitratbelastet"] = pick(2) == 0;
        side.ok("upsert_schlag_jahr", {{"input", input}});
        break;
      }
      case 5:
      case 6: {
        SortedJson input = where;
        input["kultur"] = "Winterweizen";
        input["stickstoffBedarfKgHa"] = 100.0 + pick(100);
        input["ermitteltAm"] = date(jahr);
        side.ok("upsert_duengebedarf", {{"input", input}});
        break;
      }
      case 7:
        if (!live_need.empty()) side.ok("delete_duengebedarf", where);
        break;
      case 8:
      case 9: {
        SortedJson input = where;
        const bool edit = !live_samples.empty() && pick(2) == 0;
        input["bodenprobeId"] = edit ? SortedJson(one_of(live_samples)) : SortedJson(nullptr);
        input["probeDatum"] = date(jahr);
        input["art"] = "NMIN";
        input["methode"] = "PROBE";
        input["wert"] = 1.0 * pick(90);
        input["wertEinheit"] = "kg/ha";
        side.ok("save_bodenprobe", {{"input", input}});
        break;
      }
      case 10:
        if (!live_samples.empty()) {
          side.ok("delete_bodenprobe", {{"bodenprobeId", one_of(live_samples)}, {"schlagId", schlag}, {"jahr", jahr}});
        }
        break;
      default: {  // a field only this installation knows
        auto created = side.ok("save_schlag", {{"input", {{"name", "Neuer Schlag " + word()}}}});
        if (created.is_object()) side.fields.push_back(created["id"].get<std::string>());
        break;
      }
    }
  }

  std::mt19937 rng_;
};

const std::set<std::string> kBookkeeping{"created_at", "created_device_id", "flaeche_ha_bei_erfassung",
                                         "deleted_at", "bodenprobe_id",     "plausibilitaet_ignoriert_am"};

// Whether `side` holds every entity of its log in the state the rule gives.
void expect_last_writer_state(Installation& side, const std::string& context) {
  const auto ops = side.log();
  // Fertiliser need meets on its year row; the other entities on their id.
  std::map<std::string, std::string> need_year;
  for (const auto& o : ops) {
    if (o.type != "duengebedarf" || !o.payload) continue;
    if (auto p = sync::parse_payload_object(*o.payload))
      need_year[o.entity] = (*p)["schlag_jahr_id"].get<std::string>();
  }
  std::map<std::pair<std::string, std::string>, std::vector<const LoggedOp*>> entities;
  for (const auto& o : ops) {
    std::string key = o.entity;
    if (o.type == "duengebedarf") {
      // A row never sent as an image (the demo's) is deleted by its own id.
      if (auto it = need_year.find(o.entity); it != need_year.end()) {
        key = it->second;
      } else if (auto local = side.row("duengebedarf", "id = ?1", {o.entity})) {
        key = (*local)["schlag_jahr_id"].get<std::string>();
      } else {
        continue;
      }
    }
    entities[{o.type, key}].push_back(&o);
  }
  for (auto& [id, list] : entities) {
    const auto& [type, key] = id;
    std::sort(list.begin(), list.end(), [](const LoggedOp* a, const LoggedOp* b) {
      return std::tie(a->hlc, a->device, a->op_id) > std::tie(b->hlc, b->device, b->op_id);
    });
    // The measure's creator, from its first row image.
    std::optional<std::string> creator;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if ((*it)->payload) {
        creator = sync::payload_text(*sync::parse_payload_object(*(*it)->payload), "created_device_id");
        break;
      }
    }
    const LoggedOp* winner = nullptr;
    for (const LoggedOp* o : list) {
      const bool own = o->device == side.device;
      const bool accepted = o->op == "DELETE" ? own : (own || type != "massnahme" || o->device == creator);
      if (accepted) {
        winner = o;
        break;
      }
    }
    if (!winner) continue;
    const std::string where = type == "duengebedarf" ? "schlag_jahr_id = ?1" : "id = ?1";
    const auto row = side.row(type, where, {key});
    // A row whose parent this installation lacks is never written here.
    std::optional<SortedJson> image;
    for (const LoggedOp* o : list) {
      if (o->payload) {
        image = sync::parse_payload_object(*o->payload);
        break;
      }
    }
    if (!image) image = row;  // only deletions of a row that was never sent
    if (!image) continue;
    const bool parent_known =
        type == "schlag_jahr" || type == "bodenprobe"
            ? side.s.count("SELECT COUNT(*) FROM schlag WHERE id = ?1", {(*image)["schlag_id"].get<std::string>()}) > 0
            : side.s.count("SELECT COUNT(*) FROM schlag_jahr WHERE id = ?1",
                           {(*image)["schlag_jahr_id"].get<std::string>()}) > 0;
    if (!parent_known) {
      EXPECT_FALSE(row) << context << ": " << type << "/" << key << " written without its parent";
      continue;
    }
    ASSERT_TRUE(row) << context << ": " << type << "/" << key << " missing";
    if (winner->op == "DELETE") {
      EXPECT_FALSE((*row)["deleted_at"].is_null()) << context << ": " << type << "/" << key << " not deleted";
      continue;
    }
    const SortedJson expected = *sync::parse_payload_object(*winner->payload);
    const bool own_winner = winner->device == side.device;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      if (it.key() == "id" && type == "duengebedarf") continue;  // the local row keeps its own id
      // Another device's image brings none of the program's bookkeeping to
      // a row held here, and never the deletion mark.
      if (!own_winner && kBookkeeping.contains(it.key())) continue;
      EXPECT_EQ((*row)[it.key()], it.value()) << context << ": " << type << "/" << key << "." << it.key();
    }
    if (!own_winner && type != "schlag_jahr") {
      // Deleted as this side's own newest operation of the entity left it.
      bool deleted = false;
      for (const LoggedOp* o : list) {
        if (o->device != side.device) continue;
        deleted = o->op == "DELETE" ||
                  (o->payload && !sync::parse_payload_object(*o->payload)->value("deleted_at", SortedJson()).is_null());
        break;
      }
      EXPECT_EQ((*row)["deleted_at"].is_null(), !deleted) << context << ": " << type << "/" << key << " deletion";
    }
  }
}

class SyncProperty : public ::testing::TestWithParam<unsigned> {};

TEST_P(SyncProperty, BothSidesFollowTheLastWriterRuleAfterEveryExchange) {
  const char* env = std::getenv("TESSAVON_SYNC_ROUNDS");
  const int rounds = env ? std::max(1, std::atoi(env)) : 40;
  Installation a("A"), b("B");
  Edits edits(GetParam());
  testing::TempDir files;
  const auto exchange = [&](Installation& from, Installation& to, const std::string& context) {
    const auto file = files / (context + ".json");
    from.s.b.app.answer_next_dialog(file);
    ASSERT_TRUE(from.s.b.call("export_sync_oplog")) << context;
    to.s.b.app.answer_next_dialog(file);
    auto r = to.s.b.call("import_sync_oplog");
    ASSERT_TRUE(r) << context << ": " << r.error();
    // The same file again: nothing changes.
    const std::string before = to.dump();
    to.s.b.app.answer_next_dialog(file);
    auto again = to.s.b.call("import_sync_oplog");
    ASSERT_TRUE(again) << context;
    EXPECT_EQ(SortedJson::parse(*again)["importedOps"], 0) << context;
    EXPECT_EQ(to.dump(), before) << context << ": a second import changed the tables";
  };
  for (int round = 0; round < rounds; ++round) {
    const std::string context = "seed " + std::to_string(GetParam()) + " round " + std::to_string(round);
    edits.some_edits(a);
    edits.some_edits(b);
    exchange(a, b, context + " A→B");
    exchange(b, a, context + " B→A");
    if (HasFatalFailure()) return;

    auto ids = [](Installation& side) {
      std::set<std::string> out;
      for (const auto& o : side.log()) out.insert(o.op_id);
      return out;
    };
    ASSERT_EQ(ids(a), ids(b)) << context << ": the logs differ";
    expect_last_writer_state(a, context + " on A");
    expect_last_writer_state(b, context + " on B");
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncProperty, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace tessavon
