// The sync records on the wire: the two layouts of the writer and the
// strict reader's object and array forms, optional members and refusals.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "sync/wire.h"

namespace tessavon::sync {
namespace {

// Builds the fixture that most round trips start from: one UPSERT with a payload, one DELETE
// without, and a snapshot with a single row. The tests that change it work on their own copy, but
// the expected text of the pretty layout is written out by hand, so a new value here must be
// carried over there.
SyncBundle small_bundle() {
  SyncBundle b;
  b.format = std::string(kSyncFormat);
  b.schema_version = 29;
  b.device_id = "device-a";
  b.exported_at = "2026-12-14T19:26:03.120+00:00";
  // The payload is a raw string, so `\t` here is a backslash and a `t`, not a tab. It is JSON held
  // as text, and the writer escapes it once more: the document shows `\\t` and `\"`.
  b.entries.push_back(OplogEntry{"op-1", "massnahme", "m-1", "UPSERT", R"({"id":"m-1","notizen":"Gülle\tfrisch"})",
                                 "device-a", "001733011200000:00000", "2026-12-14 19:26:03"});
  b.entries.push_back(OplogEntry{"op-2", "massnahme", "m-1", "DELETE", std::nullopt, "device-a",
                                 "001733011200000:00001", "2026-12-14 19:26:04"});
  Stammdaten d;
  // The keys are set out of order on purpose. The row comes out sorted by key, from `anzahl` to
  // `id`, while the members of the bundle and its entries keep a fixed order of their own.
  SortedJson row = SortedJson::object();
  row["id"] = "betrieb-1";
  row["created_at"] = "2026-01-01 00:00:00";
  row["betrieb_id"] = nullptr;
  // The pair 2.0 and 2 checks that a real and an integer of equal value stay apart: the first must
  // be written as `2.0`, the second as `2`.
  row["flaeche_ha"] = 2.0;
  row["anzahl"] = 2;
  d.betrieb.push_back(row);
  b.stammdaten = d;
  return b;
}

// Compares the whole text, so indentation, member order and the missing newline after the last
// brace all count. An absent payload is written as `null` rather than left out, and an empty list
// of the snapshot stays as `[]` on one line.
TEST(SyncWire, PrettyLayoutOfAFile) {
  EXPECT_EQ(write_sync_bundle(small_bundle(), JsonLayout::pretty),
            R"({
  "format": "velko-tools-oplog",
  "schemaVersion": 29,
  "deviceId": "device-a",
  "exportedAt": "2026-12-14T19:26:03.120+00:00",
  "entries": [
    {
      "opId": "op-1",
      "entityType": "massnahme",
      "entityId": "m-1",
      "op": "UPSERT",
      "payload": "{\"id\":\"m-1\",\"notizen\":\"Gülle\\tfrisch\"}",
      "deviceId": "device-a",
      "hlc": "001733011200000:00000",
      "createdAt": "2026-12-14 19:26:03"
    },
    {
      "opId": "op-2",
      "entityType": "massnahme",
      "entityId": "m-1",
      "op": "DELETE",
      "payload": null,
      "deviceId": "device-a",
      "hlc": "001733011200000:00001",
      "createdAt": "2026-12-14 19:26:04"
    }
  ],
  "stammdaten": {
    "betrieb": [
      {
        "anzahl": 2,
        "betrieb_id": null,
        "created_at": "2026-01-01 00:00:00",
        "flaeche_ha": 2.0,
        "id": "betrieb-1"
      }
    ],
    "schlag": [],
    "flaeche": [],
    "schlagJahr": [],
    "duengebedarf": [],
    "bodenprobe": [],
    "massnahme": []
  }
})");
}

TEST(SyncWire, CompactLayoutWithoutSnapshotAndEmptyLog) {
  SyncBundle b = small_bundle();
  b.entries.clear();
  // Unlike a payload, an absent snapshot is not written as `null`: the `stammdaten` member is gone
  // and `entries` becomes the last one.
  b.stammdaten.reset();
  EXPECT_EQ(write_sync_bundle(b, JsonLayout::compact),
            R"({"format":"velko-tools-oplog","schemaVersion":29,"deviceId":"device-a",)"
            R"("exportedAt":"2026-12-14T19:26:03.120+00:00","entries":[]})");
  // An empty list stays on one line in the pretty layout too. The closing brace right after it,
  // with no comma, shows that nothing follows `entries`.
  EXPECT_NE(write_sync_bundle(b, JsonLayout::pretty).find("  \"entries\": []\n}"), std::string::npos);
}

// Compares field by field so that a failure names the part that differs. It returns void because
// the ASSERT macros of GoogleTest need that; a failed ASSERT leaves this helper only, not the test
// that called it.
void expect_same(const SyncBundle& a, const SyncBundle& b) {
  EXPECT_EQ(a.format, b.format);
  EXPECT_EQ(a.schema_version, b.schema_version);
  EXPECT_EQ(a.device_id, b.device_id);
  EXPECT_EQ(a.exported_at, b.exported_at);
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto &x = a.entries[i], &y = b.entries[i];
    // The tuples of references compare all eight fields at once without copying. The payload is
    // optional, so two absent ones are equal, but an absent one differs from an empty text.
    EXPECT_EQ(std::tie(x.op_id, x.entity_type, x.entity_id, x.op, x.payload, x.device_id, x.hlc, x.created_at),
              std::tie(y.op_id, y.entity_type, y.entity_id, y.op, y.payload, y.device_id, y.hlc, y.created_at));
  }
  ASSERT_EQ(a.stammdaten.has_value(), b.stammdaten.has_value());
  if (a.stammdaten) {
    EXPECT_EQ(a.stammdaten->betrieb, b.stammdaten->betrieb);
    EXPECT_EQ(a.stammdaten->massnahme, b.stammdaten->massnahme);
  }
}

