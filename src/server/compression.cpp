#include "server/compression.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace tessavon::server {
namespace {

// Set by `take_encoding_choice` on a request whose answer may be gzipped.
constexpr const char* kGzipAdmitted = "X-Tessavon-Gzip";

// Below this a gzip header and the time are not worth it.
constexpr std::size_t kCompressFrom = 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The weight of one entry's parameters ("q=0.5"); 1 without one.
bool quality_is_zero(std::string_view params) {
  while (!params.empty()) {
    const auto semicolon = params.find(';');
    const std::string_view param = trim(params.substr(0, semicolon));
    params = semicolon == std::string_view::npos ? std::string_view() : params.substr(semicolon + 1);
    if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') continue;
    const std::string_view value = trim(param.substr(2));
    // "0", "0.", "0.0", "0.000": zero; anything else admits the coding.
    return !value.empty() && value[0] == '0' && value.find_first_not_of("0.") == std::string_view::npos;
  }
  return false;
}

}  // namespace

bool accepts_gzip(std::string_view accept_encoding) {
  while (!accept_encoding.empty()) {
    const auto comma = accept_encoding.find(',');
    const std::string_view entry = accept_encoding.substr(0, comma);
    accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    const auto semicolon = entry.find(';');
    const std::string_view coding = trim(entry.substr(0, semicolon));
    if (!equals_ignoring_case(coding, "gzip") && coding != "*") continue;
    if (!quality_is_zero(semicolon == std::string_view::npos ? std::string_view() : entry.substr(semicolon + 1))) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> gzip_fast(std::string_view body) {
  if (body.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream z{};
  // 15 window bits plus 16: a gzip member rather than a bare zlib stream.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out(deflateBound(&z, static_cast<uLong>(body.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

void take_encoding_choice(const httplib::Request& req) {
  // The request object the library hands its handlers is its own and not
  // const; the handlers only see it as const. Headers are matched without
  // regard to case.
  auto& request = const_cast<httplib::Request&>(req);
  const bool gzip = accepts_gzip(request.get_header_value("Accept-Encoding"));
  request.headers.erase("Accept-Encoding");
  request.headers.erase(kGzipAdmitted);
  if (gzip) request.headers.emplace(kGzipAdmitted, "1");
}

void set_answer(const httplib::Request& req, httplib::Response& res, std::string_view body,
                const std::string& content_type) {
  if (body.size() >= kCompressFrom && req.has_header(kGzipAdmitted)) {
    if (auto gzipped = gzip_fast(body)) {
      res.body = std::move(*gzipped);
      res.set_header("Content-Type", content_type);
      res.set_header("Content-Encoding", "gzip");
      res.set_header("Vary", "Accept-Encoding");
      return;
    }
  }
  res.set_content(body.data(), body.size(), content_type);
}

void set_answer(const httplib::Request& req, httplib::Response& res, std::string&& body,
                const std::string& content_type) {
  if (body.size() >= kCompressFrom && req.has_header(kGzipAdmitted)) {
    set_answer(req, res, std::string_view(body), content_type);
    return;
  }
  // Moved, not copied: an answer may be tens of megabytes.
  res.body = std::move(body);
  res.set_header("Content-Type", content_type);
}

}  // namespace tessavon::server
