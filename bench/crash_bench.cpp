// The long run of the crash-consistency rounds: the command server under a
// random mix of writes, killed with SIGKILL at random points, its database
// checked after every kill (the test suite runs 200 of these rounds; this
// runner runs as many as asked and prints the figures).
//
//   crash_bench [--rounds N] [--seed S] [--rounds-per-directory N]
//               [--max-kill-ms MS] [--work-dir DIR] [--server PATH] [--verbose]
//
// Defaults: 1000 rounds, seed 1, a fresh data directory every 100 rounds,
// kills up to 150 ms after the server listens, a private folder below the
// system's temporary folder (removed afterwards unless a fault was found),
// and the tessavon-server beside this program. Exit status 1 when a round
// found a fault.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/files.h"
#include "crash_rounds.h"

namespace {

namespace fs = std::filesystem;

int usage() {
  std::fprintf(stderr,
               "usage: crash_bench [--rounds N] [--seed S] [--rounds-per-directory N] [--max-kill-ms MS]\n"
               "                   [--work-dir DIR] [--server PATH] [--verbose]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tessavon::crash::CrashOptions options;
  options.rounds = 1000;
  options.server_binary = fs::read_symlink("/proc/self/exe").parent_path() / "tessavon-server";
  std::optional<fs::path> work_dir;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--rounds" && has_value) {
      options.rounds = std::atoi(argv[++i]);
    } else if (arg == "--seed" && has_value) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--rounds-per-directory" && has_value) {
      options.rounds_per_directory = std::atoi(argv[++i]);
    } else if (arg == "--max-kill-ms" && has_value) {
      options.max_kill_delay = std::chrono::milliseconds(std::atol(argv[++i]));
    } else if (arg == "--work-dir" && has_value) {
      work_dir = argv[++i];
    } else if (arg == "--server" && has_value) {
      options.server_binary = argv[++i];
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      return usage();
    }
  }
  if (options.rounds <= 0 || options.rounds_per_directory <= 0) return usage();

  std::optional<tessavon::ScopedTempDir> scratch;
  if (!work_dir) {
    auto made = tessavon::ScopedTempDir::create("tessavon-crash-");
    if (!made) {
      std::fprintf(stderr, "crash_bench: %s\n", made.error().c_str());
      return 1;
    }
    scratch.emplace(std::move(*made));
    work_dir = scratch->path();
  }
  options.work_dir = *work_dir;
  options.log = [verbose](std::string_view line) {
    if (verbose || line.starts_with("FAULT")) std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
  };

  const auto start = std::chrono::steady_clock::now();
  const auto report = tessavon::crash::run_crash_rounds(options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("rounds                 %d (seed %llu, %d data directories)\n", report.rounds,
              static_cast<unsigned long long>(options.seed), report.directories);
  std::printf("kills during setup     %d\n", report.setup_kills);
  std::printf("writes acknowledged    %ld\n", report.acknowledged);
  std::printf("kills during a write   %d (the write found committed: %d)\n", report.kills_in_flight,
              report.in_flight_written);
  std::printf("backups checked        %d\n", report.backups_checked);
  std::printf("faults                 %zu\n", report.faults.size());
  std::printf("time                   %.1f s\n", seconds);
  for (const auto& f : report.faults) std::printf("FAULT %s\n", f.c_str());
  if (!report.faults.empty() && scratch) {
    // Keep the files for a look at what went wrong.
    const auto keep = scratch->path().string() + "-kept";
    std::error_code ec;
    fs::rename(scratch->path(), keep, ec);
    if (!ec) std::printf("files kept in %s\n", keep.c_str());
  }
  return report.faults.empty() && report.rounds == options.rounds ? 0 : 1;
}