TEST(SyncWire, BothLayoutsReadBackTheSameRecord) {
  const SyncBundle b = small_bundle();
  for (const auto layout : {JsonLayout::compact, JsonLayout::pretty}) {
    auto back = read_sync_bundle(write_sync_bundle(b, layout));
    ASSERT_TRUE(back) << back.error();
    expect_same(b, *back);
    // A REAL that holds a whole number stays a real, an INTEGER an integer.
    EXPECT_TRUE(back->stammdaten->betrieb[0]["flaeche_ha"].is_number_float());
    EXPECT_TRUE(back->stammdaten->betrieb[0]["anzahl"].is_number_integer());
  }
}

TEST(SyncWire, ArrayFormsAndOptionalMembers) {
  // A bundle as an array that ends after `entries`; an entry as an array
  // (payload present, null allowed); an object entry without `payload`.
  auto b = read_sync_bundle(
      R"(["velko-tools-oplog", 29, "device-b", "t", [)"
      R"(["op-1","schlag_jahr","sj-1","DELETE",null,"device-b","1:2","c"],)"
      R"({"createdAt":"c","hlc":"h","deviceId":"d","op":"UPSERT","entityId":"e","entityType":"x","opId":"op-2"}]])");
  ASSERT_TRUE(b) << b.error();
  EXPECT_FALSE(b->stammdaten);
  ASSERT_EQ(b->entries.size(), 2u);
  // `1:2` lacks the zero padding of the fixture's `001733011200000:00000` and is still taken over
  // as it stands: the reader checks that these members are strings, not what they look like.
  EXPECT_EQ(b->entries[0].hlc, "1:2");
  // The first entry gives its payload as `null`, this one has no such member, and an object entry
  // may do either. Its members also come in reverse order, so they are found by name and not by
  // place.
  EXPECT_FALSE(b->entries[1].payload);
  EXPECT_EQ(b->entries[1].op_id, "op-2");

  // `stammdaten` null means no snapshot; a snapshot object may leave out
  // `bodenprobe`, the array form must hold all seven lists.
  const std::string head = R"({"format":"f","schemaVersion":1,"deviceId":"d","exportedAt":"t","entries":[],)";
  auto none = read_sync_bundle(head + R"("stammdaten":null})");
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->stammdaten);
  auto without_samples =
      read_sync_bundle(head + R"("stammdaten":{"betrieb":[{"id":"b2"}],"schlag":[],"flaeche":[],"schlagJahr":[],)"
                              R"("duengebedarf":[],"massnahme":[]}})");
  ASSERT_TRUE(without_samples) << without_samples.error();
  EXPECT_TRUE(without_samples->stammdaten->bodenprobe.empty());
  EXPECT_EQ(without_samples->stammdaten->betrieb[0]["id"], "b2");
  // A row that names a key twice could be read two ways: the bundle is
  // refused, whichever reader reads it.
  const std::string twice = head + R"("stammdaten":{"betrieb":[{"id":"b","id":"b2"}],"schlag":[],"flaeche":[],)"
                                   R"("schlagJahr":[],"duengebedarf":[],"massnahme":[]}})";
  EXPECT_FALSE(read_sync_bundle(twice));
  EXPECT_FALSE(sync::read_sync_bundle_view(twice));
  // In the array form the place decides the list. The row sits in the seventh one, which is
  // `massnahme`, the last in the order the writer uses.
  auto as_array = read_sync_bundle(head + R"("stammdaten":[[],[],[],[],[],[],[{"id":"m"}]]})");
  ASSERT_TRUE(as_array) << as_array.error();
  EXPECT_EQ(as_array->stammdaten->massnahme.size(), 1u);
}

