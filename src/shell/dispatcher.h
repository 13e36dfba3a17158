// The command dispatcher: the single entry through which the front end
// reaches the back end.
//
// The dispatcher looks a call's name up exactly (case-sensitive) in the
// command table (core/command_table.h), runs the row and answers the call
// exactly once: with the result encoded as compact JSON text, or with an
// error text. Sync commands run on the calling thread before
// `dispatch_command` returns; task commands run on the worker pool and
// answer from there (the shell marshals the answer to its own thread).
// Network commands, which wait on another computer, run on a lane of their
// own that grows with them, so a peer that never answers holds up no other
// command; they watch `Context::stop`, which `cancel_network_tasks` (and the
// dispatcher's end) requests, and then give up within about a second.
//
// An exception escaping a body is a programming fault: it is logged with
// kind "panic" (which, when it escaped while the database lock was held, has
// also poisoned that lock) and the call is still answered, with
// `kPanicAnswer`, because an unanswered call would hang the page.
#pragma once

#include <string>
#include <string_view>

#include "core/command_table.h"
#include "shell/task_pool.h"

namespace tessavon::shell {

inline constexpr std::string_view kPanicAnswer =
    "Interner Programmfehler: Der Vorgang wurde abgebrochen. Bitte das Programm neu starten und "
    "den Fehler über „Problem melden“ mitteilen.";

// "Command {name} not found": what the shell answers for an unknown name.
std::string command_not_found(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(Context context, TaskPool& pool, const CommandTable& table)
      : context_(context), pool_(pool), table_(table) {
    context_.stop = network_.stop_token();
  }
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // True when the name is a command (the call is then answered, now or
  // later); false when it is not (the caller rejects it with
  // `command_not_found`).
  bool dispatch_command(CommandCall call);

  // Dispatches and answers unknown names too; convenient for the shells.
  void invoke(CommandCall call);

  // Makes every network command, running or still to come, give up: the
  // program is ending. Their calls are still answered (with the failure).
  void cancel_network_tasks() { network_.request_stop(); }

 private:
  void run(const CommandTable::Entry& entry, CommandCall& call);

  // Network waits that run at the same time; more queue until one ends
  // (each ends within its time limit).
  static constexpr unsigned kNetworkLaneThreads = 32;

  Context context_;
  TaskPool& pool_;
  const CommandTable& table_;
  // Last, so that it is joined before the rest goes (its jobs use it).
  TaskPool network_{0, kNetworkLaneThreads};
};

}  // namespace tessavon::shell
