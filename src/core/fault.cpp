/*
 * Turns an exception into a "panicked at" text and logs it, both on request and, once the hook is
 * installed, from the terminate handler.
 */
#include "core/fault.h"

#include "core/error_log.h"

namespace tessavon {
namespace {

std::string location_text(const std::source_location& loc) {
  return std::string(loc.file_name()) + ":" + std::to_string(loc.line()) + ":" + std::to_string(loc.column());
}

std::terminate_handler previous_handler = nullptr;

void on_terminate() {
  // Null when terminate was called with no exception in flight; nothing is logged then.
  if (auto e = std::current_exception()) {
    log_panic(describe_panic(e, std::source_location::current()));
  }
  if (previous_handler) previous_handler();
  // A terminate handler must not return, and the previous one may be null.
  std::abort();
}

}  // namespace

std::string describe_panic(std::exception_ptr e, std::source_location fallback) {
  std::string where = location_text(fallback);
  // Stays for a thrown value not derived from std::exception, such as an int.
  std::string message = "Box<dyn Any>";
  try {
    // `e` must not be null.
    std::rethrow_exception(e);
  } catch (const ProgrammingFault& f) {
    where = location_text(f.where());
    message = f.what();
  } catch (const std::exception& ex) {
    message = ex.what();
  } catch (...) {
  }
  return "panicked at " + where + ":\n" + message;
}

std::string panic_description(const std::string& message, std::source_location where) {
  return "panicked at " + location_text(where) + ":\n" + message;
}

void log_panic(const std::string& description) { (void)log_error(kBackendSource, "panic", description); }

void install_panic_hook() {
  static bool installed = false;
  // A second pass would store on_terminate as its own predecessor, and it would call itself
  // endlessly.
  if (installed) return;
  installed = true;
  previous_handler = std::set_terminate(on_terminate);
}

}  // namespace tessavon
