// The headless command server as a child process on a data directory: its
// port from its first line, killed when the object goes unless stopped.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace tessavon::testing {

class ServerProcess {
 public:
  explicit ServerProcess(const std::filesystem::path& data_dir) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execl(TESSAVON_SERVER_BINARY, TESSAVON_SERVER_BINARY, "--data-dir", data_dir.c_str(), nullptr);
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
  std::string first_line_;
  int port_ = 0;

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
};

}  // namespace tessavon::testing
