/*
 * Reads and writes the JSON records of the sync: the bundle, held whole, as views, packed or
 * streamed, and the merge report. Each record is read through read_wire_record, which settles the
 * object or array form and hands back a member's index, so the member tables and the code that
 * switches on that index must keep the same order. The bundle readers share read_bundle_into and
 * differ in how they take texts, entries and the snapshot, whose rows pass through read_rows into
 * a sink or are merely checked. A refusal travels up as an error value and ends the read, while
 * misuse of a streamed snapshot throws. On the writing side SyncBundleWriter leaves JSON
 * containers open between calls, so its calls must follow document order.
 */
#include "sync/wire.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "sync/row_image.h"

namespace tessavon::sync {

namespace {

using Kind = JsonReader::Kind;

Status type_error(JsonReader& in, Kind met, std::string_view expected) {
  return fail(
      in.error_at("invalid type: " + std::string(JsonReader::kind_name(met)) + ", expected " + std::string(expected)));
}

// The next value must be of `wanted`; otherwise the type error.
Status expect_kind(JsonReader& in, Kind wanted, std::string_view expected) {
  // The kind is only peeked at, so the value is still unread when the caller goes on to read it.
  auto kind = in.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind != wanted) return type_error(in, *kind, expected);
  return {};
}

// Reads a JSON array whose elements `read_element` takes one by one.
Status read_list(JsonReader& in, std::string_view expected, const std::function<Status()>& read_element) {
  if (auto s = expect_kind(in, Kind::array, expected); !s) return s;
  if (auto s = in.begin_array(); !s) return s;
  for (;;) {
    auto more = in.next_element();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return {};
    if (auto s = read_element(); !s) return s;
  }
}

// Where the rows of one list go: kept as trees, as their compact texts, or
// (neither given) only checked.
struct RowSink {
  // At most one target is set by read_stammdaten. Should several be set, read_rows prefers the
  // stream, then the trees, then the texts.
  std::vector<SortedJson>* trees = nullptr;
  std::vector<std::string>* texts = nullptr;
  RowStream* stream = nullptr;
  std::size_t list = 0;
};

// The rows of one list, each any object with its values held as read.
Status read_rows(JsonReader& in, RowSink sink) {
  return read_list(in, "a list of rows", [&]() -> Status {
    if (auto s = expect_kind(in, Kind::object, "a row object"); !s) return s;
    // With no target the row is still checked as JSON, so a bundle whose snapshot is ignored is
    // refused for the same malformed rows as one whose snapshot is kept.
    if (!sink.trees && !sink.texts && !sink.stream) return in.check_value();
    if (sink.stream) {
      // Asked again before each row, so a stream can change the name table, or go back to trees,
      // in the middle of a list.
      if (PackedNames* names = sink.stream->image_names(sink.list)) {
        auto image = RowImage::read(in, *names);
        if (!image) return fail(std::move(image.error()));
        return sink.stream->image_row(sink.list, std::move(*image));
      }
    }
    auto row = in.read_value();
    if (!row) return fail(std::move(row.error()));
    if (sink.stream) return sink.stream->row(sink.list, *row);
    if (sink.trees) {
      sink.trees->push_back(std::move(*row));
      return {};
    }
    // Writing the parsed tree out again, rather than copying the document's bytes, gives the text
    // that SyncBundleWriter::row would write, which is what row_text relies on when it passes it
    // on raw.
    JsonWriter w;
    w.value(*row);
    std::string text = w.take();
    // Thousands of these stay in memory until the takeover, so spare capacity left by the writer
    // is given back.
    text.shrink_to_fit();
    sink.texts->push_back(std::move(text));
    return {};
  });
}

}  // namespace

// A stream that does not override this gets its rows as trees through row().
PackedNames* RowStream::image_names(std::size_t) { return nullptr; }

// Reached when a stream supplies names but does not take images itself: the image is turned back
// into a tree, so row() still sees the row.
Status RowStream::image_row(std::size_t list, RowImage row) { return this->row(list, row.json()); }

