// The news-feed command against a feed server on loopback, and against
// peers that accept and never answer, or never accept: through the command
// server, such fetches end at their time limits, hold up no other command
// and do not keep the server from ending.
#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/news.h"
#include "support/server_process.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

class FeedServer {
 public:
  FeedServer() {
    server_.Get("/news.xml", [this](const httplib::Request& req, httplib::Response& res) {
      const std::lock_guard lock(mutex_);
      last_agent_ = req.get_header_value("User-Agent");
      last_accept_ = req.get_header_value("Accept");
      res.set_content("<rss>Gülle</rss>", "application/rss+xml");
    });
    server_.Get("/latin1.xml", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<rss>G\xFClle</rss>", "application/rss+xml; charset=ISO-8859-1");
    });
    server_.Get("/empty.xml", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/xml"); });
    server_.Get("/missing.xml", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FeedServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The headers of the last request, which the serving thread records.
  std::string last_agent() {
    const std::lock_guard lock(mutex_);
    return last_agent_;
  }
  std::string last_accept() {
    const std::lock_guard lock(mutex_);
    return last_accept_;
  }

 private:
  std::mutex mutex_;
  std::string last_agent_, last_accept_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(NewsFeed, AddressComesFromArgumentThenEnvironmentThenDefault) {
  ::unsetenv("AGRI_NEWS_FEED_URL");
  EXPECT_EQ(shell::choose_news_feed_url(std::string("  https://a.example/f.xml \n")), "https://a.example/f.xml");
  EXPECT_EQ(shell::choose_news_feed_url(std::nullopt), shell::kDefaultNewsFeedUrl);
  ::setenv("AGRI_NEWS_FEED_URL", " http://env.example/x ", 1);
  EXPECT_EQ(shell::choose_news_feed_url(std::string("   ")), " http://env.example/x ") << "not trimmed";
  EXPECT_EQ(shell::choose_news_feed_url(std::nullopt), " http://env.example/x ");
  ::unsetenv("AGRI_NEWS_FEED_URL");
}

TEST(NewsFeed, AnswersBodyOnSuccessNullOtherwiseAndClientTextOnTransportFailure) {
  FeedServer feed;
  testing::Backend backend;
  auto body = backend.ok("fetch_velko_news_feed", {{"url", " " + feed.url("/news.xml") + " "}});
  EXPECT_EQ(body, "<rss>Gülle</rss>");
  EXPECT_EQ(feed.last_agent(), "Tessavon/1.0 (Dashboard News Widget)");
  EXPECT_EQ(feed.last_accept(), "application/rss+xml, application/atom+xml, application/xml, text/xml, */*");

  EXPECT_EQ(backend.ok("fetch_velko_news_feed", {{"url", feed.url("/latin1.xml")}}), "<rss>G\xEF\xBF\xBDlle</rss>");
  EXPECT_EQ(backend.ok("fetch_velko_news_feed", {{"url", feed.url("/empty.xml")}}), "");
  EXPECT_EQ(backend.ok("fetch_velko_news_feed", {{"url", feed.url("/missing.xml")}}), nullptr);

  ::setenv("AGRI_NEWS_FEED_URL", feed.url("/news.xml").c_str(), 1);
  EXPECT_EQ(backend.ok("fetch_velko_news_feed", {{"url", nullptr}}), "<rss>Gülle</rss>");
  ::setenv("AGRI_NEWS_FEED_URL", "", 1);
  EXPECT_FALSE(backend.err("fetch_velko_news_feed").empty()) << "an empty variable is an invalid address";
  ::unsetenv("AGRI_NEWS_FEED_URL");

  EXPECT_FALSE(backend.err("fetch_velko_news_feed", {{"url", "file:///etc/passwd"}}).empty());
  EXPECT_FALSE(backend.err("fetch_velko_news_feed", {{"url", "http://127.0.0.1:1/none"}}).empty());
  EXPECT_EQ(backend.log_entries(), 0u) << "feed failures are not logged";
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A listener on loopback. `accepting`: it accepts every connection and never
// sends a byte; otherwise it never accepts, and once its queue is full the
// system drops further attempts to connect, so they wait for ever.
class DeafPeer {
 public:
  explicit DeafPeer(bool accepting) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, accepting ? 64 : 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (accepting) {
      thread_ = std::thread([this] {
        while (!stopping_) {
          pollfd p{fd_, POLLIN, 0};
          if (::poll(&p, 1, 20) <= 0) continue;
          const int c = ::accept(fd_, nullptr, nullptr);
          std::lock_guard lock(mutex_);
          if (c >= 0) held_.push_back(c);
        }
      });
    } else {
      fill_queue();
    }
  }
  DeafPeer(const DeafPeer&) = delete;
  ~DeafPeer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/news.xml"; }
  std::size_t accepted() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  // Connects until an attempt no longer completes: the queue is full.
  void fill_queue() {
    for (int i = 0; i < 16; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<std::uint16_t>(port_));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      held_.push_back(c);
      pollfd p{c, POLLOUT, 0};
      if (::poll(&p, 1, 300) == 0) return;
    }
    ADD_FAILURE() << "the listener's queue never filled";
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> held_;  // guarded by mutex_
};

// News fetches running against `url` on their own threads.
class Fetches {
 public:
  Fetches(testing::ServerProcess& server, const std::string& url, int count) {
    // One request on this thread first: the HTTP library sets up its
    // function-local statics (the response line's pattern) on first use,
    // behind a guard that ThreadSanitizer cannot see in the uninstrumented
    // library; set up before the threads start, they are seen as set.
    EXPECT_EQ(server.get("/index.html").status, 200);
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, &server, url, i] {
        replies_[i] = server.post("/invoke/fetch_velko_news_feed", R"({"url":")" + url + R"("})");
        ++finished_;
      });
    }
  }
  ~Fetches() { join(); }
  const std::vector<testing::ServerProcess::Reply>& join() {
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    return replies_;
  }
  int finished() const { return finished_; }

