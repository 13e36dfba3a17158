#include "contracts/vertragsdokument_commands.h"

#include <system_error>

#include "contracts/vertragsdokument_namen.h"
#include "core/app_handle.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/ids.h"
#include "core/text.h"
#include "database/pool.h"

namespace tessavon::contracts {

namespace {

constexpr std::string_view kDateiNichtGefunden = "Die hinterlegte Vertragsdatei wurde nicht gefunden.";

// The stored file of a document as the default program may receive it: a
// path inside the store, of an accepted type, naming a regular file. The
// stored path came from the database, which a restored backup may have
// brought from elsewhere.
Result<std::filesystem::path> openable_file(const std::filesystem::path& data_dir, const std::string& dokument_pfad) {
  const auto relative = dokument_path_inside_store(dokument_pfad);
  if (!relative) return fail(std::string(kDateiNichtGefunden));
  if (!check_dokument_extension(relative->filename().string())) {
    return fail(std::string(kDateiNichtGefunden));
  }
  const std::filesystem::path file = data_dir / *relative;
  if (!check_regular_file(file)) return fail(std::string(kDateiNichtGefunden));
  return file;
}

std::string io_text(const std::error_code& ec) { return ec.message(); }

}  // namespace

std::filesystem::path resolve_app_data_dir(const AppHandle& app) { return app.app_data_dir(); }

Result<Vertragsdokument> store_vertragsdokument(db::Connection& conn, const std::string& betrieb_id,
                                                const std::filesystem::path& data_dir,
                                                const std::string& vertragspartner_id,
                                                const std::filesystem::path& chosen, const std::string& laufzeit_von,
                                                const std::string& laufzeit_bis) {
  if (auto v = validate_laufzeit(laufzeit_von, laufzeit_bis); !v) return fail(std::move(v.error()));
  const std::string file_name = chosen.filename().string();
  if (file_name.empty() || !is_valid_utf8(file_name)) return fail("Dateiname konnte nicht gelesen werden.");
  if (auto ext = check_dokument_extension(file_name); !ext) return fail(std::move(ext.error()));

  // Read whole (at most the limit) with the reader that never blocks on a
  // FIFO or device; the bytes then go to the store in one write.
  auto bytes = read_regular_file(chosen, kMaxDokumentBytes);
  if (!bytes) {
    if (bytes.error().kind == FileReadFailure::too_large) return fail("Die Datei ist zu groß (max. 20 MB).");
    return fail(std::move(bytes.error().detail));
  }
  if (bytes->empty()) return fail("Die Datei ist leer.");

  auto stored_name = build_dokument_file_name(file_name);
  if (!stored_name) return fail(std::move(stored_name.error()));
  const std::string id = new_entity_id("vertragsdokument");
  const std::string pfad = build_dokument_pfad(vertragspartner_id, id, *stored_name);
  const std::filesystem::path target = data_dir / pfad;

  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return fail(io_text(ec));
  {
    auto atomic = AtomicTarget::beside(target);
    if (!atomic) return fail(std::move(atomic.error()));
    if (auto w = atomic->write(*bytes); !w) return fail(std::move(w.error()));
    if (auto c = atomic->commit(); !c) return fail(std::move(c.error()));
  }

  auto inserted = db_insert_vertragsdokument(
      conn, betrieb_id, {id, vertragspartner_id, pfad, file_name, utc_date_today(), laufzeit_von, laufzeit_bis});
  if (!inserted) {
    std::filesystem::remove(target, ec);
    return fail(std::move(inserted.error()));
  }
  return std::move(*inserted);
}

void add_vertragsdokument_commands(CommandTable& t) {
  t.add("import_vertragsdokument", Kind::task, {"vertragspartnerId", "laufzeitVon", "laufzeitBis"},
        [](Context& ctx, std::string partner_id, std::string von, std::string bis) -> Result<Vertragsdokument> {
          // Checked before the dialog, so a bad term never makes the user
          // pick a file for nothing.
          if (auto v = validate_laufzeit(von, bis); !v) return fail(std::move(v.error()));
          FileDialogOptions options;
          options.filters.push_back({"Vertragsdokument", {"pdf", "png", "jpg", "jpeg"}});
          // The dialog blocks this task's worker; the lock is not held yet.
          const auto chosen = ctx.app.pick_open_file(options);
          if (!chosen) return fail(std::string(kAuswahlAbgebrochen));
          const auto data_dir = resolve_app_data_dir(ctx.app);
          return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return store_vertragsdokument(conn, farm, data_dir, partner_id, *chosen, von, bis);
          });
        });

  t.add("list_vertragsdokumente", Kind::sync, {"vertragspartnerId"}, [](Context& ctx, std::string partner_id) {
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
      return db_list_vertragsdokumente(conn, farm, partner_id);
    });
  });

  t.add("update_vertragsdokument_laufzeit", Kind::sync, {"id", "laufzeitVon", "laufzeitBis"},
        [](Context& ctx, std::string id, std::string von, std::string bis) -> Result<Vertragsdokument> {
          if (auto v = validate_laufzeit(von, bis); !v) return fail(std::move(v.error()));
          return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) {
            return db_set_vertragsdokument_laufzeit(conn, farm, id, von, bis);
          });
        });

  t.add("open_vertragsdokument", Kind::sync, {"id"}, [](Context& ctx, std::string id) -> Status {
    const auto data_dir = resolve_app_data_dir(ctx.app);
    auto file = db::with_connection_unlogged(
        ctx.db, [&](db::Connection& conn, const std::string& farm) -> Result<std::filesystem::path> {
          auto doc = db_get_vertragsdokument(conn, farm, id);
          if (!doc) return fail(std::move(doc.error()));
          if (!*doc) return fail(std::string(kVertragsdokumentNichtGefunden));
          return openable_file(data_dir, (*doc)->dokument_pfad);
        });
    if (!file) return fail(std::move(file.error()));
    // The lock is released: the default program may take its time.
    return ctx.app.open_path(*file);
  });

  t.add("remove_vertragsdokument", Kind::sync, {"id"}, [](Context& ctx, std::string id) {
    const auto data_dir = resolve_app_data_dir(ctx.app);
    return db::with_connection_unlogged(ctx.db, [&](db::Connection& conn, const std::string& farm) -> Status {
      auto pfad = db_delete_vertragsdokument(conn, farm, id);
      if (!pfad) return fail(std::move(pfad.error()));
      // Skips, and so leaves alone, a stored path outside the store.
      remove_dokument_file(data_dir, *pfad);
      return {};
    });
  });

  // Deleting a farm takes its contract documents with it.
  t.add("delete_betrieb", Kind::sync, {"betriebId"}, [](Context& ctx, std::string id) {
    const std::filesystem::path data_dir = ctx.app.app_data_dir();
    return db::with_connection(ctx.db,
                               [&](db::Connection& conn) { return delete_betrieb_with_documents(conn, data_dir, id); });
  });
}

}  // namespace tessavon::contracts