namespace {

// The position is the case number in read_entry_members and the place in the array form, so
// reordering here without changing the switch would put values into the wrong fields.
constexpr std::array<WireMember, 8> kEntryMembers{{
    {"opId"},
    {"entityType"},
    {"entityId"},
    {"op"},
    {"payload", false},
    {"deviceId"},
    {"hlc"},
    {"createdAt"},
}};

// An entry's members by the readers of its texts: `text()` for the required
// ones, `payload()` for the payload.
template <class Entry, class Text, class Payload>
Status read_entry_members(JsonReader& in, Entry& e, const Text& text, const Payload& payload) {
  // The array form must give all eight values, a missing payload being written as null, whereas
  // the object form may leave the payload out. Either way e.payload ends up empty.
  return read_wire_record(in, "OplogEntry", kEntryMembers, kEntryMembers.size(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return assign(text(), e.op_id);
      case 1: return assign(text(), e.entity_type);
      case 2: return assign(text(), e.entity_id);
      case 3: return assign(text(), e.op);
      case 4: return assign(payload(), e.payload);
      case 5: return assign(text(), e.device_id);
      case 6: return assign(text(), e.hlc);
      default: return assign(text(), e.created_at);
    }
  });
}

// One entry, within the bound of one part of a document.
template <class Entry, class Text, class Payload>
Status read_entry_into(JsonReader& in, Entry& e, const Text& text, const Payload& payload) {
  // Measured from the entry's start to its end, so whitespace and skipped unknown members count
  // too. An entry of exactly 16777216 bytes passes and one byte more is refused; a parse error
  // found first is reported instead of the length.
  const std::uint64_t start = in.offset();
  auto s = read_entry_members(in, e, text, payload);
  if (s && in.offset() - start > kWirePartLimit) return in.refuse_too_long("an entry", kWirePartLimit);
  return s;
}

Status read_entry(JsonReader& in, OplogEntry& e) {
  auto s = read_entry_into(
      in, e, [&] { return read_wire_text(in); }, [&] { return read_wire_optional_text(in); });
  if (!s) return s;
  // A text read piece by piece holds up to twice its size; a bundle holds
  // tens of thousands of payloads.
  if (e.payload) e.payload->shrink_to_fit();
  return {};
}

// A text as a view into the document, or decoded into `decoded` when it
// was written with an escape.
Result<std::string_view> read_wire_text_view(JsonReader& in, std::vector<std::unique_ptr<std::string>>& decoded) {
  if (auto s = expect_kind(in, Kind::string, "a string"); !s) return fail(std::move(s.error()));
  auto written = in.read_string_as_written();
  if (!written) return fail(std::move(written.error()));
  if (!written->escaped) return written->written;
  // Each decoded text sits behind its own pointer because views into it are already handed out: a
  // plain string in the vector could move its short text when the vector grows and leave those
  // views dangling.
  auto& text = decoded.emplace_back(std::make_unique<std::string>());
  JsonReader::append_string_text(*written, *text);
  return std::string_view(*text);
}

// A string as written, or null.
Result<std::optional<JsonReader::WrittenString>> read_wire_optional_written(JsonReader& in) {
  // The payload stays undecoded here, with the escaped flag that payload_text needs later. Null
  // gives an engaged result holding an empty optional, which is not an error.
  auto kind = in.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind == Kind::null) {
    if (auto s = in.read_null(); !s) return fail(std::move(s.error()));
    return std::optional<JsonReader::WrittenString>{};
  }
  if (*kind != Kind::string) return fail(type_error(in, *kind, "a string or null").error());
  auto written = in.read_string_as_written();
  if (!written) return fail(std::move(written.error()));
  return std::optional<JsonReader::WrittenString>(*written);
}

// The order is that of the list indexes used by RowStream, row_texts and kStammdatenKeys, with
// duengebedarf (4) ahead of bodenprobe (5). An object may omit bodenprobe; an array must hold all
// seven lists.
constexpr std::array<WireMember, 7> kStammdatenMembers{{
    {"betrieb"},
    {"schlag"},
    {"flaeche"},
    {"schlagJahr"},
    {"duengebedarf"},
    {"bodenprobe", false},
    {"massnahme"},
}};

enum class KeepRows { trees, texts };

