// Times `parse_json`, the reader of every command's arguments, on the texts
// a command call brings: a field's outline as GeoJSON (mostly numbers), the
// arguments of `set_schlag_geometrie` that carry such an outline as one
// string, and a small argument object as most calls send it. Beside each
// figure: the JSON library's own tree parser on the same text (the reference
// any reader of command arguments has to stand against), and the ratio.
//
//   json_bench [--points 30000] [--runs 21] [--small 200000]
//
// Per text: one warm-up, then N timed runs (median and fastest); the small
// object is parsed `--small` times per run and given per call.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "core/json.h"

namespace {

using namespace tessavon;
using bench::Clock;

[[noreturn]] void die(const std::string& what) { bench::die("json_bench", what); }

// A closed ring of `points` positions around a field in Brandenburg, with
// the ten decimals an outline drawn on the map has.
std::string outline_geojson(int points) {
  tessavon::JsonWriter w;
  w.begin_object();
  w.key("type");
  w.string("Polygon");
  w.key("coordinates");
  w.begin_array();
  w.begin_array();
  std::uint64_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
  };
  double first_x = 0, first_y = 0;
  for (int i = 0; i < points; ++i) {
    double x = 13.0 + next() * 0.01, y = 52.0 + next() * 0.01;
    if (i == 0) first_x = x, first_y = y;
    if (i == points - 1) x = first_x, y = first_y;
    w.begin_array();
    w.real(x);
    w.real(y);
    w.end_array();
  }
  w.end_array();
  w.end_array();
  w.end_object();
  return w.take();
}

struct Figures {
  double median_ms;
  double fastest_ms;
};

Figures time_runs(int runs, const std::function<void()>& work) {
  work();  // warm-up
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    work();
    times.push_back(bench::seconds_since(start) * 1000.0);
  }
  return {bench::median(times), *std::min_element(times.begin(), times.end())};
}

void report(const char* name, std::size_t bytes, double per, const Figures& ours, const Figures& library,
            const char* unit) {
  std::printf("%-26s %10zu %10.3f %10.3f %10.3f %10.3f %7.2f  %s\n", name, bytes, ours.median_ms * per,
              ours.fastest_ms * per, library.median_ms * per, library.fastest_ms * per,
              ours.median_ms / library.median_ms, unit);
}

}  // namespace

int main(int argc, char** argv) {
  int points = 30000;
  int runs = 21;
  int small_calls = 200000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) die("missing value for " + std::string(arg));
    const int value = std::atoi(argv[++i]);
    if (value <= 0) die("invalid value for " + std::string(arg));
    if (arg == "--points") {
      points = value;
    } else if (arg == "--runs") {
      runs = value;
    } else if (arg == "--small") {
      small_calls = value;
    } else {
      die("unknown option " + std::string(arg));
    }
  }

  const std::string geojson = outline_geojson(points);
  tessavon::JsonWriter args;
  args.begin_object();
  args.key("schlagId");
  args.string("2f9c1d3e-8a4b-4c7d-9e2f-1a3b5c7d9e0f");
  args.key("geojson");
  args.string(geojson);
  args.end_object();
  const std::string outline_args = args.take();
  const std::string small = R"({"jahr":2024,"schlagId":"2f9c1d3e-8a4b-4c7d-9e2f-1a3b5c7d9e0f","nurAktive":true})";

  // Every text must read back the same through both readers.
  for (const std::string* text : {&geojson, &outline_args, &small}) {
    auto ours = tessavon::parse_json(*text);
    if (!ours) die("parse_json refused its own text: " + ours.error());
    if (*ours != tessavon::SortedJson::parse(*text)) die("parse_json and the library read a text differently");
  }

  std::printf("%-26s %10s %10s %10s %10s %10s %7s\n", "text", "bytes", "median", "fastest", "lib median", "lib fastest",
              "ratio");
  const auto big = [&](const char* name, const std::string& text) {
    const auto ours = time_runs(runs, [&] {
      if (!tessavon::parse_json(text)) std::abort();
    });
    const auto library = time_runs(runs, [&] {
      if (tessavon::SortedJson::parse(text).is_discarded()) std::abort();
    });
    report(name, text.size(), 1.0, ours, library, "ms");
  };
  big("outline GeoJSON", geojson);
  big("set_schlag_geometrie args", outline_args);
  const auto ours = time_runs(runs, [&] {
    for (int i = 0; i < small_calls; ++i) {
      if (!tessavon::parse_json(small)) std::abort();
    }
  });
  const auto library = time_runs(runs, [&] {
    for (int i = 0; i < small_calls; ++i) {
      if (tessavon::SortedJson::parse(small).is_discarded()) std::abort();
    }
  });
  report("small argument object", small.size(), 1000.0 / small_calls, ours, library, "us per call");
  return 0;
}
