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
#include "core/json_stream.h"
#include "core/result.h"

namespace tessavon::db {
class DbState;
}
namespace tessavon::sync {
struct LanPairingState;
}

namespace tessavon {

enum class Kind { sync, task, network };

// The bounds of a command's name, in bytes. `add` refuses a name outside
// them, so `find` can pass over any call whose name lies outside without
// comparing it.
inline constexpr std::size_t kCommandNameMinBytes = 9;
inline constexpr std::size_t kCommandNameMaxBytes = 36;

// The answer to a call: the result as JSON text, or the error text.
using Answer = Result<std::string>;
using Responder = std::function<void(Answer)>;

// A result already written as JSON text (with `JsonStream`): a body that
// returns it hands the text over as the answer, without a document tree.
struct JsonText {
  std::string text;
};

// JSON text written elsewhere (a repository writing rows into it as it reads
// them) as a body's result; an error passes unchanged.
inline Result<JsonText> as_json_text(Result<std::string>&& text) {
  if (!text) return fail(std::move(text.error()));
  return JsonText{std::move(*text)};
}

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

  // Adds a command whose body is `body(Context&, A1, A2, …)` returning a
  // `Result<T>` that `detail::encode_answer` accepts; argument i is decoded
  // from key `keys[i]`. A name outside the name bounds, or one added before,
  // is a programming fault.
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
Result<Tuple> decode_all(const CommandCall& call, const std::vector<std::string>& keys, std::index_sequence<I...>) {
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

// ---- Encoding a body's result ----
//
// The one place where a body's `Result<T>` becomes the answer text; an error
// passes unchanged. By the value's type:
// - `Result<void>`: null;
// - `Result<JsonText>`: its text, handed over as it is;
// - `Result<Json>`: written with `write_json`;
// - any other `Result<T>`: written with the streaming writer, where T is a
//   bool, a number, a string, a record (its `write_record(JsonStream&,
//   const T&)`, found by argument-dependent lookup), or an optional
//   (absent: null) or vector of those.
// All of these write the same bytes as `write_json` of the equal `Json`.

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
concept StreamedRecord = requires(JsonStream& w, const T& v) {
  write_record(w, v);
};

template <class T>
void write_answer_value(JsonStream& w, const T& v) {
  if constexpr (std::is_same_v<T, Json>) {
    w.value(v);
  } else if constexpr (std::is_same_v<T, SortedJson>) {
    static_assert(sizeof(T) == 0, "a command result is written in its record's key order, not sorted");
  } else if constexpr (IsOptional<T>::value) {
    if (v) {
      write_answer_value(w, *v);
    } else {
      w.value(nullptr);
    }
  } else if constexpr (IsVector<T>::value) {
    w.begin_array();
    for (const auto& item : v) write_answer_value(w, item);
    w.end_array();
  } else if constexpr (std::is_same_v<T, bool>) {
    w.value(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.value(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    w.value(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    w.value(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    w.value(std::string_view(v));
  } else if constexpr (StreamedRecord<T>) {
    write_record(w, v);
  } else {
    static_assert(sizeof(T) == 0, "a command result needs write_record for its type");
  }
}

inline Answer encode_answer(Result<void>&& r) {
  if (!r) return fail(std::move(r.error()));
  return std::string("null");
}

inline Answer encode_answer(Result<JsonText>&& r) {
  if (!r) return fail(std::move(r.error()));
  return std::move(r->text);
}

inline Answer encode_answer(Result<Json>&& r) {
  if (!r) return fail(std::move(r.error()));
  return write_json(*r);
}

template <class T>
Answer encode_answer(Result<T>&& r) {
  if (!r) return fail(std::move(r.error()));
  std::string out;
  JsonStream w(out);
  write_answer_value(w, *r);
  return out;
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
      return fail(
          detail::wrap_arg_error(key, call.name, "command " + call.name + " missing required key " + std::string(key)));
    }
  }
  auto decoded = Codec<T>::decode(*value);
  if (!decoded) return fail(detail::wrap_arg_error(key, call.name, decoded.error()));
  return std::move(*decoded);
}

template <class F>
void CommandTable::add(std::string name, Kind kind, std::vector<std::string> keys, F body, std::source_location where) {
  using Args = typename detail::BodyTraits<F>::Args;
  constexpr std::size_t n = std::tuple_size_v<Args>;
  if (name.size() < kCommandNameMinBytes || name.size() > kCommandNameMaxBytes) {
    raise_fault("command name outside " + std::to_string(kCommandNameMinBytes) + " to " +
                    std::to_string(kCommandNameMaxBytes) + " bytes: " + name,
                where);
  }
  if (keys.size() != n) raise_fault("command " + name + ": argument keys do not match its body", where);
  Entry entry{name, kind, keys,
              [body = std::move(body), keys](Context& ctx, const CommandCall& call) -> Answer {
                auto args = detail::decode_all<Args>(call, keys, std::make_index_sequence<n>{});
                if (!args) return fail(std::move(args.error()));
                auto run = [&](auto&&... a) { return body(ctx, std::move(a)...); };
                return detail::encode_answer(std::apply(run, std::move(*args)));
              },
              where};
  if (!entries_.emplace(name, std::move(entry)).second) raise_fault("command registered twice: " + name, where);
}

}  // namespace tessavon