// Into `keep` as `how` says, or only checked when there is none; with
// `stream`, every row and list's end goes there.
Status read_stammdaten(JsonReader& in, Stammdaten* keep, KeepRows how = KeepRows::trees, RowStream* stream = nullptr) {
  // All targets start null, so calling with neither keep nor stream checks the rows and stores
  // nothing.
  RowSink lists[7] = {};
  if (keep && how == KeepRows::trees) {
    Stammdaten& d = *keep;
    std::vector<SortedJson>* kept[] = {&d.betrieb,      &d.schlag,     &d.flaeche,  &d.schlag_jahr,
                                       &d.duengebedarf, &d.bodenprobe, &d.massnahme};
    for (std::size_t i = 0; i < 7; ++i) lists[i].trees = kept[i];
  }
  if (keep && how == KeepRows::texts) {
    for (std::size_t i = 0; i < 7; ++i) lists[i].texts = &keep->row_texts[i];
  }
  // Comes last so that a stream replaces any target set above, and gives each sink its list index
  // for the callbacks.
  if (stream) {
    for (std::size_t i = 0; i < 7; ++i) lists[i] = RowSink{.stream = stream, .list = i};
  }
  return read_wire_record(in, "Stammdaten", kStammdatenMembers, kStammdatenMembers.size(), [&](std::size_t i) {
    auto s = read_rows(in, lists[i]);
    // The end is reported only for a list that was present and read without error. Lists come in
    // the order of the document, and a left-out bodenprobe gets no call at all, so a stream cannot
    // count on seven ends.
    if (s && stream) return stream->end_of_list(i);
    return s;
  });
}

// The first five members are the bits of kHeadAndEntries and the shortest allowed array, so a new
// member placed before the snapshot changes both.
constexpr std::array<WireMember, 6> kBundleMembers{{
    {"format"},
    {"schemaVersion"},
    {"deviceId"},
    {"exportedAt"},
    {"entries"},
    {"stammdaten", false},
}};

// Indexes 0 to 7 are the counters in the order of the table in read_merge_report, and 8 is the
// warnings.
constexpr std::array<WireMember, 9> kReportMembers{{
    {"importedOps"},
    {"knownOps"},
    {"appliedUpserts"},
    {"appliedDeletes"},
    {"remappedIds"},
    {"stammdatenUpserts"},
    {"stammdatenDeletes"},
    {"baselineRows"},
    {"warnings"},
}};

void write_entry(JsonWriter& w, const OplogEntry& e) {
  w.begin_object();
  w.key("opId");
  w.string(e.op_id);
  w.key("entityType");
  w.string(e.entity_type);
  w.key("entityId");
  w.string(e.entity_id);
  w.key("op");
  w.string(e.op);
  w.key("payload");
  if (e.payload) {
    w.string(*e.payload);
  } else {
    // An absent payload is written as null rather than left out, so the member is present in each
    // written entry.
    w.null();
  }
  w.key("deviceId");
  w.string(e.device_id);
  w.key("hlc");
  w.string(e.hlc);
  w.key("createdAt");
  w.string(e.created_at);
  w.end_object();
}

}  // namespace

// ---- reading rules ----

Status read_wire_record(JsonReader& in, std::string_view record, std::span<const WireMember> members,
                        std::size_t min_array_length, const std::function<Status(std::size_t)>& read_member) {
  auto kind = in.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind == Kind::object) {
    if (auto s = in.begin_object(); !s) return s;
    // One flag per member catches both a repeated member and, after the object's end, a missing
    // one.
    std::vector<bool> seen(members.size(), false);
    for (;;) {
      auto key = in.next_key();
      if (!key) return fail(std::move(key.error()));
      if (!*key) break;
      std::size_t i = 0;
      while (i < members.size() && members[i].name != **key) ++i;
      if (i == members.size()) {
        // The value has to be consumed even though its key is unknown, or the next key would be
        // looked for in the middle of it.
        if (auto s = in.skip_value(); !s) return s;
        continue;
      }
      // Checked before the value is read, because a second entries list would otherwise be
      // appended to the first.
      if (seen[i]) return fail(in.error_at("duplicate member `" + **key + "` in " + std::string(record)));
      seen[i] = true;
      if (auto s = read_member(i); !s) return s;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].required && !seen[i]) {
        return fail(in.error_at("missing member `" + std::string(members[i].name) + "` in " + std::string(record)));
      }
    }
    return {};
  }
  if (*kind == Kind::array) {
    if (auto s = in.begin_array(); !s) return s;
    // In the array form the position alone names the member, and the required flags are not
    // consulted; min_array_length decides what may be missing.
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto more = in.next_element();
      if (!more) return fail(std::move(more.error()));
      if (!*more) {
        // Here i is the number of values found. For a bundle with a minimum of 5, five values end
        // at i = 5 and are accepted without a snapshot, while four end at i = 4 and give "needs 5
        // values, found 4".
        if (i >= min_array_length) return {};
        return fail(in.error_at(std::string(record) + " as an array needs " + std::to_string(min_array_length) +
                                " values, found " + std::to_string(i)));
      }
      if (auto s = read_member(i); !s) return s;
    }
    // After the last member one more step is needed: it goes past the array's end, or finds a
    // surplus value that refuses the record.
    auto more = in.next_element();
    if (!more) return fail(std::move(more.error()));
    if (*more) {
      return fail(in.error_at(std::string(record) + " as an array takes at most " + std::to_string(members.size()) +
                              " values"));
    }
    return {};
  }
  return type_error(in, *kind, std::string(record) + " as an object or an array");
}

