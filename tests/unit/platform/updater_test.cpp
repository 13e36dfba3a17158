/*
 * Runs the updater against a local HTTP server, from the signed manifest through the download to
 * the program file on disk, and then the same path through the shell services. publish() fills the
 * server with program, manifest and signature, and updater() builds a client that accepts
 * release_key only. Every flow test has its own server and folder, while the two key pairs are
 * shared by the suite. Refusal tests change one published piece and then look at the error, at the
 * program file, or at both. Version ordering and the event JSON are tested without a server.
 */
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/stat.h>

#include <map>
#include <thread>

#include "platform/core/shell_services.h"
#include "platform/core/updater.h"
#include "support/minisign_test_keys.h"

namespace tessavon::platform {
namespace {

using testing::MinisignKey;
using testing::read_file;
using testing::TempDir;

// A release server on 127.0.0.1 that answers from a path → body table.
class ReleaseServer {
 public:
  // The port is bound before the thread starts, so url() gives the final address as soon as the
  // constructor returns.
  ReleaseServer() {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ReleaseServer() {
    server_.stop();
    // Joining here ends the handler's use of mutex_ and files_ before they are destroyed. A
    // std::thread that is still joinable when destroyed would also terminate the process.
    thread_.join();
  }
  // An existing path is overwritten. An empty body is still an entry, so the server answers it
  // with an empty file and not with 404.
  void put(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(body);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
};

std::string program_bytes(const std::string& version) {
  // The prefix is split after \x7f because the E that follows is a hex digit and would be read
  // into the escape.
  std::string bytes =
      "\x7f"
      "ELF fake program " +
      version + "\n";
  // The factor 7 is odd, so the filler runs through all 256 byte values before it repeats, NUL and
  // newline among them. Version 0.16.0 gives 25 + 20000 = 20025 bytes.
  for (int i = 0; i < 20000; ++i) bytes.push_back(static_cast<char>(i * 7));
  return bytes;
}

class UpdaterFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    release_key = new MinisignKey();
    other_key = new MinisignKey();
  }
  static void TearDownTestSuite() {
    delete release_key;
    delete other_key;
  }

  void SetUp() override {
    program = dir.path() / "bin" / "tessavon";
    std::filesystem::create_directories(program.parent_path());
    testing::write_file(program, "old program");
    ::chmod(program.c_str(), 0755);
  }

  // Publishes version `version`: the program, a manifest naming it and the
  // manifest's signature, each signed by `signer`.
  std::string publish(const std::string& version, const MinisignKey& signer, const std::string& program_body) {
    // The signature in the manifest is made over these bytes even when program_body is served in
    // their place. That is how a test gets a valid manifest whose program does not match it.
    const std::string bytes = program_bytes(version);
    server.put("/download/tessavon-" + version, program_body.empty() ? bytes : program_body);
    SortedJson manifest = {
        {"version", version},
        {"notes", "Neue Karte"},
        {"pub_date", "2025-05-01T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server.url("/download/tessavon-" + version)}, {"signature", signer.sign(bytes)}}}}}};
    // The text is serialised once because the signature covers its exact characters. It is also
    // returned, so that a test can alter it after signing.
    const std::string text = write_json(manifest);
    server.put("/latest.json", text);
    server.put("/latest.json.minisig", signer.sign(text));
    return text;
  }

  // Each call builds a new Updater, so check and installation run on separate objects and only the
  // offer passes between them.
  Updater updater(const std::string& current = "0.15.1") const {
    return Updater({server.url("/latest.json"), release_key->public_line(), "linux-x86_64", current, program});
  }

  static inline MinisignKey* release_key = nullptr;
  static inline MinisignKey* other_key = nullptr;
  TempDir dir;
  ReleaseServer server;
  std::filesystem::path program;
};

TEST_F(UpdaterFlow, GoodUpdateIsOfferedDownloadedAndInstalled) {
  publish("0.16.0", *release_key, "");
  auto offer = updater().check();
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ(write_json((*offer)->to_json()),
            R"({"version":"0.16.0","currentVersion":"0.15.1","date":"2025-05-01T12:00:00Z","body":"Neue Karte"})");

  std::vector<DownloadEvent> events;
  auto installed = updater().download_and_install(**offer, [&](const DownloadEvent& e) { events.push_back(e); });
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(program), program_bytes("0.16.0"));
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, DownloadEvent::Kind::started);
  EXPECT_EQ(events.front().content_length, program_bytes("0.16.0").size());
  EXPECT_EQ(events.back().kind, DownloadEvent::Kind::finished);
  std::uint64_t sum = 0;
  // Chunk sizes depend on the transfer, so only their sum is fixed: it must equal the announced
  // length.
  for (const auto& e : events) sum += e.kind == DownloadEvent::Kind::progress ? e.chunk_length : 0;
  EXPECT_EQ(sum, program_bytes("0.16.0").size());
  // Nothing but the program is left in its folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program.parent_path()), {}), 1);
}

TEST_F(UpdaterFlow, SameOrOlderVersionIsNoOffer) {
  for (const std::string version : {"0.15.1", "0.15.0", "0.15.1-beta.1"}) {
    publish(version, *release_key, "");
    auto offer = updater().check();
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_FALSE(offer->has_value()) << version;
  }
}

TEST_F(UpdaterFlow, ManifestNotSignedByTheReleaseKeyIsRefused) {
  publish("0.16.0", *other_key, "");
  auto offer = updater().check();
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error(),
            "Das Update-Manifest ist nicht vertrauenswürdig: Die Signatur stammt nicht vom Schlüssel für Updates.");

