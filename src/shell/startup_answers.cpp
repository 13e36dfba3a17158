/*
 * Runs a list of expected reads ahead of time and matches incoming calls to them by name and
 * arguments. One mutex guards the handover: whichever side comes second, the finished answer or
 * the page's call, delivers the answer. A call that is not a known read blocks until the filling
 * is done, so `fill` must run on another thread or that wait never ends.
 */
#include "shell/startup_answers.h"

#include <utility>

namespace tessavon::shell {

StartupAnswers::StartupAnswers(std::vector<CommandCall> calls, std::set<std::string, std::less<>> reads)
    : reads_(std::move(reads)) {
  for (auto& call : calls) {
    Entry entry;
    entry.key = key_of(call);
    entry.call = std::move(call);
    entries_.push_back(std::move(entry));
  }
}

std::string StartupAnswers::key_of(const CommandCall& call) { return call.name + '\n' + write_json(call.args); }

void StartupAnswers::fill(Dispatcher& dispatcher) {
  const std::size_t n = [&] {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }();
  for (std::size_t i = 0; i < n; ++i) {
    CommandCall call;
    {
      std::lock_guard lock(mutex_);
      call.name = entries_[i].call.name;
      call.args = entries_[i].call.args;
    }
    Answer answer = fail(command_not_found(call.name));
    // Refers to a local variable, so the responder must not be called after this round of the
    // loop.
    call.respond = [&answer](Answer a) { answer = std::move(a); };
    // The start view's reads are sync commands: this returns with the answer.
    dispatcher.invoke(std::move(call));
    Responder waiting;
    {
      std::lock_guard lock(mutex_);
      Entry& entry = entries_[i];
      if (entry.waiting) {
        waiting = std::move(entry.waiting);
        entry.waiting = nullptr;
      } else if (!ended_) {
        entry.answer = std::move(answer);
      }
    }
    // The answer was not moved in this case, and it is sent only after the lock is released.
    if (waiting) waiting(std::move(answer));
  }
  std::lock_guard lock(mutex_);
  // Set after the last waiting read was answered, so a write held back in `take` follows them.
  filling_done_ = true;
  filled_at_ = std::chrono::steady_clock::now();
  filled_.notify_all();
}

void StartupAnswers::end_locked() {
  ended_ = true;
  for (auto& entry : entries_) entry.answer.reset();
}

bool StartupAnswers::take(CommandCall& call) {
  std::unique_lock lock(mutex_);
  if (ended_) return false;
  // The time counts from the end of filling, so a slow fill does not use it up.
  if (filling_done_ && std::chrono::steady_clock::now() - filled_at_ > kKeepFor) {
    end_locked();
    return false;
  }
  const std::string key = key_of(call);
  for (auto& entry : entries_) {
    // Taken entries are skipped, so two equal calls in the list can serve two requests.
    if (entry.taken || entry.key != key) continue;
    entry.taken = true;
    if (!entry.answer) {
      // Still being worked out: `fill` answers it.
      entry.waiting = std::move(call.respond);
      return true;
    }
    Answer answer = std::move(*entry.answer);
    entry.answer.reset();
    lock.unlock();
    if (call.respond) call.respond(std::move(answer));
    return true;
  }
  // Only the name counts here: a known read with other arguments leaves the kept answers in place.
  bool is_read = reads_.contains(call.name);
  for (const auto& entry : entries_) is_read = is_read || entry.call.name == call.name;
  if (is_read) return false;
  // A call that may write: the reads sent before it are answered with what
  // they would have seen, and nothing kept outlives it.
  filled_.wait(lock, [&] { return filling_done_; });
  end_locked();
  return false;
}

}  // namespace tessavon::shell
