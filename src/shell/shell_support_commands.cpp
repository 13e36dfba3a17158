/*
 * Registers the commands for the problem report and the update changelog, all of them sync, so
 * each occupies the calling thread until it is done. The report commands build their text afresh
 * on each call and keep nothing between them; the changelog commands work on a database connection
 * lent for the length of one callback.
 */
#include "shell/shell_support_commands.h"

#include "database/pool.h"
#include "shell/bug_report.h"
#include "shell/update_changelog.h"

namespace tessavon::shell {

void add_shell_support_commands(CommandTable& t) {
  t.add("prepare_bug_report", Kind::sync, {"description"},
        [](Context&, std::optional<std::string> description) -> Result<Json> {
          auto report = prepare_current_bug_report(description);
          if (!report) return fail(std::move(report.error()));
          // The link is left out, but the body is the one already shortened to fit it.
          Json draft = Json::object();
          draft["subject"] = report->subject;
          draft["body"] = report->body;
          return draft;
        });

  t.add("open_bug_report_mailto", Kind::sync, {"description"},
        [](Context& ctx, std::optional<std::string> description) -> Status {
          // Built again from the description, so the log part can differ from a draft shown
          // earlier if the log has grown since.
          auto report = prepare_current_bug_report(description);
          if (!report) return fail(std::move(report.error()));
          if (auto opened = ctx.app.open_url(report->mailto); !opened) {
            return fail(std::string(kMailtoFailedPrefix) + opened.error());
          }
          return {};
        });

  t.add("set_pending_update_changelog", Kind::sync, {"changelog"}, [](Context& ctx, PendingUpdateChangelog changelog) {
    return db::with_connection(ctx.db,
                               [&](db::Connection& conn) { return store_pending_update_changelog(conn, changelog); });
  });

  t.add("get_post_update_changelog", Kind::sync, {"currentVersion"}, [](Context& ctx, std::string current_version) {
    return db::with_connection(ctx.db,
                               [&](db::Connection& conn) { return read_post_update_changelog(conn, current_version); });
  });

  t.add("dismiss_post_update_changelog", Kind::sync, {"version"}, [](Context& ctx, std::string version) {
    return db::with_connection(ctx.db,
                               [&](db::Connection& conn) { return dismiss_post_update_changelog(conn, version); });
  });
}

}  // namespace tessavon::shell
