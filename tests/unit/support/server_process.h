// The headless command server as a child process on a data directory, with
// a small client for its routes. Used by the tests that must see the real
// program answer over HTTP.
#pragma once

#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"
#include "support/slowdown.h"
#include "support/test_support.h"

namespace tessavon::testing {

// How a server on an empty data directory starts: on a copy of the template
// database (the migrated file with the demo data, without the ladder run
// anew), or as the program's very first start, which creates the file.
enum class EmptyDataDir { template_copy, first_start };

class ServerProcess {
 public:
  // `extra`: further options, e.g. "--lan-loopback"; `environment`: variables
  // set for the server alone, e.g. its TMPDIR.
  explicit ServerProcess(const std::filesystem::path& data_dir, const std::vector<std::string>& extra = {},
                         const std::vector<std::pair<std::string, std::string>>& environment = {},
                         EmptyDataDir empty = EmptyDataDir::template_copy) {
    if (empty == EmptyDataDir::template_copy) seed_data_dir(data_dir);
    std::vector<std::string> args = {TESSAVON_SERVER_BINARY, "--data-dir", data_dir.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment is made before the fork: the child only execs.
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      const bool replaced = std::any_of(environment.begin(), environment.end(),
                                        [&](const auto& v) { return entry.starts_with(v.first + "="); });
      if (!replaced) variables.emplace_back(entry);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execve(TESSAVON_SERVER_BINARY, argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[256] = {0};
    if (std::fgets(line, sizeof line, f)) first_line_ = line;
    std::fclose(f);
    std::sscanf(first_line_.c_str(), "LISTENING http://127.0.0.1:%d/", &port_);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() {
    if (pid_ > 0 && !stopped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // SIGTERM and wait; the wait status.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    stopped_ = true;
    return status;
  }

  // Sends `signal` and waits at most `limit` for the process to end; its
  // wait status, or none when it is still running then (it is killed when
  // the object goes).
  std::optional<int> stop_within(std::chrono::milliseconds limit, int signal = SIGTERM) {
    ::kill(pid_, signal);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        stopped_ = true;
        return status;
      }
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Queues the answer of the next file dialog (none: cancelled).
  void answer_next_dialog(const std::optional<std::filesystem::path>& path) {
    const std::string body = path ? "{\"path\":\"" + path->string() + "\"}" : std::string("{\"path\":null}");
    EXPECT_EQ(post("/test/dialog", body).status, 200);
  }

  struct Reply {
    int status = 0;  // 0: no answer at all
    std::string body;
  };
  // POST `route` with a JSON body.
  Reply post(const std::string& route, const std::string& body = "{}") {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60 * kSanitizerSlowdown, 0);
    auto r = client.Post(route, body, "application/json");
    if (!r) return {};
    return {r->status, r->body};
  }

  Reply get(const std::string& route) {
    httplib::Client client("127.0.0.1", port_);
    auto r = client.Get(route);
    if (!r) return {};
    return {r->status, r->body};
  }

  std::string first_line_;
  int port_ = 0;

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
};

// The answer of `command` on `s`, which must succeed; null when it fails.
inline SortedJson ok(ServerProcess& s, const std::string& command, const SortedJson& args = SortedJson::object()) {
  auto r = s.post("/invoke/" + command, write_json(args));
  EXPECT_EQ(r.status, 200) << command << ": " << r.body;
  return r.status == 200 ? SortedJson::parse(r.body) : SortedJson();
}

}  // namespace tessavon::testing
