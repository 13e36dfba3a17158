/*
 * Finds the table row for a call, runs it on the calling thread or hands it to one of two pools,
 * and passes the outcome to the call's responder. Exceptions from the row become an error answer.
 */
#include "shell/dispatcher.h"

#include "core/fault.h"

namespace tessavon::shell {

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void Dispatcher::run(const CommandTable::Entry& entry, CommandCall& call) {
  Answer answer;
  try {
    answer = entry.run(context_, call);
  } catch (...) {
    log_panic(describe_panic(std::current_exception(), entry.registered_at));
    answer = fail(std::string(kPanicAnswer));
  }
  if (call.respond) call.respond(std::move(answer));
}

bool Dispatcher::dispatch_command(CommandCall call) {
  const CommandTable::Entry* entry = table_.find(call.name);
  if (!entry) return false;
  if (entry->kind == Kind::sync) {
    run(*entry, call);
  } else {
    TaskPool& lane = entry->kind == Kind::network ? network_ : pool_;
    lane.submit([this, entry, call = std::move(call)]() mutable { run(*entry, call); });
  }
  return true;
}

void Dispatcher::invoke(CommandCall call) {
  // Copied first, because the move below empties the call even when the name turns out to be
  // unknown.
  const std::string name = call.name;
  Responder respond = call.respond;
  if (!dispatch_command(std::move(call)) && respond) respond(fail(command_not_found(name)));
}

}  // namespace tessavon::shell
