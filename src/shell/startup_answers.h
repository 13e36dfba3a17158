// The answers to the reads a page sends as soon as it has loaded, worked out
// while the window and its page are still loading.
//
// The window's page asks for the same few data sets every time it starts
// (farm, field list, parcel list, balance, cockpit and closed years of the
// current year). `fill` runs exactly those calls through the dispatcher on a
// worker while the page's code is still being fetched and parsed, and keeps
// each answer; when the page then sends one of them, `take` answers it with
// the kept text, which is the very answer the dispatcher would have given:
// nothing can have changed the database in between, because every call that
// might write ends the kept answers first (after waiting for the ones still
// being worked out, so that a read sent before a write never sees it). Each
// kept answer is handed out once; a call with other arguments, a repeat, and
// anything after the end go to the dispatcher as usual. Answers are kept for
// `kKeepFor` at most (a page that never asks leaves nothing behind for long).
//
// Thread-safety: `fill` runs on one worker; `take` on the shell's thread.
// Responders are called without the internal lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/dispatcher.h"

namespace tessavon::shell {

class StartupAnswers {
 public:
  static constexpr std::chrono::seconds kKeepFor{20};

  // `calls`: the reads (name and arguments; no responder) to work out.
  // `reads`: further commands that never write; they leave the kept answers
  // standing (the names of `calls` count as reads too).
  StartupAnswers(std::vector<CommandCall> calls, std::set<std::string, std::less<>> reads);
  StartupAnswers(const StartupAnswers&) = delete;
  StartupAnswers& operator=(const StartupAnswers&) = delete;

  // Works out every answer, one after another, on the calling thread.
  void fill(Dispatcher& dispatcher);

  // True when `call` has been answered from the kept answers (now, or as
  // soon as its answer is worked out); false when the caller dispatches it.
  bool take(CommandCall& call);

 private:
  struct Entry {
    CommandCall call;
    std::string key;
    std::optional<Answer> answer;
    Responder waiting;  // the page's responder while the answer is worked out
    bool taken = false;
  };
  static std::string key_of(const CommandCall& call);
  void end_locked();

  std::mutex mutex_;
  std::condition_variable filled_;
  std::vector<Entry> entries_;  // guarded by mutex_
  const std::set<std::string, std::less<>> reads_;
  bool filling_done_ = false;                          // guarded by mutex_
  bool ended_ = false;                                 // guarded by mutex_
  std::chrono::steady_clock::time_point filled_at_{};  // guarded by mutex_
};

}  // namespace tessavon::shell
