// The window's side of a read command, measured in the page's own script
// engine (JavaScriptCore, as WebKitGTK runs it): the bridge makes the answer
// text one script string (`jsc_value_new_string`, as the bridge does), the
// page parses it once with `JSON.parse`. The step between the two
// processes of the window is not part of this; it copies the string once.
//
// Built only where the window is built (TESSAVON_BENCH_PAGE); elsewhere
// the figures are left out. An answer that is empty (a command that
// answered with an error) is not measured.
#pragma once

#include <string>
#include <vector>

#ifdef TESSAVON_BENCH_PAGE
#include <jsc/jsc.h>
#endif

#include "bench_support.h"

namespace tessavon::bench {

#ifdef TESSAVON_BENCH_PAGE
class PageSide {
 public:
  PageSide() : context_(jsc_context_new()) {
    parse_ = jsc_context_evaluate(context_, "(function (text) { return JSON.parse(text); })", -1);
  }
  ~PageSide() {
    g_object_unref(parse_);
    g_object_unref(context_);
  }
  PageSide(const PageSide&) = delete;
  PageSide& operator=(const PageSide&) = delete;

  // Fills in the medians of `runs` handovers and parses of the answer.
  void measure(ReadFigure& f, int runs, const std::string& program) {
    const std::string& answer = f.answer;
    if (answer.empty()) return;
    std::vector<double> handover, parse;
    for (int i = 0; i < runs + 2; ++i) {
      auto start = Clock::now();
      JSCValue* text = jsc_value_new_string(context_, answer.c_str());
      const double h = seconds_since(start);
      start = Clock::now();
      JSCValue* value = jsc_value_function_call(parse_, JSC_TYPE_VALUE, text, G_TYPE_NONE);
      const double p = seconds_since(start);
      if (!value || jsc_context_get_exception(context_)) die(program, "JSON.parse failed on an answer");
      g_object_unref(value);
      g_object_unref(text);
      if (i >= 2) {
        handover.push_back(h);
        parse.push_back(p);
      }
    }
    f.handover_ms = median(handover) * 1e3;
    f.parse_ms = median(parse) * 1e3;
  }

 private:
  JSCContext* context_;
  JSCValue* parse_;
};
#else
class PageSide {
 public:
  void measure(ReadFigure&, int, const std::string&) {}
};
#endif

}  // namespace tessavon::bench
