// The headless command server as a process: its first line, the command
// route, the loopback-only rule and SIGTERM.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cmath>

#include "server/server_platform.h"
#include "support/db_test_support.h"
#include "support/server_process.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

using testing::ServerProcess;

TEST(CommandServer, ServesCommandsOnLoopbackAndStopsOnSigterm) {
  testing::TempDir dir;
  ServerProcess server(dir / "data", {}, {}, testing::EmptyDataDir::first_start);
  ASSERT_GT(server.port_, 0) << server.first_line_;
  // The port was taken from this same line, so comparing the whole text pins what surrounds it:
  // address, closing slash and newline.
  EXPECT_EQ(server.first_line_, "LISTENING http://127.0.0.1:" + std::to_string(server.port_) + "/\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "data/velko.db"));

  httplib::Client client("127.0.0.1", server.port_);
  auto ok = client.Post("/invoke/log_frontend_error", R"({"message":"aus dem Test"})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  // A command without a result answers with the JSON text null, not with an empty body.
  EXPECT_EQ(ok->body, "null");

  auto bad = client.Post("/invoke/log_frontend_error", "{}", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body,
            "invalid args `message` for command `log_frontend_error`: command log_frontend_error missing required key "
            "message");

  auto unknown = client.Post("/invoke/no_such_command", "{}", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "Command no_such_command not found");

  // The connection still goes to the loopback address and the Host header alone differs. That is
  // refused with 403, while an unknown command or a missing argument gets 400.
  httplib::Headers foreign = {{"Host", "evil.example:80"}};
  auto refused = client.Post("/invoke/log_frontend_error", foreign, R"({"message":"x"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  // The server is ended before its log is read, so nothing is still being written then. WIFEXITED
  // tells a normal exit from death by the signal, which is what SIGTERM brings to a process that
  // does not handle it.
  const int status = server.stop();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(testing::read_file(dir / "data/logs/app.log").find("frontend/unhandled: aus dem Test"), std::string::npos);
}

TEST(CommandServer, AStopSignalRightAfterTheFirstLineEndsTheServer) {
  // The line comes before the server listens; a signal in between must not
  // be lost. The race is narrow, so it is run many times.
  testing::TempDir dir;
  for (int round = 0; round < 30; ++round) {
    // The rounds share one data directory, so from the second on the server starts on what the one
    // before left after its signal.
    ServerProcess server(dir / "data");
    ASSERT_GT(server.port_, 0) << server.first_line_;
    const int signal = round % 2 == 0 ? SIGTERM : SIGINT;
    // The bounded wait turns a lost signal into an empty status and a failed round instead of a
    // test that hangs.
    const auto status = server.stop_within(std::chrono::seconds(15), signal);
    ASSERT_TRUE(status) << "round " << round << ": the server kept running";
    EXPECT_TRUE(WIFEXITED(*status)) << round;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << round;
  }
}

// Every row of every table of the server's file, read beside the running
// server.
std::map<std::string, std::vector<std::string>> file_rows(const std::filesystem::path& db_file) {
  auto conn = db::testing::open_raw(db_file);
  std::map<std::string, std::vector<std::string>> out;
  // Names that start with sqlite_ are reserved for SQLite's own tables, which are left out.
  for (const auto& t : db::testing::rows_of(
           conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    // Without ORDER BY the order of rows is not promised, and two readings could differ with equal
    // content. A table created WITHOUT ROWID would make this query fail. The quotes keep a table
    // name valid even if it is a keyword.
    out[t] = db::testing::rows_of(conn, "SELECT * FROM \"" + t + "\" ORDER BY rowid");
  }
  return out;
}

TEST(CommandServer, RecordBookWriteAnswersTheCardAndAClosedYearLeavesTheFileAsItWas) {
  testing::TempDir dir;
  ServerProcess server(dir / "data");
  ASSERT_GT(server.port_, 0) << server.first_line_;
  httplib::Client client("127.0.0.1", server.port_);
  const auto post = [&](const std::string& command, const SortedJson& args) {
    auto r = client.Post("/invoke/" + command, write_json(args), "application/json");
    EXPECT_TRUE(r) << command;
    // Without a reply the pair is 0 and an empty text. No expected status equals 0, so callers can
    // compare at once and need not test the reply first.
    return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
  };
  auto schlag = post("save_schlag", {{"input", {{"name", "Am Weg"}}}});
  ASSERT_EQ(schlag.first, 200) << schlag.second;
  const std::string schlag_id = SortedJson::parse(schlag.second)["id"];
  // The same measure is sent before and after the year is closed, so the closing is the one thing
  // that can explain the different answer.
  const SortedJson measure = {{"schlagId", schlag_id}, {"jahr", 2024},         {"art", "DUENGUNG"},
                              {"datum", "2024-04-01"}, {"bezeichnung", "KAS"}, {"duengerArt", "MINERALISCH"}};
  auto saved = post("save_massnahme", {{"input", measure}});
  ASSERT_EQ(saved.first, 200) << saved.second;
  EXPECT_EQ(SortedJson::parse(saved.second)["massnahmen"][0]["bezeichnung"], "KAS");

  ASSERT_EQ(post("set_erntejahr_geschlossen", {{"jahr", 2024}, {"geschlossen", true}}).first, 200);
  // Taken after the closing, so that what the closing itself stores does not count as a
  // difference. The comparison at the end then covers each table read, not just the measures.
  const auto before = file_rows(dir / "data/velko.db");
  auto refused = post("save_massnahme", {{"input", measure}});
  EXPECT_EQ(refused.first, 400);
  EXPECT_EQ(refused.second, "Erntejahr 2024 ist abgeschlossen — Änderungen sind nicht möglich.");
  // The id comes from the first answer, so the delete names a measure that exists and is refused
  // for its year, not for an unknown id.
  auto deleted = post("delete_massnahme", {{"massnahmeId", SortedJson::parse(saved.second)["massnahmen"][0]["id"]},
                                           {"schlagId", schlag_id},
                                           {"jahr", 2024}});
  EXPECT_EQ(deleted.second, "Erntejahr 2024 ist abgeschlossen — Änderungen sind nicht möglich.");
  EXPECT_EQ(file_rows(dir / "data/velko.db"), before);
  server.stop();
}

TEST(CommandServer, ExportsAnswerThroughTheSaveDialogStub) {
  testing::TempDir dir;
  ServerProcess server(dir / "data");
  ASSERT_GT(server.port_, 0) << server.first_line_;
  httplib::Client client("127.0.0.1", server.port_);

  // No answer queued: the dialog is cancelled.
  auto cancelled = client.Post("/invoke/export_psm_csv", "{}", "application/json");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 400);
  EXPECT_EQ(cancelled->body, "Export abgebrochen.");

  const auto target = dir / "ausgabe/psm.csv";
  const Json answer = {{"path", target.string()}};
  // The path has to be queued before the export is invoked, because the command gets it from here
  // in place of a user's choice.
  ASSERT_TRUE(client.Post("/test/dialog", write_json(answer), "application/json"));
  auto saved = client.Post("/invoke/export_psm_csv", "{}", "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  // A result is JSON, hence the quotes around the text; the error above came as bare text.
  EXPECT_EQ(saved->body, "\"Export gespeichert.\"");
  // With position 0, rfind can match at the very start alone, so this tests how the file begins
  // without searching through it.
  EXPECT_EQ(testing::read_file(target).rfind("datum,schlag,kultur,", 0), 0u);

  auto platform = client.Get("/test/platform");
  ASSERT_TRUE(platform);
  const auto dialogs = SortedJson::parse(platform->body)["dialogs"];
  // The cancelled dialog is recorded as well, which puts the one that saved at index 1.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1]["kind"], "save");
  EXPECT_EQ(dialogs[1]["filters"], SortedJson::parse(R"([{"name":"CSV","extensions":["csv"]}])"));
  EXPECT_EQ(dialogs[1]["defaultFileName"],
            "psm-export-Biohof-Sonnenwiese-" + std::to_string(current_utc_year()) + ".csv");

  // The other five, each with the demo farm's records, saved and read back
  // by their first bytes.
  const auto invoke = [&](const std::string& command, const Json& args) {
    auto r = client.Post("/invoke/" + command, write_json(args), "application/json");
    EXPECT_TRUE(r) << command;
    return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
  };
  const auto first_id = [&](const std::string& command, const Json& args) {
    const auto list = SortedJson::parse(invoke(command, args).second);
    // An empty list gives an empty id instead of a read past its end; the ASSERT after the three
    // calls then stops the test.
    return list.empty() ? std::string() : list[0]["id"].get<std::string>();
  };
  const std::string flaeche = first_id("list_flaechen", Json::object());
  const std::string schlag = first_id("list_schlaege", Json::object());
  const std::string tausch = first_id("list_tauschvereinbarungen", Json::object());
  ASSERT_FALSE(flaeche.empty() || schlag.empty() || tausch.empty());
  struct Case {
    std::string command;
    Json args;
    std::string file;
    std::string starts_with;
  };
  // The JSON case pins the two-space indentation and `version` as the first key. `%PDF-` is the
  // signature a PDF file starts with.
  const Case cases[] = {
      {"export_psm_json", Json::object(), "psm.json", "{\n  \"version\": \"1.1\","},
      {"export_flaechen_pdf", {{"flaecheIds", {flaeche}}, {"columns", Json::array()}}, "flaechen.pdf", "%PDF-"},
      {"export_schlag_pdf", {{"schlagId", schlag}}, "schlag.pdf", "%PDF-"},
      {"export_all_schlaege_pdf", Json::object(), "alle.pdf", "%PDF-"},
      {"export_tauschvereinbarung_pdf", {{"tauschvereinbarungId", tausch}}, "tausch.pdf", "%PDF-"},
  };
  for (const auto& c : cases) {
    const auto file = dir / "ausgabe" / c.file;
    // Each case queues a path of its own first, so the file read back can only come from the
    // export of that case.
    ASSERT_TRUE(client.Post("/test/dialog", write_json(Json{{"path", file.string()}}), "application/json"));
    EXPECT_EQ(invoke(c.command, c.args), std::make_pair(200, std::string("\"Export gespeichert.\""))) << c.command;
    EXPECT_EQ(testing::read_file(file).rfind(c.starts_with, 0), 0u) << c.command;
  }
}

// Whatever text arrives as arguments, the answer is 400 with the reader's
// text, never a 500 without one, and the server goes on serving.
TEST(CommandServer, ArgumentTextThatIsNotJsonIsRefusedWithItsReason) {
  testing::TempDir dir;
  ServerProcess server(dir / "data");
  ASSERT_GT(server.port_, 0) << server.first_line_;
  struct Case {
    std::string route;
    std::string body;
    std::string error;
  };
  // Columns count from 1 in the text as sent. In the first case the number starts at column 9 and
  // lies beyond the range of a double. The byte C3 opens a two-byte character, so UTF-8 breaks at
  // the quote after it, in column 16. The long run of brackets has to be refused for its depth,
  // whatever its length. The last case shows that the shell route reports such text in the same
  // way.
  const Case cases[] = {
      {"/invoke/list_schlaege", R"({"jahr":1e400})", "number out of range at line 1, column 9"},
      {"/invoke/get_flaeche", "{\"flaecheId\":\"\xC3\"}",
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1, column 16"},
      {"/invoke/list_flaechen", std::string(200000, '['), "nested deeper than 127 levels"},
      {"/invoke/list_flaechen", R"({"a":1,})",
       "syntax error while parsing object key - unexpected '}'; expected string literal at line 1, column 8"},
      {"/shell/app_version", "-1e999", "number out of range at line 1, column 1"},
  };
  for (const auto& c : cases) {
    const auto reply = server.post(c.route, c.body);
    // The message shows at most 40 bytes, as one of the bodies is 200000 long.
    EXPECT_EQ(reply.status, 400) << c.body.substr(0, 40);
    EXPECT_EQ(reply.body, c.error) << c.body.substr(0, 40);
  }
  // This goes to the same process, so it shows that the refused texts did not bring the server
  // down.
  EXPECT_EQ(server.post("/invoke/list_schlaege", R"({"jahr":2024})").status, 200);
}

// A new farm is created only when the call says whether it becomes the
// active one; any other call is refused before anything is written.
TEST(CommandServer, CreateBetriebWithoutSetActiveIsRefusedAndCreatesNoFarm) {
  testing::TempDir dir;
  ServerProcess server(dir / "data");
  ASSERT_GT(server.port_, 0) << server.first_line_;
  // The list is kept as raw text, so the comparison after the refused calls notices a changed
  // entry as well as a new one.
  const auto farms = server.post("/invoke/list_betriebe").body;
  const std::string missing = "invalid args `input` for command `create_betrieb`: missing field `setActive`";
  struct Case {
    std::string input;
    std::string error;
  };
  // Keys are matched by case, so `setactive` counts as missing. A null is not missing but has the
  // wrong type. The array holds one element, so the 6 in its error is not its length; it fits the
  // zero-based place of the last of seven elements.
  const Case cases[] = {
      {R"({"name":"Neuer Hof"})", missing},
      {R"({"name":"Neuer Hof","setactive":true})", missing},
      {R"({"name":"Neuer Hof","setActive":null})",
       "invalid args `input` for command `create_betrieb`: invalid type: null, expected a boolean"},
      {R"(["Neuer Hof"])",
       "invalid args `input` for command `create_betrieb`: invalid length 6, expected struct CreateBetriebInput with "
       "7 elements"},
  };
  for (const auto& c : cases) {
    // The text is joined by hand so that each input arrives exactly as written in its case.
    const auto reply = server.post("/invoke/create_betrieb", R"({"input":)" + c.input + "}");
    EXPECT_EQ(reply.status, 400) << c.input;
    EXPECT_EQ(reply.body, c.error) << c.input;
  }
  EXPECT_EQ(server.post("/invoke/list_betriebe").body, farms);
  // With the field present the call goes through, and false is as good an answer as true.
  EXPECT_EQ(server.post("/invoke/create_betrieb", R"({"input":{"name":"Neuer Hof","setActive":false}})").status, 200);
}

// Unpacks in a single call. For zlib, 15 is the largest window and the added 16 asks for the gzip
// format, so data in another wrapper fails. The output has room for 1 MiB; a longer text would not
// reach Z_STREAM_END and fails the expectation. Afterwards total_out cuts the buffer down to the
// bytes written.
std::string gunzip(const std::string& data) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// A long answer comes gzipped to a client that takes gzip and as it is to
// any other; never as brotli, which the library would choose at a quality
// that takes far longer than the command.
TEST(CommandServer, LongAnswersComeGzippedOrAsTheyAre) {
  testing::TempDir dir;
  ServerProcess server(dir / "data");
  ASSERT_GT(server.port_, 0) << server.first_line_;
  std::string ring;
  for (int i = 0; i < 200; ++i) {
    // The points lie 1.8 degrees apart on a circle: i = 50 is a quarter turn and gives 13.5,
    // 52.301. Their number is what makes the answer long.
    const double a = 2 * M_PI * i / 200;
    ring += "[" + format_real(13.5 + 0.001 * std::cos(a)) + "," + format_real(52.3 + 0.001 * std::sin(a)) + "],";
  }
  // A GeoJSON ring has to end on its first point. At i = 0 the cosine is 1 and the sine 0, which
  // gives 13.501, 52.3.
  ring += "[" + format_real(13.501) + "," + format_real(52.3) + "]";
  const std::string outline = R"({"type":"Polygon","coordinates":[[)" + ring + "]]}";
  // The outline travels as a JSON string inside the input, not as a nested object.
  const auto saved =
      server.post("/invoke/save_schlag", write_json(SortedJson{{"input", {{"name", "Rund"}, {"geometrie", outline}}}}));
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string args = write_json(SortedJson{{"schlagId", SortedJson::parse(saved.body)["id"]}});

  httplib::Client client("127.0.0.1", server.port_);
  // This leaves the body as it was sent. Otherwise the client would unpack it itself and gunzip
  // would be handed plain text.
  client.set_decompress(false);
  const auto get = [&](const char* accept) {
    httplib::Headers headers;
    if (accept) headers.emplace("Accept-Encoding", accept);
    auto r = client.Post("/invoke/get_schlag", headers, args, "application/json");
    EXPECT_TRUE(r) << (accept ? accept : "none");
    return r ? *r : httplib::Response();
  };
  const auto plain = get(nullptr);
  ASSERT_EQ(plain.status, 200);
  EXPECT_FALSE(plain.has_header("Content-Encoding"));
  // The cases below are about long answers, so the test stops here if the outline did not produce
  // one.
  ASSERT_GT(plain.body.size(), 4000u);
  EXPECT_NE(plain.body.find("Rund"), std::string::npos);

  struct Case {
    const char* accept;
    bool gzip;
  };
  // Gzip is used where the client permits it, even if it rates br higher, as with 1.0 against 0.8.
  // A q of 0 forbids a coding, `*` takes in gzip, and upper case makes no difference. A client
  // that takes br alone gets the plain bytes.
  const Case cases[] = {{"gzip, deflate, br", true},
                        {"br;q=1.0, gzip;q=0.8, *;q=0.1", true},
                        {"br", false},
                        {"gzip;q=0, br", false},
                        {"*", true},
                        {"identity", false},
                        {"GZIP", true}};
  for (const auto& c : cases) {
    const auto r = get(c.accept);
    ASSERT_EQ(r.status, 200) << c.accept;
    // A header that is not there reads as an empty string, so the plain cases also check that no
    // coding is named.
    EXPECT_EQ(r.get_header_value("Content-Encoding"), c.gzip ? "gzip" : "") << c.accept;
    EXPECT_EQ(c.gzip ? gunzip(r.body) : r.body, plain.body) << c.accept;
  }
  // An error text is short and comes as it is.
  httplib::Headers gzip = {{"Accept-Encoding", "gzip, br"}};
  auto bad = client.Post("/invoke/no_such_command", gzip, "{}", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_FALSE(bad->has_header("Content-Encoding"));
}

TEST(CommandServer, LoopbackHostNames) {
  struct Case {
    const char* host;
    bool loopback;
  };
  // The port may be left out but has to be a number, so `80x` fails. The host must match as a
  // whole: a longer name that merely begins with a loopback name is foreign, and so is an empty
  // one.
  const Case cases[] = {{"127.0.0.1:8080", true},
                        {"localhost:1", true},
                        {"localhost", true},
                        {"[::1]:9", true},
                        {"127.0.0.1.evil.com", false},
                        {"localhost.evil:80", false},
                        {"", false},
                        {"192.168.0.2:80", false},
                        {"[::2]:1", false},
                        {"localhost:80x", false}};
  for (const auto& c : cases) EXPECT_EQ(server::is_loopback_host(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace tessavon
