// The news-feed command against a feed server on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "commands/news.h"
#include "test_support.h"

namespace tessavon {
namespace {

// A feed server on its own thread, alive as long as the object. It keeps the headers of the last
// request for /news.xml so that a test can check what the client sent.
class FeedServer {
 public:
  FeedServer() {
    server_.Get("/news.xml", [this](const httplib::Request& req, httplib::Response& res) {
      // Written on the serving thread. Tests read the fields after the command has returned, when
      // the answer has already been sent.
      last_agent_ = req.get_header_value("User-Agent");
      last_accept_ = req.get_header_value("Accept");
      res.set_content("<rss>Gülle</rss>", "application/rss+xml");
    });
    server_.Get("/latin1.xml", [](const httplib::Request&, httplib::Response& res) {
      // 0xFC is ü in ISO-8859-1, and the header declares that charset.
      res.set_content("<rss>G\xFClle</rss>", "application/rss+xml; charset=ISO-8859-1");
    });
    server_.Get("/empty.xml", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/xml"); });
    server_.Get("/missing.xml", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // Bound before the thread starts, so that the port is known to url() as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FeedServer() {
    // Without the stop the thread would stay in its listening loop and the join would never
    // return.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string last_agent_, last_accept_;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(NewsFeed, AddressComesFromArgumentThenEnvironmentThenDefault) {
  ::unsetenv("AGRI_NEWS_FEED_URL");
  EXPECT_EQ(commands::choose_news_feed_url(std::string("  https://a.example/f.xml \n")), "https://a.example/f.xml");
  EXPECT_EQ(commands::choose_news_feed_url(std::nullopt), commands::kDefaultNewsFeedUrl);
  ::setenv("AGRI_NEWS_FEED_URL", " http://env.example/x ", 1);
  // A blank argument counts as none, so the variable is used. Only the argument loses its
  // surrounding spaces.
  EXPECT_EQ(commands::choose_news_feed_url(std::string("   ")), " http://env.example/x ") << "not trimmed";
  EXPECT_EQ(commands::choose_news_feed_url(std::nullopt), " http://env.example/x ");
  ::unsetenv("AGRI_NEWS_FEED_URL");
}

TEST(NewsFeed, AnswersBodyOnSuccessNullOtherwiseAndClientTextOnTransportFailure) {
  FeedServer feed;
  testing::Backend backend;
  // The spaces around the address show that the command trims its argument too.
  auto body = backend.ok("fetch_velko_news_feed", {{"url", " " + feed.url("/news.xml") + " "}});
  EXPECT_EQ(body, "<rss>Gülle</rss>");
  EXPECT_EQ(feed.last_agent_, "Tessavon/1.0 (Dashboard News Widget)");
  EXPECT_EQ(feed.last_accept_, "application/rss+xml, application/atom+xml, application/xml, text/xml, */*");

  // The declared charset is not applied: the body is taken as UTF-8, where a lone 0xFC is invalid
  // and becomes U+FFFD.
  EXPECT_EQ(backend.ok("fetch_velko_news_feed", {{"url", feed.url("/latin1.xml")}}), "<rss>G\xEF\xBF\xBDlle</rss>");
  EXPECT_EQ(backend.ok("fetch_velko_news_feed", {{"url", feed.url("/empty.xml")}}), "");
  // An HTTP error status gives null, not an error; an empty body with status 200 above stays an
  // empty string.
  EXPECT_EQ(backend.ok("fetch_velko_news_feed", {{"url", feed.url("/missing.xml")}}), nullptr);

  ::setenv("AGRI_NEWS_FEED_URL", feed.url("/news.xml").c_str(), 1);
  EXPECT_EQ(backend.ok("fetch_velko_news_feed", {{"url", nullptr}}), "<rss>Gülle</rss>");
  ::setenv("AGRI_NEWS_FEED_URL", "", 1);
  // Set but empty is not the same as unset: the default address is not used.
  EXPECT_FALSE(backend.err("fetch_velko_news_feed").empty()) << "an empty variable is an invalid address";
  ::unsetenv("AGRI_NEWS_FEED_URL");

  EXPECT_FALSE(backend.err("fetch_velko_news_feed", {{"url", "file:///etc/passwd"}}).empty());
  // Port 1 stands for an address where nothing listens, so the connection itself fails.
  EXPECT_FALSE(backend.err("fetch_velko_news_feed", {{"url", "http://127.0.0.1:1/none"}}).empty());
  EXPECT_EQ(backend.log_entries(), 0u) << "feed failures are not logged";
}

}  // namespace
}  // namespace tessavon
