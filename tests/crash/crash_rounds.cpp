/*
 * Crash test that starts the server binary as a child process, sends it random writes over HTTP,
 * kills it with SIGKILL at a random moment and checks the database file left behind. `Rounds`
 * drives it: a clean first start gives the reference farm, then each data directory goes through
 * an early kill, a restart and a series of rounds on the same files. `Writer` builds a request
 * together with the `Model` expected after it, and the current model moves on only when the answer
 * is 200. After the kill the file has to match that model, or that model plus the one unanswered
 * write. The server must be reaped before its file is opened.
 */
#include "crash_rounds.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "app/setup.h"
#include "core/json.h"
#include "database/open.h"
#include "database/oplog.h"
#include "database/sqlite.h"

namespace tessavon::crash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// ---- the server as a child process ----

class ServerChild {
 public:
  // Leaves `pid_` and `out_` at -1 when the pipe can't be made, and `pid_` at -1 when the fork
  // fails. Neither is reported here: `wait_listening` then returns 0, through the `out_` test or
  // through end of file on the pipe.
  ServerChild(const fs::path& binary, const fs::path& data_dir, const fs::path& error_output) {
    int out[2];
    // Close-on-exec drops both original pipe ends in the child at `execl`. The copy that `dup2`
    // puts on standard output doesn't inherit the flag, so that one stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      // Appending lets all server starts of a run share one log, and a fault message then quotes
      // its tail.
      const int err = ::open(error_output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
      ::execl(binary.c_str(), binary.c_str(), "--data-dir", data_dir.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its own write end by now. If it kept it, `read` would never see end of
    // file after the child's death and `wait_listening` would sit out its whole timeout.
    out_ = out[0];
  }
  // The object owns a process and a descriptor, and a copy would kill and close them twice.
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;
  // Leaving the scope ends the server with SIGKILL, not with an orderly shutdown.
  // `start_reference` and `start_directory` use an inner block for this, so the process is gone
  // before the file is opened.
  ~ServerChild() {
    reap();
    if (out_ >= 0) ::close(out_);
  }

  // The port of the first line "LISTENING http://127.0.0.1:PORT/", or 0 when
  // the process ends or `timeout` passes first.
  int wait_listening(std::chrono::milliseconds timeout) {
    // A fixed deadline keeps partial reads and interrupted polls from extending the wait, as the
    // remaining time is computed anew in each pass.
    const auto deadline = SteadyClock::now() + timeout;
    // The line may arrive in several pieces, so reading goes on until a newline is there. A second
    // call finds the newline already in `line_` and reads nothing more.
    while (line_.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0 || out_ < 0) return 0;
      pollfd p{out_, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      char buf[256];
      const ssize_t got = ::read(out_, buf, sizeof buf);
      // Zero bytes mean end of file: the child has ended or closed its output without finishing
      // the line.
      if (got <= 0) return 0;
      line_.append(buf, static_cast<std::size_t>(got));
    }
    int port = 0;
    // The count is 1 only if the text before the number matches from the start of the output. Any
    // other first line gives 0, the same answer as a timeout.
    if (std::sscanf(line_.c_str(), "LISTENING http://127.0.0.1:%d/", &port) != 1) return 0;
    return port;
  }

  // Only sends the signal and leaves `pid_` alone, because the killer thread calls it while the
  // main thread holds the object. The process must not be reaped before that thread is stopped, or
  // the pid could already belong to another process.
  void kill_now() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }

  // Kills the process if it still runs and waits for it; the wait status.
  int reap() {
    // After the first successful wait `pid_` is -1, so a second call, such as the destructor's,
    // signals nothing and returns the stored status.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      // A signal to this process can interrupt the wait. Without the retry the child would stay a
      // zombie and its status would be lost.
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    return status_;
  }

  // The wait status when the process has already ended, without killing it.
  std::optional<int> ended_by_itself() {
    // Already reaped: the status kept from then.
    if (pid_ <= 0) return status_;
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs, which ends in `nullopt`. On
    // success the child is reaped here, hence the reset of `pid_`.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = status;
      return status;
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = 0;
  std::string line_;
};

// The exit status and the signal number share one integer, and the macros take it apart. A status
// of 9 therefore reads "ended by signal 9", not "exited with status 9".
std::string describe_status(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

// A file that can't be opened gives an empty string. The limit counts bytes, so the cut may fall
// inside a multi-byte character.
std::string tail_of(const fs::path& file, std::size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  return text.size() <= bytes ? text : text.substr(text.size() - bytes);
}

// Sends SIGKILL after a delay unless the round ends first.
class Killer {
 public:
  // The thread starts in the constructor and the delay runs from there. It refers to `server`,
  // which has to outlive this object.
  Killer(ServerChild& server, std::chrono::milliseconds delay)
      : thread_([this, &server, delay] {
          std::unique_lock lock(mutex_);
          // `wait_for` returns the predicate's value: true when `stop` came first, false when the
          // delay ran out. The predicate also absorbs spurious wakeups, which would otherwise kill
          // too early.
          if (cv_.wait_for(lock, delay, [this] { return cancelled_; })) return;
          // Flag and signal are both set off under the mutex, so once `stop` has returned true the
          // SIGKILL has been sent, and once it has returned false none will follow.
          fired_ = true;
          server.kill_now();
        }) {}
  Killer(const Killer&) = delete;
  Killer& operator=(const Killer&) = delete;
  ~Killer() { stop(); }

  // Cancels a kill that has not come yet; true when it came.
  bool stop() {
    {
      // The lock is released before the join, because the waiting thread needs the mutex to wake
      // up. Holding it across the join would deadlock.
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    cv_.notify_all();
    // The destructor calls `stop` again after an explicit call, and by then the thread is already
    // joined.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return fired_;
  }

  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  bool fired_ = false;
  // Declared last so that the mutex, the condition variable and both flags exist before the thread
  // starts to use them.
  std::thread thread_;
};

// ---- what the database holds ----

struct Parcel {
  // Compared with exact equality. That works because the sizes given by the rounds are multiples
  // of 0.25, which a double holds without rounding.
  double size = 0.0;
  std::string art;                     // flaeche.bewirtschaftungsart
  std::optional<std::string> tenure;   // kind of its tenure relation; none: it has none
  std::optional<std::string> partner;  // the mirrored partner name
  std::optional<std::string> field;    // name of its field
  bool trashed = false;
  bool operator==(const Parcel&) const = default;
};

// Parcels and fields by name (names are unique in the demo farm and in every
// name the rounds give), partners by "firma|vorname|nachname", measures of
// the record book by "field|crop year|description" with how many there are;
// the bool of a field is "has an outline", that of a partner "in the
// trash".
struct FarmState {
  std::map<std::string, Parcel> parcels;
  std::map<std::string, bool> fields;
  std::map<std::string, bool> partners;
  std::map<std::string, int> measures;
  bool operator==(const FarmState&) const = default;
};

// Kept apart from `FarmState` so that comparing two states ignores ids. A record written by an
// unanswered request, by a CSV import or by a bulk measure has an id that only the file can tell.
struct Ids {
  std::map<std::string, std::string> parcels;
  std::map<std::string, std::string> fields;
  std::map<std::string, std::string> partners;
  std::map<std::string, std::string> measures;  // one of the measures of each key
};

// For example "Schlag 0-5|2024|Maßnahme 0-7". `delete_measure` takes the key apart again and
// `delete_field` matches its start, so the field name must hold no "|" and the year must have four
// digits.
std::string measure_key(const std::string& field, int jahr, const std::string& bezeichnung) {
  return field + "|" + std::to_string(jahr) + "|" + bezeichnung;
}

// The expected or observed content together with the ids needed to address it in a request.
struct Model {
  FarmState state;
  Ids ids;
};

// What one reading of a file yields. `unlogged` is kept out of `broken` because the reading can't
// tell the demo farm's rows from others; `Rounds::broken` decides that against the reference
// start.
struct Observation {
  Model model;
  std::vector<std::string> broken;  // invariants the file breaks on its own
  // Record-book rows without any operation-log entry ("table id"). The demo
  // farm is written without log entries; any other such row is a fault.
  std::set<std::string> unlogged;
};

std::string show(const std::optional<std::string>& v) { return v ? *v : "-"; }

std::string show(const Parcel& p) {
  std::ostringstream s;
  s << p.size << " ha " << p.art << " tenure " << show(p.tenure) << " partner " << show(p.partner) << " field "
    << show(p.field) << (p.trashed ? " trashed" : "");
  return s.str();
}

// Two passes: the first finds entries that are missing or differ, the second those that are only
// in `got`. `show_value` is called just for differing values, and `what` names the kind of record
// in the message.
template <class V, class Show>
void diff_map(const std::map<std::string, V>& want, const std::map<std::string, V>& got, const char* what,
              Show&& show_value, std::vector<std::string>& out) {
  for (const auto& [k, v] : want) {
    const auto it = got.find(k);
    if (it == got.end()) {
      out.push_back(std::string(what) + " \"" + k + "\" missing");
    } else if (!(it->second == v)) {
      out.push_back(std::string(what) + " \"" + k + "\": expected " + show_value(v) + ", found " +
                    show_value(it->second));
    }
  }
  for (const auto& [k, v] : got) {
    if (!want.contains(k)) out.push_back(std::string(what) + " \"" + k + "\" present but never written");
  }
}

std::string diff_text(const FarmState& want, const FarmState& got) {
  std::vector<std::string> lines;
  diff_map(
      want.parcels, got.parcels, "parcel", [](const Parcel& p) { return show(p); }, lines);
  const auto flag = [](bool b) { return std::string(b ? "yes" : "no"); };
  diff_map(want.fields, got.fields, "field (outline)", flag, lines);
  diff_map(want.partners, got.partners, "partner (trashed)", flag, lines);
  diff_map(
      want.measures, got.measures, "measures", [](int n) { return std::to_string(n); }, lines);
  std::string out;
  // At most six differences are spelled out. Nine of them give six lines and then "… 3 more",
  // which keeps a restore gone wrong from flooding the report.
  for (std::size_t i = 0; i < lines.size() && i < 6; ++i) out += "\n    " + lines[i];
  if (lines.size() > 6) out += "\n    … " + std::to_string(lines.size() - 6) + " more";
  return out;
}

std::string unexpected_column(std::string_view table) {
  return "a column of " + std::string(table) + " has another type";
}

// Reads the whole farm into a model and collects broken invariants on the way. A failed query or
// an unreadable column ends the reading with an error, while a broken invariant is only noted, so
// one pass can report several.
Result<Observation> observe(db::Connection& conn) {
  Observation o;
  // The LEFT JOIN keeps parcels without a field. The last subquery gives NULL where there is no
  // tenure relation and a single value even where there are several, so the count is read beside
  // it. Trashed parcels are included with their flag.
  auto parcels = conn.query_each(
      "SELECT f.id, f.name, f.groesse_ha, f.bewirtschaftungsart, f.vertragspartner, s.name, "
      "f.deleted_at IS NOT NULL, (SELECT COUNT(*) FROM nutzungsverhaeltnis n WHERE n.flaeche_id = f.id), "
      "(SELECT n.art FROM nutzungsverhaeltnis n WHERE n.flaeche_id = f.id) "
      "FROM flaeche f LEFT JOIN schlag s ON s.id = f.schlag_id",
      {}, [&](const db::Row& row) -> Result<void> {
        Parcel p;
        const auto id = row.get<std::string>(0);
        const auto name = row.get<std::string>(1);
        const auto size = row.get<double>(2);
        const auto art = row.get<std::string>(3);
        const auto partner = row.get<std::optional<std::string>>(4);
        const auto field = row.get<std::optional<std::string>>(5);
        const auto trashed = row.get<bool>(6);
        const auto relations = row.get<std::int64_t>(7);
        const auto tenure = row.get<std::optional<std::string>>(8);
        // These tests ask whether a column could be read at all. For the optional ones a NULL is a
        // successful read whose inner value is empty.
        if (!id || !name || !size || !art || !partner || !field || !trashed || !relations || !tenure) {
          return std::unexpected(unexpected_column("flaeche"));
        }
        p.size = *size;
        p.art = *art;
        p.partner = *partner;
        p.field = *field;
        p.trashed = *trashed;
        p.tenure = *tenure;
        if (*relations > 1)
          o.broken.push_back("parcel \"" + *name + "\" has " + std::to_string(*relations) + " tenure relations");
        // A parcel without any relation passes. Where one exists, its kind has to agree with the
        // kind stored on the parcel itself, which is why `apply_tenure` sets both.
        if (p.tenure && *p.tenure != p.art) {
          o.broken.push_back("parcel \"" + *name + "\" is " + p.art + " but its tenure relation " + *p.tenure);
        }
        // The maps are keyed by name, so a second row of the same name would vanish from the
        // comparison if it weren't reported here.
        if (!o.model.state.parcels.emplace(*name, p).second) o.broken.push_back("two parcels named \"" + *name + "\"");
        o.model.ids.parcels[*name] = *id;
        return {};
      });
  if (!parcels) return fail(parcels.error());
  auto fields = conn.query_each("SELECT id, name, geometrie IS NOT NULL FROM schlag", {},
                                [&](const db::Row& row) -> Result<void> {
                                  auto id = row.get<std::string>(0);
                                  auto name = row.get<std::string>(1);
                                  auto outline = row.get<bool>(2);
                                  if (!id || !name || !outline) return std::unexpected(unexpected_column("schlag"));
                                  if (!o.model.state.fields.emplace(*name, *outline).second) {
                                    o.broken.push_back("two fields named \"" + *name + "\"");
                                  }
                                  o.model.ids.fields[*name] = *id;
                                  return {};
                                });
  if (!fields) return fail(fields.error());
  // COALESCE is needed because joining NULL with `||` makes the whole key NULL. A person without a
  // company becomes "|Kim|Partner 0-4".
  auto partners = conn.query_each(
      "SELECT id, COALESCE(firma, '') || '|' || COALESCE(vorname, '') || '|' || COALESCE(nachname, ''), "
      "deleted_at IS NOT NULL FROM vertragspartner",
      {}, [&](const db::Row& row) -> Result<void> {
        auto id = row.get<std::string>(0);
        auto key = row.get<std::string>(1);
        auto trashed = row.get<bool>(2);
        if (!id || !key || !trashed) return std::unexpected(unexpected_column("vertragspartner"));
        if (!o.model.state.partners.emplace(*key, *trashed).second) {
          o.broken.push_back("two partners named \"" + *key + "\"");
        }
        o.model.ids.partners[*key] = *id;
        return {};
      });
  if (!partners) return fail(partners.error());
  // Rows marked deleted are left out, so a deleted measure has to disappear from the model as
  // well. They are still read for the operation-log check further down.
  auto measures = conn.query_each(
      "SELECT m.id, m.bezeichnung, s.name, j.jahr FROM massnahme m JOIN schlag_jahr j ON j.id = m.schlag_jahr_id "
      "JOIN schlag s ON s.id = j.schlag_id WHERE m.deleted_at IS NULL",
      {}, [&](const db::Row& row) -> Result<void> {
        auto id = row.get<std::string>(0);
        auto bezeichnung = row.get<std::string>(1);
        auto field = row.get<std::string>(2);
        auto jahr = row.get<std::int64_t>(3);
        if (!id || !bezeichnung || !field || !jahr) return std::unexpected(unexpected_column("massnahme"));
        const std::string key = measure_key(*field, static_cast<int>(*jahr), *bezeichnung);
        // Equal keys are counted, not reported as a fault, since several measures may share field,
        // year and description. The id kept is that of the last row read.
        ++o.model.state.measures[key];
        o.model.ids.measures[key] = *id;
        return {};
      });
  if (!measures) return fail(measures.error());
  // Every row of the record book is in the operation log, and its latest
  // entry there is an upsert of exactly the row as it is stored, or for a
  // row marked deleted a delete: a change whose log entry is missing would
  // never reach the other installation.
  struct LoggedTable {
    std::string_view name;
    std::string_view select_all;
  };
  // The first column is also the `entity_type` looked up in the log, so it has to be spelled as
  // the log spells it.
  static constexpr LoggedTable kLoggedTables[] = {{"schlag_jahr", "SELECT * FROM schlag_jahr"},
                                                  {"massnahme", "SELECT * FROM massnahme"},
                                                  {"duengebedarf", "SELECT * FROM duengebedarf"},
                                                  {"bodenprobe", "SELECT * FROM bodenprobe"}};
  for (const auto& [table, select_all] : kLoggedTables) {
    // The rows are gathered first, and the log is queried once the scan of the table is over.
    std::vector<std::pair<std::string, SortedJson>> rows;
    auto read = conn.query_each(select_all, {}, [&](const db::Row& row) -> Result<void> {
      SortedJson j = db::row_to_json(row);
      rows.emplace_back(j["id"].is_string() ? j["id"].get<std::string>() : "", j);
      return {};
    });
    if (!read) return fail(read.error());
    for (const auto& [id, row] : rows) {
      std::optional<std::string> op;
      std::optional<std::string> payload;
      // The highest `hlc` counts as the latest entry. `op` stays empty when the log has nothing
      // for this row.
      auto latest = conn.query_each(
          "SELECT op, payload FROM oplog WHERE entity_type = ?1 AND entity_id = ?2 ORDER BY hlc DESC LIMIT 1",
          {std::string(table), id}, [&](const db::Row& r) -> Result<void> {
            auto o_op = r.get<std::string>(0);
            auto o_payload = r.get<std::optional<std::string>>(1);
            if (!o_op || !o_payload) return std::unexpected(unexpected_column("oplog"));
            op = *o_op;
            payload = *o_payload;
            return {};
          });
      if (!latest) return fail(latest.error());
      const std::string what = std::string(table) + " row " + id;
      // The order of the cases matters: a missing entry is left to the caller, a row marked
      // deleted needs a DELETE, and any other row needs an UPSERT with the same content. The
      // payload is compared as parsed JSON, so spacing makes no difference. The test for
      // `deleted_at` allows for tables without that column.
      if (!op) {
        o.unlogged.insert(std::string(table) + " " + id);
      } else if (row.contains("deleted_at") && !row["deleted_at"].is_null()) {
        if (*op != "DELETE") o.broken.push_back(what + " is marked deleted but its latest log entry is " + *op);
      } else if (*op != "UPSERT" || !payload) {
        o.broken.push_back(what + " is present but its latest log entry is " + *op);
      } else if (auto logged = parse_json(*payload); !logged || *logged != row) {
        o.broken.push_back(what + " differs from its latest log entry: " + *payload + " / " + write_json(row));
      }
    }
  }
  return o;
}

// Opens a database file as the next start would (a hot journal is rolled
// back) and checks what must hold whatever was written: the engine's own
// checks, the schema version and the invariants of `observe`.
Result<Observation> open_and_check(const fs::path& file, int flags) {
  // `flags` is read-write for the server's database, because rolling back a hot journal writes to
  // the file, and read-only for backups.
  auto conn = db::Connection::open(file.string(), flags, 5000);
  if (!conn) return fail("cannot open " + file.string() + ": " + conn.error());
  std::string integrity;
  // SQLite answers a single row "ok" for a sound file and otherwise a row for each problem.
  // Joining the rows makes anything but the exact text "ok" a failure.
  auto checked = conn->query_each("PRAGMA integrity_check", {}, [&](const db::Row& row) -> Result<void> {
    auto line = row.get<std::string>(0);
    integrity += line ? *line : "?";
    return {};
  });
  if (!checked) return fail("integrity_check failed to run: " + checked.error());
  if (integrity != "ok") return fail("integrity_check: " + integrity);
  std::string dangling;
  auto fk = conn->query_each("PRAGMA foreign_key_check", {}, [&](const db::Row& row) -> Result<void> {
    auto table = row.get<std::string>(0);
    dangling += (table ? *table : "?") + " ";
    return {};
  });
  if (!fk) return fail("foreign_key_check failed to run: " + fk.error());
  if (!dangling.empty()) return fail("foreign_key_check: rows without their parent in " + dangling);
  auto version = db::read_user_version(*conn);
  if (!version) return fail(version.error());
  // Has to be exact: a start after a kill in the middle of the migrations must have finished them.
  // It also comes before `observe`, whose queries expect the current tables.
  if (*version != db::SCHEMA_VERSION) return fail("user_version " + std::to_string(*version));
  return observe(*conn);
}

// ---- the writes ----

struct Op {
  std::string label;
  std::optional<fs::path> dialog;  // the next file dialog's answer
  std::string command;
  SortedJson args = SortedJson::object();
  // A full copy of the model with this write applied. It replaces the current model when the write
  // is acknowledged; if no answer came, it is the second state the file may hold.
  Model after;  // the model once the write is in the file
  // Takes what the answer tells (the id of a new record) into `after`.
  std::function<void(Model&, const SortedJson&)> take_answer;
  std::optional<fs::path> backup;  // a backup written to this path
};

// The path of a finished backup and the farm it has to contain. The same model becomes the
// expected state when the backup is restored later.
struct Backup {
  fs::path path;
  Model model;
};

// Makes random writes that fit the given model. A new one is built for each round, but it works on
// the round's generator and on the sequence counter of `Rounds` by reference, so new names go on
// counting from round to round.
class Writer {
 public:
  Writer(std::mt19937_64& rng, const fs::path& scratch, int directory, long& sequence)
      : rng_(rng), scratch_(scratch), directory_(directory), sequence_(sequence) {}

  // Draws until an operation is possible in the present state; creating a parcel or a field always
  // is, so the loop ends. The limits are cumulative weights out of 113: a draw of 36 to 44 gives
  // `change_tenure`, 9 in 113, and 110 to 112 leaves 3 in 113 for `restore_backup`.
  Op next(const Model& m, const std::vector<Backup>& backups) {
    for (;;) {
      const int pick = uniform(0, 112);
      std::optional<Op> op;
      if (pick < 22)
        op = create_parcel(m);
      else if (pick < 36)
        op = update_parcel(m);
      else if (pick < 45)
        op = change_tenure(m);
      else if (pick < 53)
        op = trash(m);
      else if (pick < 57)
        op = restore_from_trash(m);
      else if (pick < 61)
        op = purge(m);
      else if (pick < 68)
        op = create_field(m);
      else if (pick < 73)
        op = set_outline(m);
      else if (pick < 76)
        op = delete_field(m);
      else if (pick < 84)
        op = assign(m);
      else if (pick < 88)
        op = create_partner(m);
      else if (pick < 90)
        op = delete_partner(m);
      else if (pick < 93)
        op = import_csv(m);
      else if (pick < 95)
        op = backup(m);
      else if (pick < 103)
        op = save_measure(m);
      else if (pick < 106)
        op = save_bulk_measures(m);
      else if (pick < 110)
        op = delete_measure(m);
      else
        op = restore_backup(m, backups);
      if (op) return std::move(*op);
    }
  }

 private:
  // Both bounds are included.
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // With directory 2 and a counter at 16, the prefix "Schlag" gives "Schlag 2-17". The counter is
  // not reset during a run, so no name comes twice, as the maps keyed by name require.
  std::string fresh(std::string_view prefix) {
    return std::string(prefix) + " " + std::to_string(directory_) + "-" + std::to_string(++sequence_);
  }
  // From 0.25 to 40 in steps of a quarter, values that are exact both as a double and with two
  // decimals in the CSV file.
  double size() { return uniform(1, 160) * 0.25; }

  // Picks evenly among the keys whose value satisfies `ok` and, if `ids` is given, whose id is
  // known. No candidate gives `nullopt`, which lets `next` draw another operation.
  template <class M>
  std::optional<std::string> pick_key(const M& map, const std::function<bool(const typename M::mapped_type&)>& ok,
                                      const std::map<std::string, std::string>* ids = nullptr) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : map) {
      if (ok(v) && (!ids || ids->contains(k))) keys.push_back(k);
    }
    if (keys.empty()) return std::nullopt;
    return keys[static_cast<std::size_t>(uniform(0, static_cast<int>(keys.size()) - 1))];
  }
  // Parcels imported by CSV in the current round are not picked yet, as their ids are unknown
  // until the file is read after the kill.
  std::optional<std::string> live_parcel(const Model& m) {
    return pick_key(
        m.state.parcels, [](const Parcel& p) { return !p.trashed; }, &m.ids.parcels);
  }
  std::optional<std::string> any_field(const Model& m) {
    return pick_key(
        m.state.fields, [](bool) { return true; }, &m.ids.fields);
  }

  // The kind of tenure with its partner and start; the parcel keeps its
  // field unless it is let (the tenure write takes it out of its field).
  struct Tenure {
    std::string art;
    std::optional<std::string> partner;
  };
  Tenure tenure() {
    static const char* const arts[] = {"EIGEN", "GEPACHTET", "VERPACHTET"};
    Tenure t{arts[uniform(0, 2)], std::nullopt};
    // This name goes with the parcel as plain text. The model expects no partner record to appear
    // for it.
    if (t.art != "EIGEN") t.partner = "Partner " + std::to_string(uniform(1, 9));
    return t;
  }
  static void apply_tenure(Parcel& p, const Tenure& t) {
    p.art = t.art;
    p.tenure = t.art;
    p.partner = t.partner;
    // A parcel that is let can't stay in a field after this write, so the model drops the link
    // even if the request names a field.
    if (t.art == "VERPACHTET") p.field.reset();
  }
  static void add_tenure_args(SortedJson& input, const Tenure& t) {
    input["bewirtschaftungsart"] = t.art;
    if (t.partner) {
      input["vertragspartner"] = *t.partner;
      input["gueltigVon"] = "2024-01-01";
    }
  }

  // Serves creating and updating: `id` decides whether the request carries a `flaecheId` and
  // whether the expected parcel starts from the known one or from an empty one.
  Op save_parcel(const Model& m, const std::string& name, const std::optional<std::string>& id) {
    Op op;
    op.label = (id ? "update parcel " : "create parcel ") + name;
    op.command = "save_flaeche";
    const Tenure t = tenure();
    Parcel p = id ? m.state.parcels.at(name) : Parcel{};
    p.size = size();
    // One time in three the parcel gets no field. It also gets none when no field with a known id
    // exists.
    p.field = uniform(0, 2) == 0 ? std::nullopt : any_field(m);
    p.trashed = false;
    SortedJson input = {
        {"name", name}, {"groesseHa", p.size}, {"nutzungsart", "ACKERLAND"}, {"bioStatus", "KONVENTIONELL"}};
    if (id) input["flaecheId"] = *id;
    if (p.field) input["schlagId"] = m.ids.fields.at(*p.field);
    add_tenure_args(input, t);
    // Applied after the field went into the request. With "VERPACHTET" the request may thus name a
    // field while the expected parcel has none.
    apply_tenure(p, t);
    op.args = {{"input", input}};
    op.after = m;
    op.after.state.parcels[name] = p;
    // The name is captured by value, because the function runs after the answer has come, long
    // after this call has returned.
    op.take_answer = [name](Model& after, const SortedJson& answer) { after.ids.parcels[name] = answer["id"]; };
    return op;
  }

  std::optional<Op> create_parcel(const Model& m) { return save_parcel(m, fresh("Parzelle"), std::nullopt); }

  std::optional<Op> update_parcel(const Model& m) {
    const auto name = live_parcel(m);
    if (!name) return std::nullopt;
    return save_parcel(m, *name, m.ids.parcels.at(*name));
  }

  // Unlike `save_parcel` this changes only the tenure, so size and trash flag must come out
  // unchanged, and the field too unless the parcel is let.
  std::optional<Op> change_tenure(const Model& m) {
    const auto name = live_parcel(m);
    if (!name) return std::nullopt;
    Op op;
    op.label = "tenure of " + *name;
    op.command = "save_nutzungsverhaeltnis";
    const Tenure t = tenure();
    SortedJson input = {{"flaecheId", m.ids.parcels.at(*name)}, {"art", t.art}};
    if (t.partner) {
      input["vertragspartner"] = *t.partner;
      input["gueltigVon"] = "2024-01-01";
    }
    op.args = {{"input", input}};
    op.after = m;
    apply_tenure(op.after.state.parcels.at(*name), t);
    return op;
  }

  // A few parcels that satisfy `ok`, with ids known.
  std::vector<std::string> some_parcels(const Model& m, bool trashed) {
    std::vector<std::string> out;
    const int count = uniform(1, 3);
    for (int i = 0; i < count; ++i) {
      auto name = pick_key(
          m.state.parcels, [trashed](const Parcel& p) { return p.trashed == trashed; }, &m.ids.parcels);
      // Drawing the same parcel twice adds it once: the draws A, A, B send two ids. With no
      // candidates the list stays empty and the operation is dropped.
      if (name && std::find(out.begin(), out.end(), *name) == out.end()) out.push_back(*name);
    }
    return out;
  }

  // Common part of trashing, restoring and purging. `from_trash` selects which parcels qualify and
  // `apply` makes the expected change for each name. All ids go in one request, so after a kill
  // either all of the parcels have changed or none.
  std::optional<Op> parcels_op(const Model& m, bool from_trash, const char* command, const char* label,
                               const std::function<void(FarmState&, const std::string&)>& apply) {
    const auto names = some_parcels(m, from_trash);
    if (names.empty()) return std::nullopt;
    Op op;
    op.label = label;
    op.command = command;
    SortedJson ids = SortedJson::array();
    op.after = m;
    for (const auto& n : names) {
      op.label += " \"" + n + "\"";
      ids.push_back(m.ids.parcels.at(n));
      apply(op.after.state, n);
    }
    op.args = {{"flaecheIds", ids}};
    return op;
  }

  std::optional<Op> trash(const Model& m) {
    return parcels_op(m, false, "delete_flaechen", "trash",
                      [](FarmState& s, const std::string& n) { s.parcels.at(n).trashed = true; });
  }
  std::optional<Op> restore_from_trash(const Model& m) {
    return parcels_op(m, true, "restore_flaechen", "restore",
                      [](FarmState& s, const std::string& n) { s.parcels.at(n).trashed = false; });
  }
  // Removes the parcel from the state but leaves its id behind. The stale id isn't used, since
  // picking walks `state.parcels`.
  std::optional<Op> purge(const Model& m) {
    return parcels_op(m, true, "permanently_delete_flaechen", "delete for good",
                      [](FarmState& s, const std::string& n) { s.parcels.erase(n); });
  }

  std::optional<Op> create_field(const Model& m) {
    const std::string name = fresh("Schlag");
    Op op;
    op.label = "create field " + name;
    op.command = "save_schlag";
    op.args = {{"input", {{"name", name}}}};
    op.after = m;
    // The value says whether there is an outline, and a new field has none.
    op.after.state.fields[name] = false;
    op.take_answer = [name](Model& after, const SortedJson& answer) { after.ids.fields[name] = answer["id"]; };
    return op;
  }

  std::optional<Op> set_outline(const Model& m) {
    const auto name = any_field(m);
    if (!name) return std::nullopt;
    Op op;
    op.command = "set_schlag_geometrie";
    // One time in four the outline is cleared. The field may have had none before, and the
    // expected state is then the same as before the write.
    const bool clear = uniform(0, 3) == 0;
    op.label = (clear ? "clear outline of " : "outline of ") + *name;
    const double x = 13.0 + uniform(0, 1000) * 0.001;
    const double y = 52.0 + uniform(0, 1000) * 0.001;
    // A closed square ring whose last point repeats the first, as GeoJSON requires. A draw of 250
    // for `x` gives a west edge of 13.25 and an east edge of 13.26.
    SortedJson ring = SortedJson::array({SortedJson::array({x, y}), SortedJson::array({x + 0.01, y}),
                                         SortedJson::array({x + 0.01, y + 0.01}), SortedJson::array({x, y + 0.01}),
                                         SortedJson::array({x, y})});
    const SortedJson polygon = {{"type", "Polygon"}, {"coordinates", SortedJson::array({ring})}};
    // The outline is sent as a string that contains JSON text, not as a nested object; null clears
    // it.
    op.args = {{"schlagId", m.ids.fields.at(*name)},
               {"geojson", clear ? SortedJson(nullptr) : SortedJson(write_json(polygon))}};
    op.after = m;
    op.after.state.fields[*name] = !clear;
    return op;
  }

  std::optional<Op> delete_field(const Model& m) {
    const auto name = any_field(m);
    if (!name) return std::nullopt;
    Op op;
    op.label = "delete field " + *name;
    op.command = "delete_schlag";
    op.args = {{"schlagId", m.ids.fields.at(*name)}};
    op.after = m;
    op.after.state.fields.erase(*name);
    for (auto& [n, p] : op.after.state.parcels) {
      // The parcels outlive their field and only lose the link, trashed ones included.
      if (p.field == *name) p.field.reset();
    }
    // The field's record book goes with it.
    std::erase_if(op.after.state.measures, [&](const auto& kv) { return kv.first.starts_with(*name + "|"); });
    // The "|" in the prefix matters: without it, deleting "Schlag 0-1" would also drop the
    // measures of "Schlag 0-12". The ids go too, because `delete_measure` picks from them.
    std::erase_if(op.after.ids.measures, [&](const auto& kv) { return kv.first.starts_with(*name + "|"); });
    return op;
  }

  std::optional<Op> assign(const Model& m) {
    const auto parcel = live_parcel(m);
    if (!parcel) return std::nullopt;
    // One time in four the parcel is taken out of its field. A parcel that is let can be given a
    // field here, and the model expects it to keep it until the next tenure write.
    const auto field = uniform(0, 3) == 0 ? std::nullopt : any_field(m);
    Op op;
    op.label = "assign " + *parcel + " to " + show(field);
    op.command = "assign_flaeche_to_schlag";
    op.args = {{"flaecheId", m.ids.parcels.at(*parcel)},
               {"schlagId", field ? SortedJson(m.ids.fields.at(*field)) : SortedJson(nullptr)}};
    op.after = m;
    op.after.state.parcels.at(*parcel).field = field;
    return op;
  }

  std::optional<Op> create_partner(const Model& m) {
    const std::string nachname = fresh("Partner");
    // Company, first name and surname in the form `observe` builds. The company is empty, hence
    // the leading "|".
    const std::string key = "|Kim|" + nachname;
    Op op;
    op.label = "create partner " + nachname;
    op.command = "save_vertragspartner";
    op.args = {{"input", {{"vorname", "Kim"}, {"nachname", nachname}}}};
    op.after = m;
    op.after.state.partners[key] = false;
    op.take_answer = [key](Model& after, const SortedJson& answer) { after.ids.partners[key] = answer["id"]; };
    return op;
  }

  std::optional<Op> delete_partner(const Model& m) {
    // Only the rounds' own partners: the demo farm's are in use.
    std::vector<std::string> own;
    for (const auto& [k, trashed] : m.state.partners) {
      // The prefix selects partners made by `create_partner`, and a known id is needed for the
      // request.
      if (!trashed && k.starts_with("|Kim|Partner ") && m.ids.partners.contains(k)) own.push_back(k);
    }
    if (own.empty()) return std::nullopt;
    const std::string key = own[static_cast<std::size_t>(uniform(0, static_cast<int>(own.size()) - 1))];
    Op op;
    op.label = "delete partner " + key;
    op.command = "delete_vertragspartner";
    op.args = {{"vertragspartnerId", m.ids.partners.at(key)}};
    op.after = m;
    // Deleting moves the partner to the trash, so the entry stays in the map with its flag set.
    op.after.state.partners[key] = true;
    return op;
  }

  // A fertilising measure on one field; the answer is the field's card.
  std::optional<Op> save_measure(const Model& m) {
    const auto field = any_field(m);
    if (!field) return std::nullopt;
    const int jahr = uniform(2024, 2025);
    const std::string bezeichnung = fresh("Maßnahme");
    const std::string key = measure_key(*field, jahr, bezeichnung);
    Op op;
    op.label = "measure " + bezeichnung + " on " + *field;
    op.command = "save_massnahme";
    op.args = {{"input",
                {{"schlagId", m.ids.fields.at(*field)},
                 {"jahr", jahr},
                 {"art", "DUENGUNG"},
                 {"datum", std::to_string(jahr) + "-04-0" + std::to_string(uniform(1, 9))},
                 {"bezeichnung", bezeichnung},
                 {"duengerArt", "MINERALISCH"},
                 {"mengeProHa", uniform(50, 400)},
                 {"mengeEinheit", "kg"},
                 {"stickstoffGesamtKgHa", uniform(10, 120)}}}};
    op.after = m;
    // The key is new, so the count goes from 0 to 1.
    ++op.after.state.measures[key];
    // The card lists the field's measures, and the new one is found by its description, which
    // `fresh` makes unique. If it isn't found, the measure has no known id and can't be deleted
    // before the file has been read again.
    op.take_answer = [key, bezeichnung](Model& after, const SortedJson& card) {
      for (const auto& measure : card["massnahmen"]) {
        if (measure["bezeichnung"] == bezeichnung) after.ids.measures[key] = measure["id"];
      }
    };
    return op;
  }

  // One measure on a few fields, in one transaction.
  std::optional<Op> save_bulk_measures(const Model& m) {
    std::vector<std::string> fields;
    // Two to four draws with repeats dropped, so a single field may be left.
    for (int i = uniform(2, 4); i > 0; --i) {
      auto field = any_field(m);
      if (field && std::find(fields.begin(), fields.end(), *field) == fields.end()) fields.push_back(*field);
    }
    if (fields.empty()) return std::nullopt;
    const int jahr = uniform(2024, 2025);
    const std::string bezeichnung = fresh("Sammelbuchung");
    Op op;
    op.label = "measure " + bezeichnung + " on " + std::to_string(fields.size()) + " fields";
    op.command = "save_bulk_massnahmen";
    SortedJson ids = SortedJson::array();
    op.after = m;
    for (const auto& f : fields) {
      ids.push_back(m.ids.fields.at(f));
      // Each field gets its own measure under its own key. After a kill the file must hold all of
      // them or none, since no state in between equals either model. Their ids become known with
      // the next reading of the file.
      ++op.after.state.measures[measure_key(f, jahr, bezeichnung)];
    }
    op.args = {{"input",
                {{"schlagIds", ids},
                 {"jahr", jahr},
                 {"art", "PFLANZENSCHUTZ"},
                 {"datum", std::to_string(jahr) + "-05-12"},
                 {"bezeichnung", bezeichnung},
                 {"zulassungsnummer", "024567-00"},
                 {"wirkstoff", "Flufenacet"},
                 {"anwender", "K. Meyer"},
                 {"indikation", "Ackerfuchsschwanz"},
                 {"mengeProHa", 0.5},
                 {"mengeEinheit", "l"},
                 {"wartezeitTage", uniform(0, 60)}}}};
    return op;
  }

  std::optional<Op> delete_measure(const Model& m) {
    std::vector<std::string> keys;
    // Walks the ids and not the counts, because a measure can be deleted only if its id is known.
    for (const auto& [k, id] : m.ids.measures) {
      if (m.state.measures.contains(k)) keys.push_back(k);
    }
    if (keys.empty()) return std::nullopt;
    const std::string key = keys[static_cast<std::size_t>(uniform(0, static_cast<int>(keys.size()) - 1))];
    // In "Schlag 0-5|2024|Maßnahme 0-7" the field name has 10 characters, so the year is the 4
    // characters from position 11.
    const std::string field = key.substr(0, key.find('|'));
    const int jahr = std::stoi(key.substr(field.size() + 1, 4));
    if (!m.ids.fields.contains(field)) return std::nullopt;
    Op op;
    op.label = "delete measure " + key;
    op.command = "delete_massnahme";
    op.args = {{"massnahmeId", m.ids.measures.at(key)}, {"schlagId", m.ids.fields.at(field)}, {"jahr", jahr}};
    op.after = m;
    // An entry with count 0 would make the model differ from the file, where a key without
    // measures doesn't appear at all.
    if (--op.after.state.measures[key] == 0) op.after.state.measures.erase(key);
    op.after.ids.measures.erase(key);
    return op;
  }

  // A CSV of several rows: all of them are imported in one transaction, or
  // none.
  std::optional<Op> import_csv(const Model& m) {
    // For directory 0 and counter value 12 this is "Imp0x12". A fresh district in each file keeps
    // the imported parcel names unique.
    const std::string district = "Imp" + std::to_string(directory_) + "x" + std::to_string(++sequence_);
    const fs::path file = scratch_ / (district + ".csv");
    std::string text = "Nr;Gemarkung;Flur;Flurstück;Größe;Nutzung;Bewirtschaftung\n";
    Op op;
    op.after = m;
    const int rows = uniform(2, 40);
    for (int i = 1; i <= rows; ++i) {
      const double ha = size();
      const bool eigen = uniform(0, 1) == 0;
      // `to_string` writes six decimals: 12.25 becomes "12.250000", is cut after two decimals to
      // "12.25" and turned into "12,25" with the decimal comma.
      std::string cell = std::to_string(ha);
      cell = cell.substr(0, cell.find('.') + 3);
      cell[cell.find('.')] = ',';
      text += std::to_string(i) + ";" + district + ";1;" + std::to_string(i) + ";" + cell + ";Acker;" +
              (eigen ? "Eigen" : "Pacht") + "\n";
      Parcel p;
      p.size = ha;
      p.art = eigen ? "EIGEN" : "GEPACHTET";
      p.tenure = p.art;
      // The name the import is expected to form from district, "Flur" and parcel number, such as
      // "Imp0x12 Flur 1 Flst. 3". The rows name no field or partner, so both stay empty.
      op.after.state.parcels[district + " Flur 1 Flst. " + std::to_string(i)] = p;
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the request names it.
    std::ofstream(file, std::ios::binary) << text;
    op.label = "import " + std::to_string(rows) + " parcels from " + file.filename().string();
    op.command = "import_flaechen_csv";
    op.args = {{"path", file.string()}};
    return op;
  }

  std::optional<Op> backup(const Model& m) {
    Op op;
    op.backup = scratch_ / ("backup-" + std::to_string(directory_) + "-" + std::to_string(++sequence_) + ".db");
    op.label = "backup to " + op.backup->filename().string();
    op.dialog = op.backup;
    op.command = "create_backup";
    // A backup changes nothing in the farm, so the expected state is the same whether or not the
    // write was answered.
    op.after = m;
    return op;
  }

  // Chooses only among backups that earlier rounds have checked. The current model plays no part,
  // as a restore replaces the whole farm.
  std::optional<Op> restore_backup(const Model&, const std::vector<Backup>& backups) {
    if (backups.empty()) return std::nullopt;
    const Backup& b = backups[static_cast<std::size_t>(uniform(0, static_cast<int>(backups.size()) - 1))];
    Op op;
    op.label = "restore " + b.path.filename().string();
    op.dialog = b.path;
    op.command = "restore_backup";
    op.after = b.model;
    return op;
  }

  std::mt19937_64& rng_;
  fs::path scratch_;
  int directory_;
  long& sequence_;
};

// ---- the rounds ----

struct Reply {
  int status = 0;  // 0: no answer (the server was gone)
  std::string body;
};

// A missing answer of any kind, be it a refused connection, a reset or a read timeout, gives
// status 0. The caller treats that as the server being gone.
Reply post(httplib::Client& client, const std::string& route, const SortedJson& body) {
  auto r = client.Post(route, write_json(body), "application/json");
  if (!r) return {};
  return {r->status, r->body};
}

// Runs the whole test and holds what lasts longer than a round: the reference farm, the current
// directory with its model and checked backups, and the report.
class Rounds {
 public:
  explicit Rounds(const CrashOptions& options) : o_(options) {}

  CrashReport run() {
    std::error_code ec;
    fs::create_directories(o_.work_dir, ec);
    errors_ = o_.work_dir / "server-errors.log";
    if (!start_reference()) return report_;
    // Ends early once enough faults are found or a step reports that going on makes no sense.
    for (int round = 0; round < o_.rounds && report_.faults.size() < kMaxFaults; ++round) {
      // `max` guards against a setting of 0, which would divide by zero. With 25 rounds per
      // directory, round 50 starts the directory with index 2.
      if (round % std::max(1, o_.rounds_per_directory) == 0) {
        if (!start_directory(round / std::max(1, o_.rounds_per_directory))) break;
      }
      // Seeded from the run's seed and the round number alone, so a round's random draws don't
      // depend on how many were made in earlier rounds.
      std::mt19937_64 rng(o_.seed * 1000003u + static_cast<std::uint64_t>(round));
      if (!run_round(round, rng)) break;
      ++report_.rounds;
    }
    return report_;
  }

 private:
  // Tested between rounds, so a single round may push the report past it.
  static constexpr std::size_t kMaxFaults = 10;

  void fault(std::string text) {
    if (o_.log) o_.log("FAULT " + text);
    report_.faults.push_back(std::move(text));
  }
  void note(const std::string& text) {
    if (o_.log) o_.log(text);
  }
  fs::path database() const { return data_dir_ / std::string(kDatabaseFileName); }

  // The invariants a file breaks, with the record-book rows that lack their
  // log entry and are not the demo farm's.
  std::vector<std::string> broken(const Observation& o) const {
    std::vector<std::string> out = o.broken;
    for (const auto& row : o.unlogged) {
      // Rows are matched by table and id, which relies on the demo farm having the same ids in
      // every fresh directory.
      if (!demo_unlogged_.contains(row)) out.push_back(row + " has no operation-log entry");
    }
    return out;
  }

  // The demo farm as an uninterrupted first start makes it.
  bool start_reference() {
    const fs::path dir = o_.work_dir / "reference";
    std::error_code ec;
    fs::remove_all(dir, ec);
    {
      // The block ends the server before the file is opened below.
      ServerChild server(o_.server_binary, dir, errors_);
      if (server.wait_listening(180s) == 0) {
        fault("the server did not start on a fresh directory: " + tail_of(errors_, 400));
        return false;
      }
    }
    auto seen = open_and_check(dir / std::string(kDatabaseFileName), SQLITE_OPEN_READWRITE);
    if (!seen) {
      fault("fresh database: " + seen.error());
      return false;
    }
    for (const auto& b : seen->broken) fault("fresh database: " + b);
    reference_ = seen->model.state;
    // Taken before any write of the rounds, so these rows can only come from the demo farm.
    demo_unlogged_ = seen->unlogged;
    fs::remove_all(dir, ec);
    return true;
  }

  // A fresh data directory whose first start is killed at a random point of
  // creating and migrating the file.
  bool start_directory(int index) {
    ++report_.directories;
    directory_ = index;
    data_dir_ = o_.work_dir / ("data-" + std::to_string(index));
    scratch_ = o_.work_dir / ("files-" + std::to_string(index));
    std::error_code ec;
    fs::remove_all(data_dir_, ec);
    fs::remove_all(scratch_, ec);
    fs::create_directories(scratch_, ec);
    // Backups belong to the directory they were made in, and a restore must not bring in the farm
    // of another one.
    backups_.clear();
    std::mt19937_64 rng(o_.seed * 7919u + static_cast<std::uint64_t>(index));
    const auto delay =
        std::chrono::milliseconds(std::uniform_int_distribution<long>(0, o_.max_setup_kill_delay.count())(rng));
    {
      ServerChild server(o_.server_binary, data_dir_, errors_);
      // The random delay serves as the timeout here. If the server is listening sooner, it is
      // killed right away and the start doesn't count as a setup kill.
      const bool listening = server.wait_listening(delay) != 0;
      server.reap();
      if (!listening) ++report_.setup_kills;
      note("directory " + std::to_string(index) + ": first start killed after " + std::to_string(delay.count()) +
           " ms" + (listening ? " (setup had finished)" : " (during setup)"));
    }
    {
      // The second start has to finish what the first left undone. It is killed as well when the
      // block ends, before the file is checked.
      ServerChild server(o_.server_binary, data_dir_, errors_);
      if (server.wait_listening(180s) == 0) {
        fault("the server does not start again after a kill " + std::to_string(delay.count()) +
              " ms into its first start: " + tail_of(errors_, 600));
        return false;
      }
    }
    auto seen = open_and_check(database(), SQLITE_OPEN_READWRITE);
    if (!seen) {
      fault("after a kill during setup: " + seen.error());
      return false;
    }
    for (const auto& b : broken(*seen)) fault("after a kill during setup: " + b);
    // Whatever the moment of the kill, the farm must equal the one from the undisturbed start.
    // Only names and values are compared, not ids.
    if (!(seen->model.state == reference_)) {
      fault("after a kill during setup the demo farm differs from a clean start:" +
            diff_text(reference_, seen->model.state));
    }
    model_ = seen->model;
    return true;
  }

  bool run_round(int round, std::mt19937_64& rng) {
    ServerChild server(o_.server_binary, data_dir_, errors_);
    const int port = server.wait_listening(120s);
    if (port == 0) {
      fault("round " + std::to_string(round) + ": the server does not start: " + tail_of(errors_, 600));
      return false;
    }
    const auto delay =
        std::chrono::milliseconds(std::uniform_int_distribution<long>(0, o_.max_kill_delay.count())(rng));
    Writer writer(rng, scratch_, directory_, sequence_);
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(60, 0);

    std::optional<Op> in_flight;
    std::vector<Backup> made;  // acknowledged in this round
    int answered = 0;
    bool refused = false;  // a write was answered with an error
    // Started once the server is listening, so the delay covers only the writes. Declared after
    // `server`, it is destroyed first, and its thread can't touch a server that no longer exists.
    Killer killer(server, delay);
    while (!refused) {
      Op op = writer.next(model_, backups_);
      if (op.dialog) {
        // The path is deposited ahead of the request that will use it. If the server is gone at
        // this point, the write was never sent, so `in_flight` stays empty and the file must match
        // the current model exactly.
        const Reply d = post(client, "/test/dialog", {{"path", op.dialog->string()}});
        if (d.status == 0) break;  // gone before the write began
      }
      const Reply r = post(client, "/invoke/" + op.command, op.args);
      // Without an answer nobody knows whether the write was committed. The operation is kept, and
      // the check accepts the file with it or without it.
      if (r.status == 0) {
        in_flight = std::move(op);
        break;
      }
      // The writes are built to be valid for the model, so a refusal is a fault. It ends this
      // round and, through the return value, the whole run.
      if (r.status != 200) {
        fault("round " + std::to_string(round) + ": " + op.label + " answered " + std::to_string(r.status) + ": " +
              r.body);
        refused = true;
        break;
      }
      auto answer = parse_json(r.body);
      if (op.take_answer) {
        // A body that isn't JSON matters only for writes whose answer carries an id.
        if (!answer) {
          fault("round " + std::to_string(round) + ": " + op.label + " answered no JSON: " + r.body);
          refused = true;
          break;
        }
        // Has to come before the move below, so that the new id is in the model the next operation
        // is drawn from.
        op.take_answer(op.after, *answer);
      }
      model_ = std::move(op.after);
      if (op.backup) made.push_back(Backup{*op.backup, model_});
      ++answered;
      ++report_.acknowledged;
    }
    // `stop` also settles the race with a kill that is just coming: after it the killer thread is
    // finished and the process may be reaped.
    if (!killer.stop() && !refused) {
      // No kill came: the server stopped answering on its own.
      server.kill_now();
      // A process that had already ended keeps its own status, because a signal can't change it
      // any more. One that was still running shows signal 9, or no status yet.
      const auto status = server.ended_by_itself();
      fault("round " + std::to_string(round) + ": the server stopped answering during " +
            (in_flight ? in_flight->label : std::string("a request")) +
            (status ? " (" + describe_status(*status) + ")" : std::string()) + ": " + tail_of(errors_, 600));
    }
    // The process has to be gone before the database is opened, or the check could read while it
    // still writes.
    server.reap();
    if (in_flight) ++report_.kills_in_flight;
    note("round " + std::to_string(round) + ": " + std::to_string(answered) + " writes answered, killed after " +
         std::to_string(delay.count()) + " ms" + (in_flight ? " during " + in_flight->label : std::string()));
    // The check stands first so that it also runs after a refused write; the other way round it
    // would be skipped.
    return check_after_kill(round, in_flight, made) && !refused;
  }

  // Compares the file with the two states allowed after a kill and makes what it finds the start
  // of the next round. It returns false only when the file can't be opened or fails a basic check;
  // other faults are recorded and the run goes on.
  bool check_after_kill(int round, const std::optional<Op>& in_flight, const std::vector<Backup>& made) {
    const std::string where = "round " + std::to_string(round) +
                              (in_flight ? " (killed during " + in_flight->label + ")" : std::string()) + ": ";
    auto seen = open_and_check(database(), SQLITE_OPEN_READWRITE);
    if (!seen) {
      fault(where + seen.error());
      return false;
    }
    for (const auto& b : broken(*seen)) fault(where + b);
    // The acknowledged writes are there and nothing else. The ids are still taken from the file,
    // which fills in those of CSV imports and bulk measures.
    if (seen->model.state == model_.state) {
      model_.ids = seen->model.ids;
    } else if (in_flight && seen->model.state == in_flight->after.state) {
      // The unanswered write had been committed in full. One that leaves the state as it was, such
      // as a backup, matches the first case and isn't counted here.
      ++report_.in_flight_written;
      model_ = seen->model;
    } else {
      fault(where + "the file holds neither the acknowledged writes nor them with the unanswered one:" +
            diff_text(model_.state, seen->model.state));
      model_ = seen->model;  // go on from what is there
    }
    // Looked at only now, after the kill, and kept for later restores only if they pass.
    for (const auto& b : made) {
      if (check_backup(where, b)) backups_.push_back(b);
    }
    // A backup that was on its way is either not there or whole.
    if (in_flight && in_flight->backup && fs::exists(*in_flight->backup)) {
      // `model_` is the right expectation here, because the interrupted operation was the backup
      // itself and changed nothing.
      if (check_backup(where, Backup{*in_flight->backup, model_})) backups_.push_back({*in_flight->backup, model_});
    }
    return true;
  }

  bool check_backup(const std::string& where, const Backup& b) {
    ++report_.backups_checked;
    // Opened read-only, so the check leaves the backup as the server wrote it for a later restore.
    auto seen = open_and_check(b.path, SQLITE_OPEN_READONLY);
    if (!seen) {
      fault(where + "backup " + b.path.filename().string() + ": " + seen.error());
      return false;
    }
    if (!(seen->model.state == b.model.state)) {
      fault(where + "backup " + b.path.filename().string() +
            " differs from the state it was made of:" + diff_text(b.model.state, seen->model.state));
      return false;
    }
    return true;
  }

  // A reference, so the options have to live as long as this object.
  const CrashOptions& o_;
  CrashReport report_;
  fs::path errors_;
  FarmState reference_;
  std::set<std::string> demo_unlogged_;
  int directory_ = 0;
  fs::path data_dir_;
  fs::path scratch_;
  // Goes on counting across rounds and directories, which keeps the generated names and file names
  // distinct.
  long sequence_ = 0;
  Model model_;
  std::vector<Backup> backups_;
};

}  // namespace

CrashReport run_crash_rounds(const CrashOptions& options) { return Rounds(options).run(); }

}  // namespace tessavon::crash