 private:
  std::vector<testing::ServerProcess::Reply> replies_ = std::vector<testing::ServerProcess::Reply>(16);
  std::vector<std::thread> threads_;
  std::atomic<int> finished_{0};
};

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

constexpr int kStalledFetches = 6;  // more than the workers of the task pool

TEST(NewsFeedServer, FetchesThatGetNoAnswerHoldUpNoOtherCommandAndFailAtTheirTimeLimit) {
  testing::TempDir dir;
  DeafPeer silent(true);
  testing::ServerProcess server(dir / "data", {"--news-time-limits", "1000,6000"});
  ASSERT_GT(server.port_, 0) << server.first_line_;
  Fetches fetches(server, silent.url(), kStalledFetches);
  ASSERT_TRUE(wait_until([&] { return silent.accepted() >= kStalledFetches; }, 5s));

  // Database and file commands on the task pool answer while every fetch waits.
  server.answer_next_dialog(dir / "sicherung.db");
  EXPECT_EQ(server.post("/invoke/create_backup").body, R"("Backup gespeichert.")");
  server.answer_next_dialog(dir / "sync.json");
  const auto exported = server.post("/invoke/export_sync_oplog");
  EXPECT_EQ(exported.status, 200) << exported.body;
  const auto home = server.post("/invoke/get_mobile_home");
  EXPECT_EQ(home.status, 200) << home.body;
  EXPECT_EQ(fetches.finished(), 0) << "the commands were answered while the fetches still waited";

  // Each fetch then fails with the client's text when its time runs out.
  const auto& replies = fetches.join();
  for (int i = 0; i < kStalledFetches; ++i) {
    EXPECT_EQ(replies[i].status, 400);
    EXPECT_TRUE(replies[i].body.starts_with("error sending request for url (" + silent.url() + "): "))
        << replies[i].body;
    EXPECT_NE(replies[i].body.find("timed out"), std::string::npos) << replies[i].body;
  }
  EXPECT_EQ(server.stop(), 0);
}

TEST(NewsFeedServer, AServerThatNeverAcceptsFailsTheFetchAtTheConnectLimit) {
  testing::TempDir dir;
  DeafPeer full(false);
  testing::ServerProcess server(dir / "data", {"--news-time-limits", "500,60000"});
  ASSERT_GT(server.port_, 0) << server.first_line_;
  const auto begun = Clock::now();
  const auto reply = server.post("/invoke/fetch_velko_news_feed", R"({"url":")" + full.url() + R"("})");
  EXPECT_EQ(reply.status, 400);
  EXPECT_TRUE(reply.body.starts_with("error sending request for url (" + full.url() + "): ")) << reply.body;
  EXPECT_LT(Clock::now() - begun, 30s) << "ended by the connect limit, long before the whole request's";
  EXPECT_EQ(server.stop(), 0);
}

TEST(NewsFeedServer, AStopSignalEndsTheServerWhileFetchesWait) {
  testing::TempDir dir;
  DeafPeer silent(true);
  testing::ServerProcess server(dir / "data");  // the program's own limits: 10 s and 30 s
  ASSERT_GT(server.port_, 0) << server.first_line_;
  Fetches fetches(server, silent.url(), kStalledFetches);
  ASSERT_TRUE(wait_until([&] { return silent.accepted() >= kStalledFetches; }, 5s));

  const auto status = server.stop_within(20s);
  ASSERT_TRUE(status) << "the server still ran";
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // The fetches gave up and were answered; the server did not just end under them.
  const auto& replies = fetches.join();
  for (int i = 0; i < kStalledFetches; ++i) {
    EXPECT_EQ(replies[i].status, 400) << replies[i].body;
    EXPECT_TRUE(replies[i].body.starts_with("error sending request for url (")) << replies[i].body;
  }
}

}  // namespace
}  // namespace tessavon
