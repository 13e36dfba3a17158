/*
 * Keeps the release notes of one update as a JSON record in the app settings and decides whether
 * they are still to be shown. Storing encodes with `write_record` and reading decodes with
 * `schema()`, so both must name the same keys. A read compares the record's version with the
 * running one, then with the last seen version, which dismissing sets.
 */
#include "shell/update_changelog.h"

#include "database/settings.h"

namespace tessavon::shell {

namespace {
constexpr const char* kDeletePending = "DELETE FROM app_settings WHERE key = ?1";
}

const tessavon::RecordSchema<PendingUpdateChangelog>& PendingUpdateChangelog::schema() {
  static const auto s = tessavon::RecordSchema<PendingUpdateChangelog>("PendingUpdateChangelog")
                            .required("version", &PendingUpdateChangelog::version)
                            .required("body", &PendingUpdateChangelog::body);
  return s;
}

void write_record(JsonStream& w, const PendingUpdateChangelog& changelog) {
  w.begin_object().field("version", changelog.version).field("body", changelog.body).end_object();
}

Status store_pending_update_changelog(db::Connection& conn, const PendingUpdateChangelog& changelog) {
  return db::set_app_setting(conn, db::kPendingUpdateChangelogKey, record_text(changelog));
}

Status clear_pending_update_changelog(db::Connection& conn) {
  auto r = conn.execute(kDeletePending, {std::string(db::kPendingUpdateChangelogKey)});
  if (!r) return fail(std::move(r.error()));
  return {};
}

Result<std::optional<PendingUpdateChangelog>> read_post_update_changelog(db::Connection& conn,
                                                                         const std::string& current_version) {
  auto stored = db::get_app_setting(conn, db::kPendingUpdateChangelogKey);
  if (!stored) return fail(std::move(stored.error()));
  // The outer result carries a database error, the inner optional a missing row; no stored notes
  // is a normal, empty answer.
  if (!*stored) return std::optional<PendingUpdateChangelog>{};

  auto parsed = parse_json(**stored);
  if (!parsed) return fail(std::move(parsed.error()));
  auto record = PendingUpdateChangelog::schema().decode(*parsed);
  if (!record) return fail(std::move(record.error()));

  // Any difference counts, older or newer: notes for "1.5.0" read while "1.4.0" runs are deleted,
  // so a read between storing and the restart loses them.
  if (record->version != current_version) {
    // The notes of an update that did not arrive.
    if (auto s = clear_pending_update_changelog(conn); !s) return fail(std::move(s.error()));
    return std::optional<PendingUpdateChangelog>{};
  }
  auto seen = db::get_app_setting(conn, db::kLastSeenReleaseVersionKey);
  if (!seen) return fail(std::move(seen.error()));
  // Here the record stays stored; only the answer is empty.
  if (*seen && **seen == current_version) return std::optional<PendingUpdateChangelog>{};
  return std::optional<PendingUpdateChangelog>(std::move(*record));
}

Status dismiss_post_update_changelog(db::Connection& conn, const std::string& version) {
  // Clearing comes first: if the second write fails, the notes are already gone and do not
  // reappear.
  if (auto s = clear_pending_update_changelog(conn); !s) return s;
  return db::set_app_setting(conn, db::kLastSeenReleaseVersionKey, version);
}

}  // namespace tessavon::shell