TEST(SyncWire, UnknownMembersAreSkippedHoweverDeepTheyNest) {
  // 200000 levels are far beyond the 127 allowed inside a row. The document is read only if a
  // skipped member does not count towards that limit, and a skip that called itself once per level
  // could run out of stack.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  auto b =
      read_sync_bundle(R"({"extra":)" + deep +
                       R"(,"format":"f","schemaVersion":1,"deviceId":"d","exportedAt":"t",)"
                       R"("entries":[{"opId":"o","entityType":"x","entityId":"e","op":"UPSERT","future":{"a":[1]},)"
                       R"("deviceId":"d","hlc":"h","createdAt":"c"}]})");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->entries.size(), 1u);
}

TEST(SyncWire, RefusalsSayWhatAndWhere) {
  const std::string entry = R"({"opId":"o","entityType":"x","entityId":"e","op":"UPSERT","payload":null,)"
                            R"("deviceId":"d","hlc":"h","createdAt":"c"})";
  // Starts right after the value of `schemaVersion`, so a case can put its own wrong value in
  // front and still be well formed from there on.
  const std::string tail = R"(,"deviceId":"d","exportedAt":"t","entries":[)" + entry + "]}";
  struct Case {
    std::string doc;
    std::string error;
  };
  // Columns count from 1. A value of the wrong kind is reported where it starts: the string `"29"`
  // at column 31. A number that i32 can't take is reported just past its end: `29.0` fills columns
  // 31 to 34, so the error says 35. A missing member or a short array is noticed only after the
  // closing bracket, so `[]` gives column 3.
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "byte-order mark before the document"},
      {R"({"format":"f","schemaVersion":29)" + tail + " x",
       "unexpected text after the document at line 1, column " +
           std::to_string(std::string(R"({"format":"f","schemaVersion":29)" + tail).size() + 2)},
      {R"({"format":"f","schemaVersion":29.0)" + tail,
       "invalid type: floating point `29.0`, expected i32 at line 1, column 35"},
      {R"({"format":"f","schemaVersion":"29")" + tail, "invalid type: a string, expected i32 at line 1, column 31"},
      {R"({"format":"f","schemaVersion":2147483648)" + tail,
       "invalid value: integer `2147483648`, expected i32 at line 1, column 41"},
      {R"({"format":"f","format":"f","schemaVersion":29)" + tail,
       "duplicate member `format` in SyncBundle at line 1, column 24"},
      {R"({"format":"f","schemaVersion":29,"deviceId":"d","exportedAt":"t"})",
       "missing member `entries` in SyncBundle at line 1, column 66"},
      {R"({"format":1,"schemaVersion":29)" + tail, "invalid type: a number, expected a string at line 1, column 11"},
      {R"({"format":"f","schemaVersion":29,"deviceId":"d","exportedAt":"t","entries":[{"opId":"o","entityType":"x",)"
       R"("entityId":"e","op":"UPSERT","payload":{"id":"m"},"deviceId":"d","hlc":"h","createdAt":"c"}]})",
       "invalid type: an object, expected a string or null at line 1, column 145"},
      {R"({"format":"f","schemaVersion":29,"deviceId":"d","exportedAt":"t","entries":[["o","x","e","UPSERT","d","h","c"]]})",
       "OplogEntry as an array needs 8 values, found 7 at line 1, column 111"},
      {R"(["f",29,"d","t",[],null,1])", "SyncBundle as an array takes at most 6 values at line 1, column 25"},
      {R"(["f",29,"d","t"])", "SyncBundle as an array needs 5 values, found 4 at line 1, column 17"},
      {R"({"format":"f","schemaVersion":29,"deviceId":"d","exportedAt":"t","entries":{}})",
       "invalid type: an object, expected a list of entries at line 1, column 76"},
      {R"({"format":"f","schemaVersion":29,"deviceId":"d","exportedAt":"t","entries":[],"stammdaten":)"
       R"({"betrieb":[],"schlag":[],"flaeche":[],"schlagJahr":[],"duengebedarf":[],"bodenprobe":[]}})",
       "missing member `massnahme` in Stammdaten at line 1, column 181"},
      {R"({"format":"f","schemaVersion":29,"deviceId":"d","exportedAt":"t","entries":[],"stammdaten":)"
       R"({"betrieb":[1],"schlag":[],"flaeche":[],"schlagJahr":[],"duengebedarf":[],"massnahme":[]}})",
       "invalid type: a number, expected a row object at line 1, column 104"},
      {"[]", "SyncBundle as an array needs 5 values, found 0 at line 1, column 3"},
      {"\"text\"", "invalid type: a string, expected SyncBundle as an object or an array at line 1, column 1"},
  };
  for (const auto& c : cases) {
    auto r = read_sync_bundle(c.doc);
    ASSERT_FALSE(r) << c.doc;
    EXPECT_EQ(r.error(), c.error) << c.doc;
    // The reader that returns views must refuse the same documents with the same words and
    // position, so a change to a message has to reach both.
    auto in_place = read_sync_bundle_view(c.doc);
    ASSERT_FALSE(in_place) << c.doc;
    EXPECT_EQ(in_place.error(), c.error) << c.doc;
  }

  // Past the nesting limit inside a row (not a skipped member): refused.
  std::string too_deep = R"({"format":"f","schemaVersion":29,"deviceId":"d","exportedAt":"t","entries":[],)"
                         R"("stammdaten":{"betrieb":[{"x":)" +
                         std::string(130, '[') + std::string(130, ']') +
                         R"(}],"schlag":[],"flaeche":[],"schlagJahr":[],"duengebedarf":[],"massnahme":[]}})";
  auto deep = read_sync_bundle(too_deep);
  ASSERT_FALSE(deep);
  // Only part of the message is compared here, so the position it gives is left open.
  EXPECT_NE(deep.error().find("nested deeper than 127 levels"), std::string::npos) << deep.error();
}

