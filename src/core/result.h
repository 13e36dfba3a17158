// Result types shared by the whole back end.
//
// Failures are values: an operation returns `Result<T>`, whose error is the
// text that finally reaches the user (a German sentence, the database
// engine's message, or one of the shell's fixed English texts). Exceptions
// are reserved for programming faults; the dispatcher turns an escaping one
// into a logged "panic".
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tessavon {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

// Shorthand for returning an error text from a function returning Result<T>.
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace tessavon
