// The rows of a Teilflächen shape set (importexport/teilflaechen_shape.h),
// one after another in the order of the records (`ShapeRowStream`), built on
// worker threads ahead of the caller: a record is read under a lock
// (shapelib's handles are not shared), its outline (conversion, checks, text
// and geodesic area, the bulk of the work) built outside it. So the caller
// can store one row while the next ones are built. Each row depends on its
// own record only, so the rows are the same, in the same order, whatever the
// number of threads.
//
// Contract: pure apart from reading the files; callable from any thread.
// Errors that end the whole reading are German sentences; failures of one
// record are carried in its row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "importexport/flaechenuebersicht.h"
#include "importexport/teilflaechen_shape.h"

namespace tessavon::importexport {

// How many threads build the rows: 1 for the caller alone (each row built
// when it is asked for), N > 1 for N worker threads, 0 for one worker per
// core the caller may run on (core/cores.h) but one, the caller's own. With
// workers the caller still builds rows itself once no more rows are under
// way than there are workers (the read-ahead has run dry); with more, it
// waits for its row rather than be held up by building another.
struct ShapeReadOptions {
  unsigned threads = 0;
  // Run on the thread that built each row, once it is built: a caller's own
  // work on the row that needs no row before it, done ahead of the caller
  // like the building. An exception it throws reaches the caller as a fault
  // of the reader does.
  std::function<void(ShapeImportRow&)> prepare;
};

inline constexpr std::string_view kKeineDatensaetze = "Die Teilflächen-Shape-Datei enthält keine Datensätze.";

// The rows of an open set, in the order of its records. At most a few
// hundred records (and a few million points) are read ahead of the caller,
// so a huge set is never held whole. A set without records gives no row
// (the callers refuse it with `kKeineDatensaetze`).
class ShapeRowStream {
 public:
  // Opens the set whose .shp is at `shp_path` (see `parse_teilflaechen_shape`)
  // and starts building its rows; the header's failures are those of
  // `parse_teilflaechen_shape`. `uebersicht` must outlive the stream.
  static Result<std::unique_ptr<ShapeRowStream>> open(const std::filesystem::path& shp_path,
                                                      const FlaechenuebersichtTable& uebersicht,
                                                      const ShapeReadOptions& options = {});
  // The same from the three files' bytes, which must outlive the stream.
  static Result<std::unique_ptr<ShapeRowStream>> open_bytes(std::string_view shp, std::optional<std::string_view> shx,
                                                            std::string_view dbf,
                                                            const FlaechenuebersichtTable& uebersicht,
                                                            const ShapeReadOptions& options = {});
  ShapeRowStream(const ShapeRowStream&) = delete;
  ShapeRowStream& operator=(const ShapeRowStream&) = delete;
  // Stops the workers once each has finished the row under way.
  ~ShapeRowStream();

  // The next row; none after the last. A record that cannot be read ends
  // the reading with "Shape-Datensatz {} konnte nicht gelesen werden: {}";
  // nothing comes after it.
  Result<std::optional<ShapeImportRow>> next();

  // The number of records (of the shapes and the dBase rows, the smaller).
  std::size_t records() const;
  // The size of the .shp in bytes.
  std::uint64_t shape_bytes() const;

 private:
  struct State;
  explicit ShapeRowStream(std::unique_ptr<State> state);
  static Result<std::unique_ptr<ShapeRowStream>> start(std::unique_ptr<State> state,
                                                       const FlaechenuebersichtTable& uebersicht,
                                                       const ShapeReadOptions& options);
  std::unique_ptr<State> state_;
};

// Reads the set whose .shp is at `shp_path`; its .dbf (required) and .shx
// (used when present) lie beside it, their names matched without regard to
// letter case.
Result<std::vector<ShapeImportRow>> parse_teilflaechen_shape(const std::filesystem::path& shp_path,
                                                             const FlaechenuebersichtTable& uebersicht,
                                                             const ShapeReadOptions& options = {});

// The same from the three files' bytes; without a .shx the records are
// found by walking the .shp.
Result<std::vector<ShapeImportRow>> parse_teilflaechen_shape_bytes(std::string_view shp,
                                                                   std::optional<std::string_view> shx,
                                                                   std::string_view dbf,
                                                                   const FlaechenuebersichtTable& uebersicht,
                                                                   const ShapeReadOptions& options = {});

}  // namespace tessavon::importexport