TEST(SyncWire, MergeReportNeedsEveryMember) {
  MergeReport r;
  r.imported_ops = 3;
  // This is 2^64 - 1, the largest u64. It survives only if the number never passes through a
  // double, which would round it to 2^64.
  r.known_ops = 18446744073709551615ull;
  r.warnings = {"Stammdaten-Abschnitt ignoriert — nur Mobilgeräte übernehmen Stammdaten vom Desktop."};
  const std::string text = write_merge_report(r);
  EXPECT_EQ(text,
            R"({"importedOps":3,"knownOps":18446744073709551615,"appliedUpserts":0,"appliedDeletes":0,)"
            R"("remappedIds":0,"stammdatenUpserts":0,"stammdatenDeletes":0,"baselineRows":0,)"
            R"("warnings":["Stammdaten-Abschnitt ignoriert — nur Mobilgeräte übernehmen Stammdaten vom Desktop."]})");
  auto back = read_merge_report(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->known_ops, r.known_ops);
  EXPECT_EQ(back->warnings, r.warnings);

  // The array form takes the nine members in the order the writer uses, with the list of warnings
  // last. Even an empty list has to be there, as the next check shows with eight values.
  EXPECT_TRUE(read_merge_report("[0,0,0,0,0,0,0,0,[]]"));
  EXPECT_EQ(read_merge_report("[0,0,0,0,0,0,0,0]").error(),
            "MergeReport as an array needs 9 values, found 8 at line 1, column 18");
  EXPECT_EQ(read_merge_report(R"({"importedOps":0,"knownOps":0,"appliedUpserts":0,"appliedDeletes":0,"remappedIds":0,)"
                              R"("stammdatenUpserts":0,"stammdatenDeletes":0,"baselineRows":0})")
                .error(),
            "missing member `warnings` in MergeReport at line 1, column 146");
  // The count is unsigned, so `-1` is refused rather than wrapped around. It fills columns 4 and
  // 5, and the error points just past it.
  EXPECT_EQ(read_merge_report("[0,-1,0,0,0,0,0,0,[]]").error(),
            "invalid value: integer `-1`, expected u64 at line 1, column 6");
}

