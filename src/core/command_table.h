// The command table: how a subsystem offers its commands to the shell.
//
// A call names a command and carries one JSON object of arguments. Each
// subsystem adds its rows (`add_…_commands(CommandTable&)`): a name, how the
// command runs (`Kind`), the argument keys and the body. The table decodes
// the arguments in the body's order with the one decoder (core/decode.h),
// runs the body and writes its result as the answer's JSON text. The
// dispatcher (shell/dispatcher.h) looks the names up and runs the rows on
// the right thread; the list of every subsystem's rows is the application's
// (app/command_tables.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <source_location>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/app_handle.h"
#include "core/decode.h"
#include "core/fault.h"
#include "core/json.h"
#include "core/result.h"

namespace tessavon::db {
class DbState;
}
namespace tessavon::sync {
struct LanPairingState;
}

namespace tessavon::commands {

enum class Kind { sync, task, network };

// The answer to a call: the result as JSON text, or the error text.
using Answer = Result<std::string>;
using Responder = std::function<void(Answer)>;

// A result already written as JSON text (with `JsonStream`): a body that
// returns it hands the text over as the answer, without a document tree.
struct JsonText {
  std::string text;
};

struct CommandCall {
  std::string name;
  SortedJson args = SortedJson::object();
  bool bytes_payload = false;  // the shell delivered raw bytes instead of JSON
  Responder respond;
};

// The shared state a command body may take.
struct Context {
  AppHandle& app;
  db::DbState& db;
  sync::LanPairingState& lan;
  // Set by the dispatcher: requested when network waits must give up.
  std::stop_token stop{};
};

// Decodes the argument `key` of `command` from the argument object.
template <class T>
Result<T> decode_command_arg(const CommandCall& call, std::string_view key);

class CommandTable {
 public:
  struct Entry {
    std::string name;
    Kind kind;
    std::vector<std::string> keys;
    // Decodes the arguments, runs the body and writes its result.
    std::function<Answer(Context&, const CommandCall&)> run;
    std::source_location registered_at;
  };

  // Adds a command whose body is `body(Context&, A1, A2, …)` returning
  // Result<Json> (or Result<JsonText>); argument i is decoded from key
  // `keys[i]`.
  template <class F>
  void add(std::string name, Kind kind, std::vector<std::string> keys, F body,
           std::source_location where = std::source_location::current());

  const Entry* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// ---- template implementations ----

namespace detail {

template <class F>
struct BodyTraits : BodyTraits<decltype(&std::decay_t<F>::operator())> {};
template <class C, class R, class... A>
struct BodyTraits<R (C::*)(Context&, A...) const> {
  using Args = std::tuple<std::decay_t<A>...>;
};
template <class C, class R, class... A>
struct BodyTraits<R (C::*)(Context&, A...)> {
  using Args = std::tuple<std::decay_t<A>...>;
};
template <class R, class... A>
struct BodyTraits<R (*)(Context&, A...)> {
  using Args = std::tuple<std::decay_t<A>...>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

std::string wrap_arg_error(std::string_view key, std::string_view command, std::string_view reason);

template <class Tuple, std::size_t... I>
Result<Tuple> decode_all(const CommandCall& call, const std::vector<std::string>& keys,
                         std::index_sequence<I...>) {
  Tuple values;
  std::string error;
  // Left to right, stopping at the first argument that does not decode.
  const bool ok = ([&] {
    auto v = decode_command_arg<std::tuple_element_t<I, Tuple>>(call, keys[I]);
    if (!v) {
      error = std::move(v.error());
      return false;
    }
    std::get<I>(values) = std::move(*v);
    return true;
  }() && ...);
  if (!ok) return fail(std::move(error));
  return values;
}

}  // namespace detail

template <class T>
Result<T> decode_command_arg(const CommandCall& call, std::string_view key) {
  if (call.bytes_payload) {
    return fail(detail::wrap_arg_error(key, call.name,
                                       "command " + call.name + " expected a value for key " + std::string(key) +
                                           " but the IPC call used a bytes payload"));
  }
  const SortedJson* value = nullptr;
  if (call.args.is_object()) {
    if (auto it = call.args.find(key); it != call.args.end()) value = &*it;
  }
  if (!value) {
    if constexpr (detail::IsOptional<T>::value) {
      return T{};
    } else {
      return fail(detail::wrap_arg_error(key, call.name,
                                         "command " + call.name + " missing required key " + std::string(key)));
    }
  }
  auto decoded = decode::Codec<T>::decode(*value);
  if (!decoded) return fail(detail::wrap_arg_error(key, call.name, decoded.error()));
  return std::move(*decoded);
}

template <class F>
void CommandTable::add(std::string name, Kind kind, std::vector<std::string> keys, F body,
                       std::source_location where) {
  using Args = typename detail::BodyTraits<F>::Args;
  constexpr std::size_t n = std::tuple_size_v<Args>;
  if (keys.size() != n) raise_fault("command " + name + ": argument keys do not match its body", where);
  Entry entry{name, kind, keys,
              [body = std::move(body), keys](Context& ctx, const CommandCall& call) -> Answer {
                auto args = detail::decode_all<Args>(call, keys, std::make_index_sequence<n>{});
                if (!args) return fail(std::move(args.error()));
                auto run = [&](auto&&... a) { return body(ctx, std::move(a)...); };
                if constexpr (std::is_same_v<decltype(std::apply(run, std::move(*args))), Result<JsonText>>) {
                  auto text = std::apply(run, std::move(*args));
                  if (!text) return fail(std::move(text.error()));
                  return std::move(text->text);
                } else {
                  Result<Json> result = std::apply(run, std::move(*args));
                  if (!result) return fail(std::move(result.error()));
                  return write_json(*result);
                }
              },
              where};
  if (!entries_.emplace(name, std::move(entry)).second) raise_fault("command registered twice: " + name, where);
}

}  // namespace tessavon::commands
