// The news-feed command: fetches an RSS/Atom feed's text over HTTP(S).
//
// A fetch has `limits.connect` to reach the server and `limits.total` in all
// (10 s and 30 s unless a test shortens them); running out is a transport
// failure like any other. It gives up as soon as `stop` is requested. No
// state is shared between fetches; any thread.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "core/app_handle.h"
#include "core/result.h"

namespace tessavon::shell {

// Built-in feed address, used when neither the argument nor
// AGRI_NEWS_FEED_URL names one.
inline constexpr std::string_view kDefaultNewsFeedUrl = "https://www.agrarheute.com/news.xml";

// The address to fetch: the trimmed `url` when not blank, else the
// environment's AGRI_NEWS_FEED_URL unchanged, else the built-in one.
std::string choose_news_feed_url(const std::optional<std::string>& url);

// The feed's body as UTF-8 (invalid bytes replaced) for a 2xx answer, none
// for any other status; transport failures (a time limit run out included)
// are the HTTP client's text.
Result<std::optional<std::string>> fetch_velko_news_feed(const std::optional<std::string>& url,
                                                         const NetworkTimeLimits& limits = {},
                                                         const std::stop_token& stop = {});

}  // namespace tessavon::shell
