// How the command server compresses its answers. cpp-httplib would compress
// every text answer itself, choosing brotli at its best and slowest quality
// whenever the browser offers it (40 s for an 8 MB shape preview, far more
// than the command takes). The server takes that choice away from the
// library and compresses with gzip at zlib's fastest level instead: on
// loopback the bytes saved are worth little, the time spent would be the
// test's.
//
// Contract: `take_encoding_choice` runs in the pre-routing handler, before
// any route; `set_answer` is how every route that answers with a body of
// its own sets it. Both are thread-safe (they touch only their request and
// response).
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

namespace tessavon::server {

// True when an Accept-Encoding value admits gzip: a "gzip" or "*" entry
// whose quality is not zero.
bool accepts_gzip(std::string_view accept_encoding);

// `body` as a gzip member at zlib's fastest level; none when zlib fails.
std::optional<std::string> gzip_fast(std::string_view body);

// Removes the request's Accept-Encoding, so that the library sends every
// answer as it is set, and records under a header of the server's own
// whether the answer may come gzipped.
void take_encoding_choice(const httplib::Request& req);

// Sets the answer's body and type, gzipped when the request admits it and
// the body is long enough to gain from it.
void set_answer(const httplib::Request& req, httplib::Response& res, std::string_view body,
                const std::string& content_type);
// The same for a body the caller gives up: sent without a copy when it goes
// uncompressed.
void set_answer(const httplib::Request& req, httplib::Response& res, std::string&& body,
                const std::string& content_type);

}  // namespace tessavon::server
