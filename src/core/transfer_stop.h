// Ending a libcurl transfer from outside: once `stop` is requested, the
// transfer gives up (CURLE_ABORTED_BY_CALLBACK) the next time libcurl looks,
// which it does at least once a second even while the peer sends nothing.
// So a program that is ending never waits for a server that never answers.
//
// Contract: the token must outlive the transfer; any thread.
#pragma once

#include <curl/curl.h>

#include <stop_token>

namespace tessavon {

void abort_transfer_on_stop(CURL* curl, const std::stop_token& stop);

}  // namespace tessavon
