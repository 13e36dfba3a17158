// Programming faults.
//
// A programming fault is a broken invariant, not a user error: it is raised
// as an exception that carries the place in the source where it was raised.
// The dispatcher catches whatever escapes a command body, writes it to the
// error log with kind "panic" and still answers the call; the panic hook
// does the same for faults outside commands before handing them on.
#pragma once

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace tessavon {

class ProgrammingFault : public std::logic_error {
 public:
  ProgrammingFault(const std::string& message, std::source_location where) : std::logic_error(message), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

[[noreturn]] inline void raise_fault(const std::string& message,
                                     std::source_location where = std::source_location::current()) {
  throw ProgrammingFault(message, where);
}

// "panicked at {file}:{line}:{column}:\n{message}" for the exception `e`;
// `fallback` names the place when the exception does not carry one.
std::string describe_panic(std::exception_ptr e, std::source_location fallback);

// "panicked at {where}:\n{message}".
std::string panic_description(const std::string& message, std::source_location where = std::source_location::current());

// Writes a fault to the error log (kind "panic"), ignoring failures.
void log_panic(const std::string& description);

// Installs the panic hook: a terminate handler that logs the fault that ends
// the process and then calls the handler installed before it.
void install_panic_hook();

}  // namespace tessavon
