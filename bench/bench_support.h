// What the benchmark programs share: one command through the dispatcher,
// waiting for its answer (task commands answer from the worker pool).
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "commands/dispatcher.h"

namespace tessavon::bench {

inline commands::Answer invoke_and_wait(commands::Dispatcher& d, const std::string& name,
                                        SortedJson args = SortedJson::object()) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<commands::Answer> answer;
  commands::CommandCall c;
  c.name = name;
  c.args = std::move(args);
  c.respond = [&](commands::Answer a) {
    std::lock_guard l(m);
    answer = std::move(a);
    cv.notify_all();
  };
  d.invoke(std::move(c));
  std::unique_lock l(m);
  cv.wait(l, [&] { return answer.has_value(); });
  return std::move(*answer);
}

}  // namespace tessavon::bench
