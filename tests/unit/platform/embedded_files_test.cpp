/*
 * Checks the front-end files built into the program at three levels: the lookup table in this
 * process, the generator run on a small folder, and the headless server that delivers them over
 * HTTP. The server runs as a child process with its own data folder and reports its port in the
 * first line it prints; tests talk to it through that port, and it is stopped when its object goes
 * out of scope. The update test adds a second server inside this process, from which the child
 * fetches a signed manifest and program.
 */
#include <gtest/gtest.h>

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/core/embedded_files.h"
#include "support/minisign_test_keys.h"

// POSIX leaves this declaration to the program. It has to stand outside the namespaces to name the
// C library's variable.
extern char** environ;

namespace tessavon::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(EmbeddedFiles, SortedTableWithIndexAndLookups) {
  const auto files = embedded_files();
  ASSERT_FALSE(files.empty());
  // Strictly less, so the table is sorted and no path occurs twice.
  for (std::size_t i = 1; i < files.size(); ++i) EXPECT_LT(files[i - 1].path, files[i].path);
  const EmbeddedFile* index = find_embedded_file("/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->path, "/index.html");
  EXPECT_EQ(index->mime, "text/html");
  // Compares pointers: "/" leads to the very same table row, not to a copy.
  EXPECT_EQ(find_embedded_file("/index.html"), index);
  EXPECT_EQ(find_embedded_file("/nope.js"), nullptr);
  // Paths are matched with their leading slash.
  EXPECT_EQ(find_embedded_file("index.html"), nullptr);
  for (const auto& f : files) {
    if (f.path.ends_with(".js")) {
      EXPECT_EQ(f.mime, "text/javascript") << f.path;
    }
  }
}

TEST(EmbeddedFiles, GeneratorWritesSortedArraysAndADepfile) {
  TempDir dir;
  const auto in = dir.path() / "dist";
  std::filesystem::create_directories(in / "assets");
  std::filesystem::create_directories(in / ".vite");
  write_file(in / "index.html", "<!doctype html>");
  write_file(in / "assets" / "b.js", std::string("x\0y", 3));
  // An empty file whose name has a space: it must get a row of its own, and the space has to be
  // escaped in the depfile.
  write_file(in / "assets" / "a b.css", "");
  write_file(in / "favicon.png", "\x89PNG");
  write_file(in / ".vite" / "manifest.json", "{}");
  const auto out = dir.path() / "embedded.cpp";
  const auto dep = dir.path() / "embedded.d";
  // The quotes protect the paths from the shell that std::system() starts.
  const std::string cmd =
      std::string(TESSAVON_EMBED_BINARY) + " '" + in.string() + "' '" + out.string() + "' '" + dep.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  const std::string cpp = read_file(out);
  const auto a = cpp.find("{\"/assets/a b.css\", \"text/css\"");
  const auto b = cpp.find("{\"/assets/b.js\", \"text/javascript\"");
  const auto fav = cpp.find("{\"/favicon.png\", \"image/png\"");
  const auto idx = cpp.find("{\"/index.html\", \"text/html\"");
  ASSERT_NE(a, std::string::npos) << cpp;
  // The positions in the generated text show the order of the rows, which has to be that of the
  // paths.
  EXPECT_LT(a, b);
  EXPECT_LT(b, fav);
  EXPECT_LT(fav, idx);
  EXPECT_EQ(cpp.find("manifest.json"), std::string::npos);  // hidden folders stay out
  EXPECT_NE(cpp.find("120,0,121,"), std::string::npos);     // "x\0y" byte for byte
  // Four of the five files written above count; the one in .vite is left out.
  EXPECT_NE(cpp.find("kEmbeddedFileCount = 4;"), std::string::npos);

  const std::string depfile = read_file(dep);
  EXPECT_TRUE(depfile.starts_with(out.string() + ":")) << depfile;
  // Unescaped, the space would split the name into two dependencies.
  EXPECT_NE(depfile.find("a\\ b.css"), std::string::npos) << depfile;
  EXPECT_NE(depfile.find((in / "index.html").string()), std::string::npos);

  // A folder without index.html is not a front end.
  std::filesystem::remove(in / "index.html");
  // Failure is expected here, so the error text is kept out of the test output.
  EXPECT_NE(std::system((cmd + " 2>/dev/null").c_str()), 0);
}

// The headless server, started with the given extra arguments.
class ServerProcess {
 public:
  // Starts the server and waits for its first line of output. If the pipe, the start or that line
  // fails, the port stays 0, which is why tests check port() before they connect.
  explicit ServerProcess(std::vector<std::string> extra) {
    testing::seed_data_dir(dir_.path() / "data");
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<std::string> argv = {TESSAVON_SERVER_BINARY, "--data-dir", (dir_.path() / "data").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<char*> args;
    // The pointers lead into the strings of argv, so argv must be complete by now; adding to it
    // later could move them. The list ends with a null pointer, as posix_spawn requires.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes into the pipe, where the address line is read.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent has given up its writing end, so a child that exits early ends the read loop
    // instead of leaving it to wait for the timeout.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    // The 20 seconds apply to each wait for a byte, not to the whole line.
    while (::poll(&p, 1, 20000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    ::close(fds[0]);
    const std::string prefix = "LISTENING http://127.0.0.1:";
    if (line.starts_with(prefix)) port_ = std::stoi(line.substr(prefix.size()));
  }
  // Waiting for the child leaves no zombie behind and makes sure it has ended before dir_,
  // destroyed after this body, takes its folder away.
  ~ServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  int port() const { return port_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(ServerFrontEnd, ServesTheEmbeddedFilesAtTheRoot) {
  ServerProcess server({});
  ASSERT_GT(server.port(), 0);
  httplib::Client client("127.0.0.1", server.port());
  auto root = client.Get("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 200);
  EXPECT_EQ(root->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const auto* index = find_embedded_file("/index.html");
  // Built with an explicit length, because the embedded bytes are not a C string.
  EXPECT_EQ(root->body, std::string(reinterpret_cast<const char*>(index->bytes.data()), index->bytes.size()));
  for (const auto& f : embedded_files()) {
    auto res = client.Get(std::string(f.path));
    ASSERT_TRUE(res) << f.path;
    EXPECT_EQ(res->status, 200) << f.path;
    EXPECT_EQ(res->body.size(), f.bytes.size()) << f.path;
    // Only the start is compared, since the server may add a charset, as it does for the index
    // page above.
    EXPECT_TRUE(res->get_header_value("Content-Type").starts_with(std::string(f.mime))) << f.path;
  }
  auto missing = client.Get("/no/such/file.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // The routes of the server still win over the files.
  auto platform = client.Get("/test/platform");
  ASSERT_TRUE(platform);
  EXPECT_EQ(platform->status, 200);
  EXPECT_EQ(client.Post("/shell/app_version", "", "application/json")->body, "\"0.15.1\"");
}

// The page differs from the embedded one, so its text proves which of the two was delivered.
TEST(ServerFrontEnd, StaticDirOverridesTheEmbeddedFiles) {
  TempDir site;
  write_file(site.path() / "index.html", "<p>eigene Seite</p>");
  ServerProcess server({"--static-dir", site.path().string()});
  ASSERT_GT(server.port(), 0);
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/index.html");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "<p>eigene Seite</p>");
}

// Goes through check, download, installation and relaunch against a real signed release, then
// repeats the check with a key that did not sign it.
TEST(ServerUpdater, UpdateFlowAgainstALocalManifestServer) {
  testing::MinisignKey key;
  TempDir release;
  // Split because the E of ELF is a hex digit and would be drawn into the escape.
  const std::string program =
      "\x7f"
      "ELF neue Version";
  httplib::Server files;
  std::string manifest;
  // Runs on the serving thread and uses program, manifest and key by reference, so these must
  // outlive the thread.
  files.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/tessavon") return res.set_content(program, "application/octet-stream");
    if (req.path == "/latest.json") return res.set_content(manifest, "application/json");
    if (req.path == "/latest.json.minisig") return res.set_content(key.sign(manifest), "text/plain");
    res.status = 404;
  });
  // The port has to be known first, because the manifest contains the download address.
  const int port = files.bind_to_any_port("127.0.0.1");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Written before the serving thread starts, which then only reads it.
  manifest = write_json(
      SortedJson{{"version", "0.16.0"},
                 {"notes", "Neu"},
                 {"pub_date", "2025-05-01"},
                 {"platforms", {{"linux-x86_64", {{"url", base + "/tessavon"}, {"signature", key.sign(program)}}}}}});
  std::thread serving([&] { files.listen_after_bind(); });

  // The folder "installed" does not exist yet; the installation has to create it.
  const auto target = release.path() / "installed" / "tessavon";
  {
    ServerProcess server({"--update-endpoint", base + "/latest.json", "--update-pubkey", key.public_line(),
                          "--update-install-path", target.string()});
    ASSERT_GT(server.port(), 0);
    httplib::Client client("127.0.0.1", server.port());
    // The install request is answered only when the file is in place, as the check right after it
    // expects, so the client gets more time.
    client.set_read_timeout(30, 0);
    auto check = client.Post("/shell/updater_check", "{}", "application/json");
    ASSERT_TRUE(check);
    ASSERT_EQ(check->status, 200) << check->body;
    EXPECT_EQ(check->body, R"({"version":"0.16.0","currentVersion":"0.15.1","date":"2025-05-01","body":"Neu"})");
    auto install = client.Post("/shell/updater_download_and_install", "{}", "application/json");
    ASSERT_TRUE(install);
    ASSERT_EQ(install->status, 200) << install->body;
    EXPECT_EQ(read_file(target), program);
    EXPECT_EQ(client.Post("/shell/process_relaunch", "{}", "application/json")->body, "null");

    auto seen = *parse_json(client.Get("/test/platform")->body);
    std::vector<std::string> kinds;
    for (const auto& e : seen["events"]) {
      EXPECT_EQ(e["event"], "updater-progress");
      kinds.push_back(e["payload"]["event"].get<std::string>());
    }
    // Started, at least one report in between, and Finished.
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.front(), "Started");
    EXPECT_EQ(kinds.back(), "Finished");
    EXPECT_EQ(seen["events"][0]["payload"]["contentLength"], program.size());
    // The relaunch request is counted by the test platform, and the server goes on answering.
    EXPECT_EQ(seen["relaunches"], 1);
  }
  {
    // The same release checked against another key is refused outright.
    testing::MinisignKey stranger;
    ServerProcess server({"--update-endpoint", base + "/latest.json", "--update-pubkey", stranger.public_line(),
                          "--update-install-path", (release.path() / "other").string()});
    httplib::Client client("127.0.0.1", server.port());
    auto check = client.Post("/shell/updater_check", "{}", "application/json");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->status, 400);
    // Asking for the installation directly must not get around the failed check, and no file may
    // be left at the target.
    EXPECT_EQ(client.Post("/shell/updater_download_and_install", "{}", "application/json")->status, 400);
    EXPECT_FALSE(std::filesystem::exists(release.path() / "other"));
  }
  // Stopped and joined before the function returns, since the handler still refers to its local
  // variables.
  files.stop();
  serving.join();
}

}  // namespace
}  // namespace tessavon::platform