  // A manifest changed after signing (here: its download address).
  std::string manifest = publish("0.16.0", *release_key, "");
  // The replaced text is 10 characters long. The stored signature still belongs to the text before
  // this change, so the key id matches and the signature does not.
  manifest.replace(manifest.find("/download/"), 10, "/elsewhere/");
  server.put("/latest.json", manifest);
  offer = updater().check();
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error(), "Das Update-Manifest ist nicht vertrauenswürdig: Die Signatur ist ungültig.");

  // No signature beside the manifest.
  server.put("/latest.json.minisig", "");
  offer = updater().check();
  ASSERT_FALSE(offer);
  EXPECT_EQ(read_file(program), "old program");
}

TEST_F(UpdaterFlow, BadProgramSignatureInstallsNothing) {
  // The verified manifest names a signature that the served bytes do not match.
  publish("0.16.0", *release_key,
          "\x7f"
          "ELF something else");
  auto offer = updater().check();
  ASSERT_TRUE(offer && offer->has_value());
  bool finished = false;
  auto installed = updater().download_and_install(
      **offer, [&](const DownloadEvent& e) { finished = finished || e.kind == DownloadEvent::Kind::finished; });
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Das heruntergeladene Update ist nicht vertrauenswürdig: Die Signatur ist ungültig.");
  EXPECT_EQ(read_file(program), "old program");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program.parent_path()), {}), 1);
}

TEST_F(UpdaterFlow, UnreachableServerAndMissingPlatformAreErrors) {
  Updater nowhere({"http://127.0.0.1:1/latest.json", release_key->public_line(), "linux-x86_64", "0.15.1", program});
  auto offer = nowhere.check();
  ASSERT_FALSE(offer);
  EXPECT_TRUE(offer.error().starts_with("Update-Server nicht erreichbar: ")) << offer.error();

  Updater other_platform({server.url("/latest.json"), release_key->public_line(), "linux-aarch64", "0.15.1", program});
  // publish() lists linux-x86_64 alone, so this manifest passes the signature check and the lookup
  // for linux-aarch64 fails after it.
  publish("0.16.0", *release_key, "");
  offer = other_platform.check();
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error(), "Das Update-Manifest ist ungültig: kein Eintrag für linux-aarch64.");

  Updater file_scheme({"file:///etc/passwd", release_key->public_line(), "linux-x86_64", "0.15.1", program});
  EXPECT_FALSE(file_scheme.check());
}

TEST_F(UpdaterFlow, ShellServicesCheckInstallAndReportProgressAsEvents) {
  testing::FakeApp app(dir.path());
  int relaunches = 0;
  ShellServices services(app, updater().config(), [&] { ++relaunches; });
  EXPECT_EQ(services.call("app_version", SortedJson::object()), "\"0.15.1\"");
  // The services keep the offer found by updater_check. Before a check there is nothing to
  // install, which is an error and not a silent success.
  EXPECT_EQ(services.call("updater_download_and_install", SortedJson::object()),
            std::unexpected(std::string("Es liegt kein Update zur Installation vor.")));

  publish("0.16.0", *release_key, "");
  auto offer = services.call("updater_check", SortedJson::object());
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ((*parse_json(*offer))["version"], "0.16.0");
  // Answers are JSON text: a service without a result gives null, and a string keeps its quotes,
  // as in app_version above.
  EXPECT_EQ(services.call("updater_download_and_install", SortedJson::object()), "null");
  EXPECT_EQ(read_file(program), program_bytes("0.16.0"));
  ASSERT_FALSE(app.events.empty());
  for (const auto& name : app.events) EXPECT_EQ(name, "updater-progress");

  EXPECT_EQ(services.call("process_relaunch", SortedJson::object()), "null");
  EXPECT_EQ(relaunches, 1);
  EXPECT_FALSE(services.call("no_such_service", SortedJson::object()));
}

TEST(UpdateVersions, OrderOfVersionTexts) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  // Parts compare as numbers, so 0.15.10 is above 0.15.9 and beta.2 is below beta.10. A
  // pre-release is below its release, and a leading v is ignored. Two parts instead of three, or
  // letters in place of numbers, give no order at all.
  const Case cases[] = {
      {"0.16.0", "0.15.1", 1},  {"0.15.1", "0.15.1", 0},          {"0.15.10", "0.15.9", 1},
      {"1.0.0", "0.99.99", 1},  {"0.16.0-beta.1", "0.16.0", -1},  {"0.16.0-beta.2", "0.16.0-beta.10", -1},
      {"v0.16.0", "0.16.0", 0}, {"0.16", "0.15.1", std::nullopt}, {"x.y.z", "0.15.1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateProgress, EventPayloadsAsThePageReadsThem) {
  // A download length that is not known is written as null and not left out, while fields that
  // belong to another kind of event do not appear.
  EXPECT_EQ(write_json(DownloadEvent{DownloadEvent::Kind::started, 1500000, 0}.to_json()),
            R"({"event":"Started","contentLength":1500000})");
  EXPECT_EQ(write_json(DownloadEvent{DownloadEvent::Kind::started, std::nullopt, 0}.to_json()),
            R"({"event":"Started","contentLength":null})");
  EXPECT_EQ(write_json(DownloadEvent{DownloadEvent::Kind::progress, std::nullopt, 4096}.to_json()),
            R"({"event":"Progress","chunkLength":4096})");
  EXPECT_EQ(write_json(DownloadEvent{DownloadEvent::Kind::finished, std::nullopt, 0}.to_json()),
            R"({"event":"Finished"})");
}

}  // namespace
}  // namespace tessavon::platform
