/*
 * Picks a feed address and downloads it with one blocking libcurl transfer on the calling thread.
 * Each fetch has its own handle, header list and buffers; only libcurl's global setup is shared.
 * Callers must tell three outcomes apart: a failure, a success without text, and a success with
 * text.
 */
#include "shell/news.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "core/text.h"
#include "core/transfer_stop.h"

namespace tessavon::shell {

std::string choose_news_feed_url(const std::optional<std::string>& url) {
  if (url) {
    // A blank argument counts as none, so "  " falls through to the environment.
    const auto trimmed = trim_unicode(*url);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (const char* env = std::getenv("AGRI_NEWS_FEED_URL"); env && is_valid_utf8(env)) return env;
  return std::string(kDefaultNewsFeedUrl);
}

namespace {

size_t collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  // libcurl aborts the transfer when this differs from the number of bytes it passed in.
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<std::optional<std::string>> fetch_velko_news_feed(const std::optional<std::string>& url,
                                                         const NetworkTimeLimits& limits, const std::stop_token& stop) {
  // Runs once, even when several threads fetch first at the same time; a failed setup is
  // remembered and makes later fetches fail too.
  static const bool global_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!global_ready) return fail("HTTP client could not be initialised");
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("HTTP client could not be built");

  const std::string address = choose_news_feed_url(url);
  std::string body;
  char error[CURL_ERROR_SIZE] = {0};
  // libcurl does not copy the list, so it must live until the transfer is over.
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, "Accept: application/rss+xml, application/atom+xml, application/xml, text/xml, */*"));

  curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Tessavon/1.0 (Dashboard News Widget)");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // Only web addresses: a feed URL must not reach files or other protocols.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirect targets are checked against this separate list, not the one above.
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for its timeouts, which matters because fetches run on worker
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  // A server that accepts and never answers must not hold the call forever.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  abort_transfer_on_stop(curl.get(), stop);

  const CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) {
    // The buffer starts zeroed, so an empty one means libcurl left no detail and the general text
    // for the code is used.
    std::string text = error[0] ? error : curl_easy_strerror(rc);
    return fail("error sending request for url (" + address + "): " + text);
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error is not a transfer error: a 404 arrives here and gives a success without text.
  if (status < 200 || status > 299) return std::optional<std::string>{};
  return std::optional<std::string>(utf8_lossy(body));
}

}  // namespace tessavon::shell
