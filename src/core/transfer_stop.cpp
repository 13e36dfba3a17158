/*
 * Ends a libcurl transfer through its progress callback, which returns non-zero once stop is
 * requested and is called only because CURLOPT_NOPROGRESS is set to 0.
 */
#include "core/transfer_stop.h"

namespace tessavon {

namespace {

int watch_stop(void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

}  // namespace

void abort_transfer_on_stop(CURL* curl, const std::stop_token& stop) {
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_stop);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::stop_token*>(&stop));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace tessavon