// Hand-written sync files read back, and ours writes the pretty one again
// byte for byte.
TEST(SyncWire, FixtureFilesReadAndWriteBackUnchanged) {
  const std::filesystem::path dir = std::filesystem::path(TESSAVON_FIXTURES_DIR) / "sync";
  const std::string pretty = testing::read_file(dir / "bundle-pretty.json");
  auto bundle = read_sync_bundle(pretty);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->entries.size(), 3u);
  // The writer ends at the closing brace, so the text read from the fixture must have no newline
  // after it. An editor that adds one on saving breaks this check.
  EXPECT_EQ(write_sync_bundle(*bundle, JsonLayout::pretty), pretty);

  auto array = read_sync_bundle(testing::read_file(dir / "bundle-array-without-snapshot.json"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_FALSE(array->stammdaten);
  ASSERT_EQ(array->entries.size(), bundle->entries.size());
  // The array file has to carry the same number of entries as the pretty one, and the same payload
  // in the second. Change the two files together.
  EXPECT_EQ(array->entries[1].payload, bundle->entries[1].payload);

  const std::string report = testing::read_file(dir / "report.json");
  auto r = read_merge_report(report);
  ASSERT_TRUE(r) << r.error();
  // The report is written on one line without spaces, so this fixture must be kept in that form
  // and in the writer's member order.
  EXPECT_EQ(write_merge_report(*r), report);
}

TEST(SyncWire, ASnapshotCheckedOnlyIsRefusedLikeOneReadAndKeepsOnlyItsPresence) {
  const std::string head = R"({"format":"f","schemaVersion":29,"deviceId":"d","exportedAt":"t",)"
                           R"("entries":[{"opId":"o","entityType":"x","entityId":"e","op":"UPSERT",)"
                           R"("payload":"{}","deviceId":"d","hlc":"h","createdAt":"c"}],)";
  const std::string lists = R"("schlag":[],"flaeche":[],"schlagJahr":[],"duengebedarf":[],"massnahme":[{"id":"m"}]})";
  // The first two documents are good, with a snapshot and with `null`. The others each spoil one
  // thing: a row that isn't an object, nesting too deep, a missing list, text after the end, a
  // number too large for a double, an unknown escape, a key named twice.
  const std::string docs[] = {
      head + R"("stammdaten":{"betrieb":[{"id":"b"}],)" + lists + "}",
      head + R"("stammdaten":null})",
      head + R"("stammdaten":{"betrieb":[1],)" + lists + "}",
      head + R"("stammdaten":{"betrieb":[{"x":)" + std::string(130, '[') + std::string(130, ']') + "}]," + lists + "}",
      head + R"("stammdaten":{"betrieb":[],"schlag":[],"flaeche":[],"schlagJahr":[],"duengebedarf":[]}})",
      head + R"("stammdaten":{"betrieb":[],)" + lists + "} x",
      head + R"("stammdaten":{"betrieb":[{"x":1e999}],)" + lists + "}",
      head + R"("stammdaten":{"betrieb":[{"x":"\q"}],)" + lists + "}",
      head + R"("stammdaten":{"betrieb":[{"x":1,"x":[true,false,null,-0.5,{"y":"\u00e4"}]}],)" + lists + "}",
  };
  for (const auto& doc : docs) {
    auto kept = read_sync_bundle(doc);
    auto checked = read_sync_bundle_view(doc);
    // The loop doesn't say which documents are good. It asks that both readers agree, and on a
    // refusal that the error texts match, which shows that rows are checked in full even when they
    // aren't kept.
    ASSERT_EQ(kept.has_value(), checked.has_value()) << doc;
    if (!kept) {
      EXPECT_EQ(checked.error(), kept.error()) << doc;
      continue;
    }
    ASSERT_EQ(checked->entries.size(), 1u);
    std::string scratch;
    EXPECT_EQ(checked->entries[0].payload_text(scratch), "{}");
    ASSERT_EQ(checked->has_stammdaten, kept->stammdaten.has_value()) << doc;
    if (!checked->has_stammdaten) continue;
    EXPECT_EQ(kept->stammdaten->massnahme.size(), 1u);
    // The rows were checked but not stored, so `has_stammdaten` is the way to tell that the
    // document had a snapshot; the empty `stammdaten` here does not mean there was none.
    EXPECT_EQ(checked->stammdaten, nullptr);
  }
}

// The import reads a file's entries as views into its text: the same
// entries as read whole, texts written with escapes decoded, the others
// never copied.
TEST(SyncWire, EntriesReadInPlaceAreTheEntriesReadWhole) {
  SyncBundle b = small_bundle();
  // The tab, the quotes and the backslash have to be escaped in JSON, so this id can't be a plain
  // view into the document. The `Ä` needs no escape.
  b.entries[0].entity_id = "sj-\t\"Ä\"\\1";
  b.entries[0].payload = R"({"kultur":"Mais \"früh\"\n","id":"x"})";
  b.entries[1].payload = std::nullopt;
  for (const auto layout : {JsonLayout::compact, JsonLayout::pretty}) {
    // The views point into this string, so it must outlive `in_place` and stay unchanged while
    // they are in use.
    const std::string doc = write_sync_bundle(b, layout);
    auto whole = read_sync_bundle(doc);
    auto in_place = read_sync_bundle_view(doc);
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_TRUE(in_place) << in_place.error();
    EXPECT_EQ(in_place->format, whole->format);
    EXPECT_EQ(in_place->schema_version, whole->schema_version);
    EXPECT_EQ(in_place->device_id, whole->device_id);
    EXPECT_EQ(in_place->has_stammdaten, whole->stammdaten.has_value());
    ASSERT_EQ(in_place->entries.size(), whole->entries.size());
    // Tells whether a text lies wholly within the document's buffer, by address and not by
    // content: an equal text stored elsewhere fails.
    const auto inside = [&](std::string_view text) {
      return text.data() >= doc.data() && text.data() + text.size() <= doc.data() + doc.size();
    };
    std::string scratch;
    for (std::size_t i = 0; i < whole->entries.size(); ++i) {
      const OplogEntry& w = whole->entries[i];
      const OplogEntryView& v = in_place->entries[i];
      EXPECT_EQ(v.op_id, w.op_id);
      EXPECT_EQ(v.entity_type, w.entity_type);
      EXPECT_EQ(v.entity_id, w.entity_id);
      EXPECT_EQ(v.op, w.op);
      EXPECT_EQ(v.device_id, w.device_id);
      EXPECT_EQ(v.hlc, w.hlc);
      EXPECT_EQ(v.created_at, w.created_at);
      // A payload is decoded on request, with the caller's buffer at hand. One buffer serves all
      // entries, so each result is compared before the next call.
      EXPECT_EQ(v.payload_text(scratch), w.payload);
      EXPECT_TRUE(inside(v.op_id));
      if (v.payload) {
        // `written` is the payload as it stands in the document, escapes included, so it lies
        // inside even when the payload is full of quotes.
        EXPECT_TRUE(inside(v.payload->written));
      }
    }
    EXPECT_FALSE(inside(in_place->entries[0].entity_id));
    // Only the changed `entity_id` had to be decoded into storage of its own. The first payload
    // has escapes too but isn't counted, since it stays as written until `payload_text` is called.
    EXPECT_EQ(in_place->decoded.size(), 1u);
  }
}

}  // namespace
}  // namespace tessavon::sync