Result<std::string> read_wire_text(JsonReader& in) {
  if (auto s = expect_kind(in, Kind::string, "a string"); !s) return fail(std::move(s.error()));
  return in.read_string();
}

Result<std::optional<std::string>> read_wire_optional_text(JsonReader& in) {
  auto kind = in.peek();
  if (!kind) return fail(std::move(kind.error()));
  if (*kind == Kind::null) {
    if (auto s = in.read_null(); !s) return fail(std::move(s.error()));
    return std::optional<std::string>{};
  }
  if (*kind != Kind::string) return fail(type_error(in, *kind, "a string or null").error());
  auto text = in.read_string();
  if (!text) return fail(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

namespace {

Result<JsonReader::Number> read_integer(JsonReader& in, std::string_view expected) {
  if (auto s = expect_kind(in, Kind::number, expected); !s) return fail(std::move(s.error()));
  auto n = in.read_number();
  if (!n) return n;
  // A number written as a real is refused even when its value is whole, so 29.0 does not pass for
  // 29.
  if (n->type == JsonReader::Number::Type::real) {
    return fail(
        in.error_at("invalid type: floating point `" + std::string(n->text) + "`, expected " + std::string(expected)));
  }
  return n;
}

}  // namespace

Result<std::int32_t> read_wire_i32(JsonReader& in) {
  auto n = read_integer(in, "i32");
  if (!n) return fail(std::move(n.error()));
  // The type is tested before int64 is looked at, and the range before the cast, so nothing is cut
  // off: 2147483647 passes and 2147483648 is refused.
  if (n->type != JsonReader::Number::Type::int64 || n->int64 < std::numeric_limits<std::int32_t>::min() ||
      n->int64 > std::numeric_limits<std::int32_t>::max()) {
    return fail(in.error_at("invalid value: integer `" + std::string(n->text) + "`, expected i32"));
  }
  return static_cast<std::int32_t>(n->int64);
}

Result<std::int64_t> read_wire_i64(JsonReader& in) {
  auto n = read_integer(in, "i64");
  if (!n) return fail(std::move(n.error()));
  // A value the reader holds as uint64 is refused rather than reinterpreted as a negative number.
  if (n->type != JsonReader::Number::Type::int64) {
    return fail(in.error_at("invalid value: integer `" + std::string(n->text) + "`, expected i64"));
  }
  return n->int64;
}

Result<std::uint64_t> read_wire_u64(JsonReader& in) {
  auto n = read_integer(in, "u64");
  if (!n) return fail(std::move(n.error()));
  // Both integer types are accepted. A negative int64 is refused below before the cast, which
  // would otherwise turn -1 into 18446744073709551615.
  if (n->type == JsonReader::Number::Type::uint64) return n->uint64;
  if (n->int64 < 0) return fail(in.error_at("invalid value: integer `" + std::string(n->text) + "`, expected u64"));
  return static_cast<std::uint64_t>(n->int64);
}

Result<std::vector<std::string>> read_wire_text_list(JsonReader& in) {
  std::vector<std::string> out;
  auto s = read_list(in, "a list of strings", [&]() -> Status {
    auto text = read_wire_text(in);
    if (!text) return fail(std::move(text.error()));
    out.push_back(std::move(*text));
    return {};
  });
  if (!s) return fail(std::move(s.error()));
  return out;
}

Result<std::vector<std::int32_t>> read_wire_i32_list(JsonReader& in) {
  std::vector<std::int32_t> out;
  auto s = read_list(in, "a list of whole numbers", [&]() -> Status {
    auto n = read_wire_i32(in);
    if (!n) return fail(std::move(n.error()));
    out.push_back(*n);
    return {};
  });
  if (!s) return fail(std::move(s.error()));
  return out;
}

// ---- the records ----

namespace {

// A bundle's members, the texts by `text()`, each entry by
// `read_entry_here(entry)`, the snapshot (when present and not null) by
// `snapshot()`.
// `seen`, when given, gathers a bit per member read (bit i: member i).
template <class Bundle, class Text, class Entry, class Snapshot>
Status read_bundle_into(JsonReader& in, Bundle& b, const Text& text, const Entry& read_entry_here,
                        const Snapshot& snapshot, unsigned* seen = nullptr) {
  // The array form may end after `entries`: a bundle without a snapshot.
  return read_wire_record(in, "SyncBundle", kBundleMembers, 5, [&](std::size_t i) -> Status {
    // The bit is set before the member is read, but a failing member ends the whole read. When
    // snapshot() runs, the bits of the other members therefore stand for members read completely.
    if (seen) *seen |= 1u << i;
    switch (i) {
      case 0: return assign(text(), b.format);
      case 1: return assign(read_wire_i32(in), b.schema_version);
      case 2: return assign(text(), b.device_id);
      case 3: return assign(text(), b.exported_at);
      case 4:
        // The entry is created in the list first and filled in place. On an error a half-filled
        // one is left behind, which does no harm as long as callers drop the bundle, as the ones
        // here do.
        return read_list(in, "a list of entries",
                         [&]() -> Status { return read_entry_here(b.entries.emplace_back()); });
      default: {
        auto kind = in.peek();
        if (!kind) return fail(std::move(kind.error()));
        // A null snapshot counts as none: snapshot() is not called, so the bundle looks the same
        // as one without the member.
        if (*kind == Kind::null) return in.read_null();
        return snapshot();
      }
    }
  });
}

}  // namespace

namespace {

Result<SyncBundle> read_sync_bundle_keeping(JsonReader& in, KeepRows how) {
  SyncBundle b;
  auto s = read_bundle_into(
      in, b, [&] { return read_wire_text(in); }, [&](OplogEntry& e) { return read_entry(in, e); },
      [&]() -> Status {
        // Filled on the side and moved in after the read succeeded, so the bundle has a snapshot
        // only when all of it was read.
        Stammdaten d;
        if (auto r = read_stammdaten(in, &d, how); !r) return r;
        b.stammdaten = std::move(d);
        return {};
      });
  if (!s) return fail(std::move(s.error()));
  return b;
}

}  // namespace

Result<SyncBundle> read_sync_bundle(JsonReader& in) { return read_sync_bundle_keeping(in, KeepRows::trees); }

Result<SyncBundle> read_sync_bundle_row_texts(JsonReader& in) { return read_sync_bundle_keeping(in, KeepRows::texts); }

Result<SyncBundle> read_sync_bundle_streaming(JsonReader& in, const std::function<Status(SyncBundle&)>& at_snapshot,
                                              bool& handed_on) {
  // Bits 0 to 4, that is 31: format, schemaVersion, deviceId, exportedAt and entries.
  constexpr unsigned kHeadAndEntries = (1u << 5) - 1;
  SyncBundle b;
  unsigned seen = 0;
  handed_on = false;
  auto s = read_bundle_into(
      in, b, [&] { return read_wire_text(in); }, [&](OplogEntry& e) { return read_entry(in, e); },
      [&]() -> Status {
        // The callback may only see a bundle whose head and entries are complete. If the snapshot
        // stands before entries, seen is 15 + 32 = 47, and 47 & 31 = 15, so the rows are kept as
        // texts and handed_on stays false; with the snapshot last, seen is 63 and the test passes.
        if ((seen & kHeadAndEntries) != kHeadAndEntries) {
          Stammdaten d;
          if (auto r = read_stammdaten(in, &d, KeepRows::texts); !r) return r;
          b.stammdaten = std::move(d);
          return {};
        }
        bool read = false;
        Stammdaten d;
        // The function refers to the reader and to locals of this call, so it may be used only
        // while at_snapshot runs. A second call would start reading after the snapshot's end,
        // hence the throw.
        d.read_rows = [&](RowStream& stream) -> Status {
          if (read) throw std::logic_error("a streamed snapshot is read once");
          read = true;
          return read_stammdaten(in, nullptr, KeepRows::texts, &stream);
        };
        b.stammdaten = std::move(d);
        // Set before the call so that the caller also learns of the hand-over when the callback
        // fails. An error further on in the document is likewise returned after the callback has
        // run, so its effects must be ones the caller can roll back.
        handed_on = true;
        auto r = at_snapshot(b);
        // Removed because its captures end with this call, while the bundle is returned. The
        // callback must leave b.stammdaten engaged, since it is dereferenced here.
        b.stammdaten->read_rows = nullptr;
        // If the rows were left unread, the reader would still stand before the snapshot's value
        // and take it for the next key. After an error this does not matter, because the read ends
        // anyway.
        if (r && !read) throw std::logic_error("a streamed snapshot was not read");
        return r;
      },
      &seen);
  if (!s) return fail(std::move(s.error()));
  return b;
}

Result<SyncBundle> read_sync_bundle_entries(JsonReader& in, bool& has_stammdaten) {
  SyncBundle b;
  has_stammdaten = false;
  auto s = read_bundle_into(
      in, b, [&] { return read_wire_text(in); }, [&](OplogEntry& e) { return read_entry(in, e); },
      [&]() -> Status {
        if (auto r = read_stammdaten(in, nullptr); !r) return r;
        // Set only once the whole snapshot has passed its check; an absent or null one leaves it
        // false.
        has_stammdaten = true;
        return {};
      });
  if (!s) return fail(std::move(s.error()));
  return b;
}

Result<SyncBundleView> read_sync_bundle_view(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark before the document");
  JsonReader in(bytes);
  SyncBundleView b;
  // Shared by the head and the entries, so texts decoded for either are owned by the view that is
  // returned.
  const auto text = [&] { return read_wire_text_view(in, b.decoded); };
  auto s = read_bundle_into(
      in, b, text,
      [&](OplogEntryView& e) { return read_entry_into(in, e, text, [&] { return read_wire_optional_written(in); }); },
      [&]() -> Status {
        if (auto r = read_stammdaten(in, nullptr); !r) return r;
        b.has_stammdaten = true;
        return {};
      });
  if (!s) return fail(std::move(s.error()));
  if (auto end = in.finish(); !end) return fail(std::move(end.error()));
  return b;
}

// A null payload gives nullopt, which keeps it apart from an empty text. The result may point into
// scratch, so scratch must outlive it and should not be reused while the view is needed.
std::optional<std::string_view> OplogEntryView::payload_text(std::string& scratch) const {
  if (!payload) return std::nullopt;
  return JsonReader::string_text(*payload, scratch);
}

SyncBundleView view_of(const SyncBundle& bundle) {
  SyncBundleView v;
  v.format = bundle.format;
  v.schema_version = bundle.schema_version;
  v.device_id = bundle.device_id;
  v.exported_at = bundle.exported_at;
  v.has_stammdaten = bundle.stammdaten.has_value();
  // Points into the given bundle like the texts do, so a temporary bundle must not be passed.
  v.stammdaten = bundle.stammdaten ? &*bundle.stammdaten : nullptr;
  v.entries.reserve(bundle.entries.size());
  for (const auto& e : bundle.entries) {
    // A payload is itself JSON and has quotes and backslashes of its own. The false flag says it
    // is already decoded; with true, payload_text would decode it a second time and change it.
    std::optional<JsonReader::WrittenString> payload;
    // Held decoded: its text is what a document without escapes would hold.
    if (e.payload) payload = JsonReader::WrittenString{*e.payload, false};
    v.entries.push_back(
        OplogEntryView{e.op_id, e.entity_type, e.entity_id, e.op, payload, e.device_id, e.hlc, e.created_at});
  }
  return v;
}

Result<MergeReport> read_merge_report(JsonReader& in) {
  MergeReport r;
  // Must stay in the order of kReportMembers, whose index picks the counter; a swap would exchange
  // two numbers without any error.
  std::uint64_t* counts[] = {&r.imported_ops, &r.known_ops,          &r.applied_upserts,    &r.applied_deletes,
                             &r.remapped_ids, &r.stammdaten_upserts, &r.stammdaten_deletes, &r.baseline_rows};
  auto s = read_wire_record(in, "MergeReport", kReportMembers, kReportMembers.size(), [&](std::size_t i) -> Status {
    if (i < 8) return assign(read_wire_u64(in), *counts[i]);
    return assign(read_wire_text_list(in), r.warnings);
  });
  if (!s) return fail(std::move(s.error()));
  return r;
}

Result<SyncBundle> read_sync_bundle(std::string_view bytes) {
  // The parameter type of read_wire_document picks the JsonReader overload here, so this does not
  // call itself.
  return read_wire_document<SyncBundle>(bytes, &read_sync_bundle);
}

Result<MergeReport> read_merge_report(std::string_view bytes) {
  return read_wire_document<MergeReport>(bytes, &read_merge_report);
}

// ---- writing ----

constexpr std::array<std::string_view, 7> kStammdatenKeys{"betrieb",      "schlag",     "flaeche",  "schlagJahr",
                                                          "duengebedarf", "bodenprobe", "massnahme"};

// Leaves the bundle object and the entries array open; finish() must be called to get a complete
// document.
SyncBundleWriter::SyncBundleWriter(JsonWriter& w, const SyncBundle& b) : out_(w) {
  w.begin_object();
  w.key("format");
  w.string(b.format);
  w.key("schemaVersion");
  w.integer(b.schema_version);
  w.key("deviceId");
  w.string(b.device_id);
  w.key("exportedAt");
  w.string(b.exported_at);
  w.key("entries");
  w.begin_array();
}

void SyncBundleWriter::entry(const OplogEntry& e) { write_entry(out_, e); }

void SyncBundleWriter::begin_stammdaten() {
  // Entries have to be closed before the next key can be written. Clearing the flag keeps finish()
  // from closing the array a second time.
  out_.end_array();
  entries_open_ = false;
  out_.key("stammdaten");
  out_.begin_object();
}

void SyncBundleWriter::begin_rows(std::size_t list) {
  // The index is not checked and must be below 7.
  out_.key(kStammdatenKeys[list]);
  out_.begin_array();
}

void SyncBundleWriter::finish() {
  // True only for a bundle without a snapshot, where begin_stammdaten has not closed the array.
  if (entries_open_) out_.end_array();
  entries_open_ = false;
  out_.end_object();
}

void write_sync_bundle(JsonWriter& w, const SyncBundle& b) {
  write_sync_bundle(w, b, [] {});
}

// Writes the trees of a list and then its texts, the order in which row_texts are defined to
// follow. Rows that would come through read_rows are not fetched.
void write_sync_bundle(JsonWriter& w, const SyncBundle& b, const std::function<void()>& after_part) {
  SyncBundleWriter out(w, b);
  for (const auto& e : b.entries) {
    out.entry(e);
    after_part();
  }
  if (b.stammdaten) {
    const Stammdaten& d = *b.stammdaten;
    const std::vector<SortedJson>* lists[] = {&d.betrieb,      &d.schlag,     &d.flaeche,  &d.schlag_jahr,
                                              &d.duengebedarf, &d.bodenprobe, &d.massnahme};
    out.begin_stammdaten();
    for (std::size_t i = 0; i < 7; ++i) {
      out.begin_rows(i);
      for (const auto& row : *lists[i]) {
        out.row(row);
        after_part();
      }
      for (const auto& text : d.row_texts[i]) {
        out.row_text(text);
        after_part();
      }
      out.end_rows();
    }
    out.end_stammdaten();
  }
  out.finish();
}

std::string write_sync_bundle(const SyncBundle& bundle, JsonLayout layout) {
  JsonWriter w(layout == JsonLayout::pretty ? 2 : 0);
  // The entries dominate the size; a good first guess saves the copies of
  // a buffer that doubles its way up to tens of megabytes.
  std::size_t estimate = 4096;
  // A payload grows when its quotes are escaped, hence the extra quarter: 400 bytes count as 320 +
  // 500 = 820. Snapshot rows are not counted, and a wrong guess costs only copying, not
  // correctness.
  for (const auto& e : bundle.entries) estimate += 320 + (e.payload ? e.payload->size() * 5 / 4 : 0);
  w.reserve(estimate);
  write_sync_bundle(w, bundle);
  return w.take();
}

// refusal_groups is left out, as it serves only while a merge runs; the warnings made from it are
// written.
void write_record(JsonStream& w, const MergeReport& r) {
  w.begin_object()
      .field("importedOps", r.imported_ops)
      .field("knownOps", r.known_ops)
      .field("appliedUpserts", r.applied_upserts)
      .field("appliedDeletes", r.applied_deletes)
      .field("remappedIds", r.remapped_ids)
      .field("stammdatenUpserts", r.stammdaten_upserts)
      .field("stammdatenDeletes", r.stammdaten_deletes)
      .field("baselineRows", r.baseline_rows)
      .key("warnings")
      .begin_array();
  for (const auto& warning : r.warnings) w.value(warning);
  w.end_array().end_object();
}

std::string write_merge_report(const MergeReport& report) { return record_text(report); }

std::string_view PackedTexts::keep(std::string_view text) {
  if (text.empty()) return {};
  // Every entry of a bundle names the same device, and most the same type,
  // operation and second: a short text kept lately is kept once.
  const bool short_text = text.size() <= kShortBytes;
  if (short_text) {
    // Unused places hold empty views, which cannot match because an empty text has returned
    // already.
    for (const std::string_view recent : recent_) {
      if (recent == text) return recent;
    }
  }
  const std::string_view kept = copy(text);
  if (short_text) {
    // The places are filled in turn and a hit does not renew its place. A text pushed out stays in
    // its block, so views of it remain valid, and it is simply stored again when it next comes.
    recent_[next_recent_] = kept;
    next_recent_ = (next_recent_ + 1) % recent_.size();
  }
  return kept;
}

std::string_view PackedTexts::copy(std::string_view text) {
  // A long text gets a block of its own; the block being filled stays.
  if (text.size() > kBlockBytes / 4) {
    // Texts above 65536 bytes go here. Since shared blocks therefore take only texts up to that
    // size, at most 65535 bytes stay unused at the end of one when the next is started.
    auto& block = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(block.get(), text.data(), text.size());
    return {block.get(), text.size()};
  }
  // used_ starts at kBlockBytes, so the first text that is not empty always opens a block and
  // filling_ is never used while null. used_ cannot exceed kBlockBytes, so the subtraction does
  // not wrap.
  if (text.size() > kBlockBytes - used_) {
    // The pointer stays good when blocks_ grows, because the vector moves only the owning pointers
    // and not the blocks.
    filling_ = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(kBlockBytes)).get();
    used_ = 0;
  }
  char* at = filling_ + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return {at, text.size()};
}

// The result points into texts, which must outlive it. What was kept before an error stays in the
// store until the store itself goes.
Result<SyncBundleView> read_sync_bundle_packed(JsonReader& in, PackedTexts& texts) {
  SyncBundleView b;
  const auto text = [&]() -> Result<std::string_view> {
    auto read = read_wire_text(in);
    if (!read) return fail(std::move(read.error()));
    // The string just read ends with this call, so the view returned must be the store's copy.
    return texts.keep(*read);
  };
  const auto payload = [&]() -> Result<std::optional<JsonReader::WrittenString>> {
    auto read = read_wire_optional_text(in);
    if (!read) return fail(std::move(read.error()));
    if (!*read) return std::optional<JsonReader::WrittenString>{};
    // Kept decoded: a text without escapes, as the merge reads it.
    return std::optional<JsonReader::WrittenString>(JsonReader::WrittenString{texts.keep(**read), false});
  };
  auto s = read_bundle_into(
      in, b, text, [&](OplogEntryView& e) { return read_entry_into(in, e, text, payload); },
      [&]() -> Status {
        if (auto r = read_stammdaten(in, nullptr); !r) return r;
        b.has_stammdaten = true;
        return {};
      });
  if (!s) return fail(std::move(s.error()));
  return b;
}

}  // namespace tessavon::sync
