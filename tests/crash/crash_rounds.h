// Crash-consistency rounds: the real command server under a random mix of
// writes, killed with SIGKILL at random points, and its database file
// checked after every kill.
//
// A round starts `tessavon-server` on a data directory, sends one write
// after another (parcels with their tenure, tenure changes, trash, restore
// and final deletion, fields with outlines and assignments, contract
// partners, the parcel CSV import, measures of the field record book singly
// and in bulk, backups and restores) and kills the server after a random
// delay. The harness keeps a model of what the
// database must hold: a write answered with 200 is in it, and the one write
// that was on its way when the kill came is either wholly in the file or
// wholly absent. After each kill the file must pass `PRAGMA
// integrity_check` and `PRAGMA foreign_key_check`, carry the current schema
// version, hold every parcel's tenure relation with the same kind as the
// parcel, give every row of the record book an operation-log entry whose
// latest upsert equals the row (the demo farm is seeded without entries),
// and equal the model (or the model with the unanswered write).
// Every backup the server acknowledged must be a sound file holding the
// state at its time.
//
// The first round of each data directory kills the server while it creates
// and migrates the new file; the next start must bring up the same demo
// farm as an uninterrupted first start.
//
// Rounds are reproducible in their choices: each round's random numbers
// come from the seed and the round number (the kill's point in time still
// depends on the machine).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavon::crash {

struct CrashOptions {
  std::filesystem::path server_binary;
  std::filesystem::path work_dir;  // data directories, CSV files and backups go below it
  std::uint64_t seed = 1;
  int rounds = 200;
  int rounds_per_directory = 100;                        // a fresh data directory after this many rounds
  std::chrono::milliseconds max_kill_delay{150};         // after the server listens
  std::chrono::milliseconds max_setup_kill_delay{4000};  // after a fresh directory's first start
  std::function<void(std::string_view)> log;             // progress lines; may be empty
};

struct CrashReport {
  int rounds = 0;
  int directories = 0;
  long acknowledged = 0;      // writes answered with 200
  int kills_in_flight = 0;    // kills that came while a write was unanswered
  int in_flight_written = 0;  // of those, the write was found committed
  int setup_kills = 0;        // kills while a fresh file was being created
  int backups_checked = 0;
  std::vector<std::string> faults;  // empty when every round held
};

CrashReport run_crash_rounds(const CrashOptions& options);

}  // namespace tessavon::crash
