/*
 * Registers error logging as a sync command that answers success after the log call, and the feed
 * fetch as a network command, whose stop token lets a long wait be ended early.
 */
#include "shell/shell_commands.h"

#include "core/error_log.h"
#include "shell/news.h"

namespace tessavon::shell {

void add_shell_commands(CommandTable& t) {
  t.add("log_frontend_error", Kind::sync, {"message", "detail"},
        [](Context&, std::string message, std::optional<std::string> detail) -> Status {
          log_frontend_error(message, detail);
          return {};
        });

  t.add("fetch_velko_news_feed", Kind::network, {"url"}, [](Context& ctx, std::optional<std::string> url) {
    return fetch_velko_news_feed(url, ctx.app.news_time_limits(), ctx.stop);
  });
}

}  // namespace tessavon::shell
