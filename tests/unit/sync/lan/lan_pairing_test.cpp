// The LAN pairing's pieces without network or database: the code, the QR
// code (decoded again with zbarimg), the address check of the phone, the
// routes, the protocol's records and the status record, and the route table
// reader of the address lookup.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "support/test_support.h"
#include "sync/lan/lan.h"
#include "sync/lan/lan_address.h"

namespace tessavon {
namespace {

using namespace sync;

// A UUID byte becomes a symbol only if it is below 248, which is 31 symbols times 8, so no symbol
// is favoured by a remainder. The first part drives one byte through all 256 values; the later
// parts check the filling limit and the real generator.
TEST(PairingCode, EverySymbolIsEquallyLikelyAndUnreadableOnesNeverOccur) {
  // Every byte value at a position that counts: the kept values 0..247 give
  // each symbol exactly eight times; bytes 6 and 8 and values from 248 give
  // nothing.
  std::map<char, int> seen;
  for (int value = 0; value < 256; ++value) {
    std::array<std::uint8_t, 16> uuid{};
    // 255 lies above the kept range and gives nothing, so whatever symbol appears can only have
    // come from byte 0.
    uuid.fill(255);
    uuid[0] = static_cast<std::uint8_t>(value);
    // Zero is a kept value, so if byte 6 or 8 were counted the code would come out longer than the
    // one symbol expected below.
    uuid[6] = 0;
    uuid[8] = 0;
    std::string code;
    append_pairing_symbols(code, uuid);
    if (value >= 248) {
      EXPECT_EQ(code, "") << value;
    } else {
      ASSERT_EQ(code.size(), 1u) << value;
      ++seen[code[0]];
    }
  }
  ASSERT_EQ(seen.size(), 31u);
  for (const auto& [symbol, times] : seen) EXPECT_EQ(times, 8) << symbol;

  // A code is filled from as many UUIDs as it takes and stops at ten.
  std::array<std::uint8_t, 16> low{};
  // Eight symbols are there already and the zero bytes could give more than two further ones;
  // exactly two are added, because the append stops at ten.
  std::string code = "ABCDEFGH";
  append_pairing_symbols(code, low);
  EXPECT_EQ(code, "ABCDEFGHAA");

  // With 31 symbols in ten places there are about 8.2e14 codes. 300 draws make 44850 pairs, so a
  // chance repeat has odds of about 5e-11 and a duplicate here means the generator is at fault.
  std::set<std::string> codes;
  for (int i = 0; i < 300; ++i) {
    const std::string c = generate_pairing_code();
    ASSERT_EQ(c.size(), 10u);
    EXPECT_EQ(c.find_first_not_of(kPairingAlphabet), std::string::npos) << c;
    // Checked against literal characters as well, since the test above would still pass if one of
    // these were added to the alphabet constant itself.
    EXPECT_EQ(c.find_first_of("ILO01"), std::string::npos) << c;
    codes.insert(c);
  }
  EXPECT_EQ(codes.size(), 300u);
}

TEST(PairingCode, DisplayAndNormalForms) {
  EXPECT_EQ(format_pairing_code("ABCDEFGHJK"), "ABCDE-FGHJK");
  // Only a full code of ten symbols gets the dash; other lengths come back unchanged.
  EXPECT_EQ(format_pairing_code("ABCDEFGHJ"), "ABCDEFGHJ");
  EXPECT_EQ(format_pairing_code(""), "");

  struct Case {
    std::string text;
    std::string normal;
  };
  // Normalizing raises ASCII letters to upper case and drops spaces, punctuation and non-ASCII
  // bytes. In the fourth text both bytes of the umlaut and of the sharp s vanish, leaving BC2. Its
  // literal is split because a hex escape takes in every hex digit that follows, so the 2 would
  // otherwise become part of it.
  const Case cases[] = {
      {"  abcde-fghjk ", "ABCDEFGHJK"},
      {"ABCDE FGHJK", "ABCDEFGHJK"},
      {"-.,;!? ", ""},
      {"äbc\xC3\x9F"
       "2",
       "BC2"},
      {"a\tb\nc", "ABC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_pairing_code(c.text), c.normal) << c.text;
  }

  EXPECT_TRUE(pairing_code_matches("ABCDEFGHJK", "ABCDEFGHJK"));
  // A proper prefix and a code with an extra symbol must both fail, so the comparison may not stop
  // at the shorter length.
  EXPECT_FALSE(pairing_code_matches("ABCDEFGHJ", "ABCDEFGHJK"));
  EXPECT_FALSE(pairing_code_matches("ABCDEFGHJKA", "ABCDEFGHJK"));
  EXPECT_FALSE(pairing_code_matches("ABCDEFGHJA", "ABCDEFGHJK"));
  EXPECT_FALSE(pairing_code_matches("", "ABCDEFGHJK"));
  // Equality alone is not enough: two empty codes are refused as well.
  EXPECT_FALSE(pairing_code_matches("", ""));
}

TEST(PairingQr, PayloadIsCompactWithSortedKeysAndTheSvgDecodesToIt) {
  const std::string payload = lan_qr_payload("127.0.0.1:49152", "ABCDEFGHJK");
  EXPECT_EQ(payload, R"({"address":"127.0.0.1:49152","kind":"velko-tools-lan-sync","token":"ABCDEFGHJK","v":1})");

  auto svg = render_qr_svg(payload);
  ASSERT_TRUE(svg) << svg.error();
  // The smallest whole module size that makes the image at least 220 px wide.
  std::smatch size;
  // Anchored at the opening svg tag, so the size is that of the whole image and not of a shape
  // inside it.
  ASSERT_TRUE(std::regex_search(*svg, size, std::regex(R"re(^<svg [^>]*width="(\d+)" height="(\d+)")re")));
  const int width = std::stoi(size[1]);
  EXPECT_EQ(size[1], size[2]);
  std::smatch module;
  // The first vertical stroke in the path is taken as one module high, which gives the pixels per
  // module.
  ASSERT_TRUE(std::regex_search(*svg, module, std::regex(R"(v(\d+)h)")));
  const int scale = std::stoi(module[1]);
  ASSERT_EQ(width % scale, 0);
  const int side = width / scale;  // modules plus the quiet zone of 4 on each side
  EXPECT_GE(width, 220);
  // For example, a code of 37 modules has a side of 45 with its quiet zone: scale 5 gives 225 px,
  // while scale 4 would give only 180. The check below passes too, as 45 - 8 - 17 = 20 is
  // divisible by 4.
  EXPECT_LT(scale * side - side, 220) << "a module one pixel smaller would do";
  EXPECT_EQ((side - 8 - 17) % 4, 0) << "a QR code has 17 + 4n modules per side";
  EXPECT_NE(svg->find("fill=\"#fff\""), std::string::npos);
  EXPECT_NE(svg->find("fill=\"#000\""), std::string::npos);

  testing::TempDir dir;
  testing::write_file(dir / "qr.svg", *svg);
  const std::string png = (dir / "qr.png").string();
  // The image has to be turned into pixels before it can be scanned, so rsvg-convert and zbarimg
  // must both be on the PATH.
  ASSERT_EQ(std::system(("rsvg-convert -o " + png + " " + (dir / "qr.svg").string()).c_str()), 0);
  FILE* zbar = ::popen(("zbarimg --raw -q " + png).c_str(), "r");
  // popen starts a shell and succeeds even when zbarimg is missing; that case shows up as an empty
  // text in the final comparison.
  ASSERT_NE(zbar, nullptr);
  std::string decoded;
  char buf[512];
  while (std::fgets(buf, sizeof buf, zbar)) decoded += buf;
  ::pclose(zbar);
  while (!decoded.empty() && (decoded.back() == '\n' || decoded.back() == '\r')) decoded.pop_back();
  EXPECT_EQ(decoded, payload);
}

TEST(LanAddressCheck, OnlyAnIpv4AddressWithAPortIsAccepted) {
  struct Good {
    std::string text;
    std::string address;
  };
  // Whitespace around the address is trimmed, and the bounds of both parts are covered: 0 and 255
  // for an octet, 1 and 65535 for the port.
  const Good good[] = {
      {"192.168.1.20:49152", "192.168.1.20:49152"},
      {"  192.168.1.20:49152\t\n", "192.168.1.20:49152"},
      {"0.0.0.0:1", "0.0.0.0:1"},
      {"255.255.255.255:65535", "255.255.255.255:65535"},
      {"127.0.0.1:8080", "127.0.0.1:8080"},
  };
  for (const auto& g : good) {
    auto a = parse_lan_address(g.text);
    ASSERT_TRUE(a) << g.text;
    EXPECT_EQ(a->text(), g.address);
  }
  // Leading zeros and hex are refused because address parsers disagree on them (01 may be read as
  // octal). Host names and URL parts are refused too, and whitespace inside the text is not
  // trimmed. The last entry begins with a full-width digit one, which is not an ASCII digit.
  const std::string bad[] = {
      "",
      "   ",
      "192.168.1.20",
      "192.168.1.20:",
      ":49152",
      "192.168.1.256:80",
      "192.168.1:80",
      "192.168.1.20.5:80",
      "192.168.01.20:80",
      "0x7f.0.0.1:80",
      "192.168.1.20:0",
      "192.168.1.20:65536",
      "192.168.1.20:080",
      "192.168.1.20:+80",
      "192.168.1.20: 80",
      "192.168.1.20:80:81",
      "localhost:80",
      "evil.example:80",
      "[::1]:80",
      "http://192.168.1.20:80",
      "192.168.1.20:80/upload",
      "192.168.1.20:80?x",
      "192.168.1.20:80#x",
      "user@192.168.1.20:80",
      "192.168.1.20 :80",
      "１92.168.1.20:80",
  };
  for (const auto& b : bad) {
    auto a = parse_lan_address(b);
    EXPECT_FALSE(a) << b << " -> " << (a ? a->text() : "");
    // The error may only be read when there is no value.
    if (!a) {
      EXPECT_EQ(a.error(), kAdresseFormat);
    }
  }
}

TEST(LanRoutes, MethodAndWholeTargetMustMatch) {
  struct Case {
    std::string method;
    std::string target;
    LanRoute route;
  };
  // Matching is exact and case-sensitive for method and target alike: a query, a trailing slash or
  // a doubled slash already makes the route unknown.
  const Case cases[] = {
      {"GET", "/info", LanRoute::info},     {"POST", "/sync", LanRoute::sync},
      {"POST", "/info", LanRoute::unknown}, {"GET", "/sync", LanRoute::unknown},
      {"HEAD", "/info", LanRoute::unknown}, {"GET", "/info?x=1", LanRoute::unknown},
      {"GET", "/info/", LanRoute::unknown}, {"GET", "/INFO", LanRoute::unknown},
      {"get", "/info", LanRoute::unknown},  {"POST", "//sync", LanRoute::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(match_lan_route(c.method, c.target), c.route) << c.method << " " << c.target;
}

TEST(LanRecords, PeerInfoAndErrorBodyOnTheWire) {
  EXPECT_EQ(write_peer_info({"device-a", "Hof Sonnental", 12}),
            R"({"deviceId":"device-a","betriebName":"Hof Sonnental","schlagCount":12})");
  // A missing name is written as null; the key itself stays in the record.
  EXPECT_EQ(write_peer_info({"device-a", std::nullopt, 0}),
            R"({"deviceId":"device-a","betriebName":null,"schlagCount":0})");

  struct Read {
    std::string text;
    std::optional<std::string> name;  // when readable
    bool readable;
  };
  // Keys may come in any order, unknown ones are skipped, and a missing name reads like null. The
  // array form goes by position and needs all three values. Refused are a missing or doubled key,
  // a count written as 3.0 or as text, and anything after the document.
  const Read reads[] = {
      {R"({"schlagCount":3,"deviceId":"d","betriebName":"Hof"})", "Hof", true},
      {R"({"deviceId":"d","schlagCount":3})", std::nullopt, true},
      {R"({"deviceId":"d","betriebName":null,"schlagCount":3,"extra":{"x":[1]}})", std::nullopt, true},
      {R"(["d","Hof",3])", "Hof", true},
      {R"({"deviceId":"d","betriebName":"Hof"})", std::nullopt, false},
      {R"({"deviceId":"d","schlagCount":3.0})", std::nullopt, false},
      {R"({"deviceId":"d","schlagCount":"3"})", std::nullopt, false},
      {R"({"deviceId":7,"schlagCount":3})", std::nullopt, false},
      {R"({"deviceId":"d","deviceId":"e","schlagCount":3})", std::nullopt, false},
      {R"({"deviceId":"d","schlagCount":3} x)", std::nullopt, false},
      {R"(["d",3])", std::nullopt, false},
      {"<html>", std::nullopt, false},
  };
  for (const auto& r : reads) {
    auto info = read_peer_info(r.text);
    EXPECT_EQ(static_cast<bool>(info), r.readable) << r.text;
    if (info) {
      EXPECT_EQ(info->device_id, "d");
      EXPECT_EQ(info->betrieb_name, r.name);
      EXPECT_EQ(info->schlag_count, 3);
    }
  }

  // Both sides are raw strings only where marked: the expected text holds the backslashes as they
  // stand on the wire.
  EXPECT_EQ(error_body_json("Sag \"nein\"\n"), R"({"error":"Sag \"nein\"\n"})");
  EXPECT_EQ(read_error_body(error_body_json(kCodeFalsch)), std::string(kCodeFalsch));
  struct Failure {
    long status;
    std::string body;
    std::string text;
  };
  // A readable error text in the body is shown as it is, whatever the status; HTML, another key or
  // an empty body fall back to the general sentence with the status number.
  const Failure failures[] = {
      {403, error_body_json(kCodeFalsch), std::string(kCodeFalsch)},
      {422, R"({"error":"Schema passt nicht."})", "Schema passt nicht."},
      {502, "<html>Bad Gateway</html>", "Sync fehlgeschlagen (HTTP 502)."},
      {500, R"({"message":"x"})", "Sync fehlgeschlagen (HTTP 500)."},
      {404, "", "Sync fehlgeschlagen (HTTP 404)."},
  };
  for (const auto& f : failures) EXPECT_EQ(lan_failure_text(f.status, f.body), f.text) << f.body;
}

TEST(LanRecords, SyncResponseCarriesReportAndBundle) {
  SyncResponse response;
  response.report.imported_ops = 2;
  response.report.warnings = {"Achtung!"};
  response.bundle.format = std::string(kSyncFormat);
  response.bundle.schema_version = 29;
  response.bundle.device_id = "device-desk";
  response.bundle.exported_at = "2026-01-01T10:00:00+00:00";
  response.bundle.entries.push_back({"op-1", "massnahme", "m-1", "UPSERT", R"({"id":"m-1"})", "device-desk",
                                     "000001767261600000:00000", "2026-01-01 10:00:00"});
  response.bundle.stammdaten = Stammdaten{};
  const std::string text = write_sync_response(response);
  EXPECT_TRUE(text.starts_with(R"({"report":{"importedOps":2,"knownOps":0,)")) << text;
  EXPECT_NE(text.find(R"(,"bundle":{"format":"velko-tools-oplog","schemaVersion":29,)"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
  EXPECT_EQ(text.find("\": "), std::string::npos) << "compact";

  auto back = read_sync_response(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->report.imported_ops, 2u);
  EXPECT_EQ(back->report.warnings, response.report.warnings);
  EXPECT_EQ(back->bundle.device_id, "device-desk");
  ASSERT_EQ(back->bundle.entries.size(), 1u);
  // The payload is JSON carried inside a JSON string, so it is escaped on writing and must come
  // back character for character.
  EXPECT_EQ(back->bundle.entries[0].payload, R"({"id":"m-1"})");
  EXPECT_TRUE(back->bundle.stammdaten);

  // A report without its bundle is refused, and so is a text that lacks just its closing brace.
  EXPECT_FALSE(read_sync_response(R"({"report":{"importedOps":1}})"));
  EXPECT_FALSE(read_sync_response(text.substr(0, text.size() - 1)));

  // The desktop's closed years travel after the bundle; an answer without
  // them (from an earlier desktop) says nothing of them.
  EXPECT_FALSE(back->geschlossene_erntejahre);
  response.geschlossene_erntejahre = std::vector<std::int32_t>{2024, 2025};
  const std::string with_years = write_sync_response(response);
  EXPECT_TRUE(with_years.ends_with(R"(,"geschlosseneErntejahre":[2024,2025]})")) << with_years;
  auto years = read_sync_response(with_years);
  ASSERT_TRUE(years) << years.error();
  EXPECT_EQ(years->geschlossene_erntejahre, response.geschlossene_erntejahre);
  std::string as_texts = with_years;
  // The replaced array is 11 characters long. Years given as texts make the whole answer
  // unreadable; they are not converted.
  as_texts.replace(as_texts.find("[2024,2025]"), 11, R"(["2024"])");
  EXPECT_FALSE(read_sync_response(as_texts));
}

TEST(LanPairingStatusRecord, KeyOrderValuesAndTheEmptyForm) {
  EXPECT_EQ(
      record_text(pairing_status_without_session()),
      R"({"active":false,"address":null,"token":null,"qrSvg":null,"expiresAt":null,"failures":0,"outcome":null})");

  using namespace std::chrono;
  // The session keeps the plain code, while the status shows it with its dash. The 120 ms check
  // that the expiry keeps its milliseconds.
  LanPairingSession session{"ABCDEFGHJK", "127.0.0.1:5000", "<svg/>", sys_days{2026y / March / 1} + 10h + 120ms,
                            std::make_shared<LanServerControl>()};
  // The failure count lives in the shared control, and the status reads it from there each time it
  // is built.
  session.control->failures = 2;
  EXPECT_EQ(record_text(build_pairing_status(session)),
            R"({"active":true,"address":"127.0.0.1:5000","token":"ABCDE-FGHJK","qrSvg":"<svg/>",)"
            R"("expiresAt":"2026-03-01T10:00:00.120+00:00","failures":2,"outcome":null})");

  MergeReport report;
  report.imported_ops = 3;
  ASSERT_TRUE(session.control->record_outcome({report, "device-phone", "2026-03-01T10:01:00+00:00"}));
  // Finishing makes the status inactive but must not hide the outcome, which is recorded
  // beforehand and still reported.
  session.control->finished = true;
  const PairingStatus status = build_pairing_status(session);
  EXPECT_EQ(status.active, false);
  ASSERT_TRUE(status.outcome);
  EXPECT_EQ(record_text(*status.outcome),
            R"({"report":{"importedOps":3,"knownOps":0,"appliedUpserts":0,"appliedDeletes":0,"remappedIds":0,)"
            R"("stammdatenUpserts":0,"stammdatenDeletes":0,"baselineRows":0,"warnings":[]},)"
            R"("peerDeviceId":"device-phone","syncedAt":"2026-03-01T10:01:00+00:00"})");
}

TEST(LanPairingStateLock, AFaultWhileHeldPoisonsTheState) {
  LanPairingState state;
  try {
    auto guard = lock_pairing_state(state);
    ASSERT_TRUE(guard);
    // Unwinding destroys the guard while the exception is in flight, and that is what marks the
    // state as poisoned.
    throw std::runtime_error("fault");
  } catch (const std::runtime_error&) {
  }
  // The second attempt must return an error; it may neither block nor hand out the state.
  auto again = lock_pairing_state(state);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "pairing state poisoned");
}

TEST(LanAddressLookup, InterfacesWithAnActiveDefaultRouteInTableOrder) {
  // A row counts when its destination is all zeros and flag bit 1 (up) is set: 0003 has it, 0002
  // does not. The first wlan0 row is up but leads to a subnet, and the garbage line has too few
  // fields.
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "wlan0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth1\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"  // not up
      "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "garbage line\n"
      "eth0\t00000000\t020200C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n";
  // Table order decides, not the metric: wlan0 with 600 comes before eth0 with 100. The second
  // eth0 route adds no second entry.
  EXPECT_EQ(sync::default_route_interfaces(table), (std::vector<std::string>{"wlan0", "eth0"}));
  EXPECT_TRUE(sync::default_route_interfaces("Iface\tDestination\n").empty());
  EXPECT_TRUE(sync::default_route_interfaces("").empty());
}

}  // namespace
}  // namespace tessavon
