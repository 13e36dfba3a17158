// The decoder engine: value types, input records in object and array form,
// and the argument texts of the dispatcher.
#include <gtest/gtest.h>

#include <future>

#include "core/decode.h"
#include "shell/dispatcher.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

// A record with a single field, nested in Sample::teile to show that list elements may themselves
// come as objects or as arrays.
struct Inner {
  std::string label;
  // The schema is built on the first call and lives until the program ends, so the reference
  // handed out stays valid.
  static const RecordSchema<Inner>& schema() {
    static const auto s = RecordSchema<Inner>("Inner").required("label", &Inner::label);
    return s;
  }
};

// Mixes the ways a field can be declared: required, optional, defaulted, and optional with a tail
// that an array may leave off. The expected texts below depend on its seven fields and their
// order, so a new or moved field changes them.
struct Sample {
  std::string name;
  double groesse = 0;
  std::optional<std::string> notiz;
  bool aktiv = false;
  std::optional<std::int32_t> jahr;
  std::vector<Inner> teile;
  std::optional<double> tail;

  static const RecordSchema<Sample>& schema() {
    // The order of these calls gives each field its position in array form. The keys are
    // independent of the member names: "groesseHa" fills groesse.
    static const auto s = RecordSchema<Sample>("Sample")
                              .required("name", &Sample::name)
                              .required("groesseHa", &Sample::groesse)
                              .optional("notiz", &Sample::notiz)
                              .defaulted("aktiv", &Sample::aktiv, false)
                              .optional("jahr", &Sample::jahr)
                              .defaulted("teile", &Sample::teile, std::vector<Inner>{})
                              .optional("tail", &Sample::tail, ArrayTail::may_be_absent);
    return s;
  }
};

// Folds success into "ok", so that one table can hold accepted and refused inputs; the error is
// read only where there is one.
std::string decode_error(const char* json) {
  auto r = Sample::schema().decode(SortedJson::parse(json));
  return r ? std::string("ok") : r.error();
}

TEST(RecordDecoder, ObjectFormReportsTheFirstFailureInKeyOrderBeforeMissingFields) {
  struct Case {
    const char* json;
    const char* expected;
  };
  // A default stands in for an absent key only, so null for "aktiv" is refused, while an optional
  // field takes null. A number with a fraction part is no i32 even when whole (2024.0), and
  // 3000000000 has the right type but exceeds 2147483647, hence "invalid value" instead of
  // "invalid type". Errors inside "teile" name the nested record, and unknown keys are ignored.
  const Case cases[] = {
      {R"({"name":"A","groesseHa":1})", "ok"},
      {R"({"groesseHa":1})", "missing field `name`"},
      {R"({})", "missing field `name`"},
      // Wrong types win over the missing field, and keys are visited in byte order:
      // "aktiv" < "groesseHa" < "name".
      {R"({"name":5,"aktiv":"ja"})", "invalid type: string \"ja\", expected a boolean"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":null,"groesseHa":1})", "invalid type: null, expected a string"},
      {R"({"name":"A","groesseHa":"1,5"})", "invalid type: string \"1,5\", expected f64"},
      {R"({"name":"A","groesseHa":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"name":"A","groesseHa":1,"aktiv":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"A","groesseHa":1,"jahr":2024.0})", "invalid type: floating point `2024.0`, expected i32"},
      {R"({"name":"A","groesseHa":1,"jahr":3000000000})", "invalid value: integer `3000000000`, expected i32"},
      {R"({"name":"A","groesseHa":1,"teile":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"A","groesseHa":1,"teile":[[]]})", "invalid length 0, expected struct Inner with 1 elements"},
      {R"({"name":"A","groesseHa":1,"teile":[7]})", "invalid type: integer `7`, expected struct Inner"},
      {R"({"name":"A","groesseHa":1,"name_snake":1,"extra":{"x":[1]}})", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.json), c.expected) << c.json;
}

TEST(RecordDecoder, ObjectFormFillsOptionalAndDefaultedFields) {
  auto r = Sample::schema().decode(
      SortedJson::parse(R"({"name":"A","groesseHa":2,"notiz":null,"jahr":2024,"teile":[{"label":"x"},["y"]]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "A");
  // The JSON holds the integer 2; a double field accepts integers.
  EXPECT_EQ(r->groesse, 2.0);
  EXPECT_FALSE(r->notiz);
  EXPECT_FALSE(r->aktiv);
  EXPECT_EQ(r->jahr, 2024);
  ASSERT_EQ(r->teile.size(), 2u);
  // This element came as the array ["y"], the one before it as an object.
  EXPECT_EQ(r->teile[1].label, "y");
}

TEST(RecordDecoder, ArrayFormFillsByPositionAndChecksItsLength) {
  struct Case {
    const char* json;
    const char* expected;
  };
  // Elements are read in order and the first problem ends decoding: ["A","1"] is also too short,
  // but the wrong type at position 1 is met before the missing position 2. Five elements suffice
  // because position 5 has a default and position 6 may be absent; four do not, since "jahr" at
  // position 4 is a plain optional.
  const Case cases[] = {
      {R"(["A",1,null,true,2024,[],0.5])", "ok"},
      // Trailing defaulted / may-be-absent fields can be missing...
      {R"(["A",1,null,true,null])", "ok"},
      // ...an optional field that is not may-be-absent cannot.
      {R"(["A",1,null,true])", "invalid length 4, expected struct Sample with 7 elements"},
      {R"(["A",1])", "invalid length 2, expected struct Sample with 7 elements"},
      {R"([])", "invalid length 0, expected struct Sample with 7 elements"},
      {R"(["A",1,null,true,null,[],null,"zu viel"])", "invalid length 8, expected fewer elements in array"},
      {R"(["A","1"])", "invalid type: string \"1\", expected f64"},
      {R"("A")", "invalid type: string \"A\", expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"(12.5)", "invalid type: floating point `12.5`, expected struct Sample"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.json), c.expected) << c.json;
}

// A table of test commands covering every argument type.
CommandTable make_table() {
  using tessavon::Context;
  using tessavon::Kind;
  CommandTable t;
  // The listed keys pair with the handler's parameters after the Context by position, and each
  // parameter's type decides how its value is decoded.
  t.add("cmd_text_arg", Kind::sync, {"schlagId"}, [](Context&, std::string id) -> Result<Json> { return Json(id); });
  t.add("cmd_two_args", Kind::sync, {"jahr", "geschlossen"}, [](Context&, std::int32_t jahr, bool g) -> Result<Json> {
    return Json{{"jahr", jahr}, {"g", g}};
  });
  // The handler cannot tell an absent year from a null one: both arrive as an empty optional and
  // are answered with null.
  t.add("cmd_optional", Kind::sync, {"schlagId", "jahr"},
        [](Context&, std::string, std::optional<std::int32_t> jahr) -> Result<Json> {
          return jahr ? Json(*jahr) : Json(nullptr);
        });
  // The only entry of Kind::task. call() waits on a future, so it serves this kind and the sync
  // ones alike.
  t.add("cmd_list_arg", Kind::task, {"flaecheIds"},
        [](Context&, std::vector<std::string> ids) -> Result<Json> { return Json(ids.size()); });
  t.add("cmd_record_arg", Kind::sync, {"input"}, [](Context&, Sample s) -> Result<Json> { return Json(s.name); });
  return t;
}

// Sends calls through a real dispatcher over the table above, so the texts checked are the full
// ones a caller receives, with key and command around the decoder's reason.
class ArgumentTexts : public ::testing::Test {
 protected:
  ArgumentTexts() : dispatcher(Context{backend.app, *backend.backend.db, *backend.backend.lan}, backend.pool, table) {}

  Answer call(const std::string& name, const char* args, bool bytes = false) {
    std::promise<Answer> p;
    CommandCall c;
    c.name = name;
    c.args = SortedJson::parse(args);
    c.bytes_payload = bytes;
    // The callback refers to the local promise, so call() must not return before the answer is
    // set; the get() below waits for that. Answering twice would throw from set_value, and never
    // answering would hang the test.
    c.respond = [&](Answer a) { p.set_value(std::move(a)); };
    dispatcher.invoke(std::move(c));
    return p.get_future().get();
  }

  // Members are built in this order and destroyed in reverse: the dispatcher is constructed from
  // the backend and the table, so it has to be declared after both.
  testing::Backend backend;
  CommandTable table = make_table();
  shell::Dispatcher dispatcher;
};

TEST_F(ArgumentTexts, EachFailureNamesKeyCommandAndReason) {
  struct Case {
    const char* command;
    const char* args;
    const char* expected;  // "=…" for a result
  };
  // A missing key and a null value give different texts for a plain string. The i32 range is
  // tested at its lower edge: -2147483648 passes, -2147483649 is refused. Extra keys are ignored,
  // and the answer keeps "jahr" before "g", the order in which the handler wrote them.
  const Case cases[] = {
      {"cmd_text_arg", R"({"schlagId":"s1"})", "=\"s1\""},
      {"cmd_text_arg", R"({})",
       "invalid args `schlagId` for command `cmd_text_arg`: command cmd_text_arg missing required key schlagId"},
      {"cmd_text_arg", R"({"schlagId":null})",
       "invalid args `schlagId` for command `cmd_text_arg`: invalid type: null, expected a string"},
      {"cmd_text_arg", R"({"SchlagId":"s1"})",
       "invalid args `schlagId` for command `cmd_text_arg`: command cmd_text_arg missing required key schlagId"},
      // The first argument in the command's order decides; later ones are not looked at.
      {"cmd_two_args", R"({"jahr":"2024"})",
       "invalid args `jahr` for command `cmd_two_args`: invalid type: string \"2024\", expected i32"},
      {"cmd_two_args", R"({"jahr":2024})",
       "invalid args `geschlossen` for command `cmd_two_args`: command cmd_two_args missing required key geschlossen"},
      {"cmd_two_args", R"({"jahr":2024.0,"geschlossen":true})",
       "invalid args `jahr` for command `cmd_two_args`: invalid type: floating point `2024.0`, expected i32"},
      {"cmd_two_args", R"({"jahr":-2147483649,"geschlossen":true})",
       "invalid args `jahr` for command `cmd_two_args`: invalid value: integer `-2147483649`, expected i32"},
      {"cmd_two_args", R"({"jahr":2024,"geschlossen":1})",
       "invalid args `geschlossen` for command `cmd_two_args`: invalid type: integer `1`, expected a boolean"},
      {"cmd_two_args", R"({"jahr":-2147483648,"geschlossen":false,"extra":1})", "={\"jahr\":-2147483648,\"g\":false}"},
      {"cmd_optional", R"({"schlagId":"s"})", "=null"},
      {"cmd_optional", R"({"schlagId":"s","jahr":null})", "=null"},
      {"cmd_optional", R"({"schlagId":"s","jahr":2025})", "=2025"},
      {"cmd_list_arg", R"({"flaecheIds":[]})", "=0"},
      {"cmd_list_arg", R"({"flaecheIds":["a",2]})",
       "invalid args `flaecheIds` for command `cmd_list_arg`: invalid type: integer `2`, expected a string"},
      {"cmd_list_arg", R"({"flaecheIds":"a"})",
       "invalid args `flaecheIds` for command `cmd_list_arg`: invalid type: string \"a\", expected a sequence"},
      {"cmd_record_arg", R"({"input":["A",1,null,true]})",
       "invalid args `input` for command `cmd_record_arg`: invalid length 4, expected struct Sample with 7 elements"},
      {"cmd_record_arg", R"({"input":{"name":"A","groesseHa":1}})", "=\"A\""},
      {"cmd_record_arg", R"({"input":[]})",
       "invalid args `input` for command `cmd_record_arg`: invalid length 0, expected struct Sample with 7 elements"},
  };
  for (const auto& c : cases) {
    auto a = call(c.command, c.args);
    // The "=" marks a result, so an error text can never pass for an expected answer.
    const std::string got = a ? "=" + *a : a.error();
    EXPECT_EQ(got, c.expected) << c.command << " " << c.args;
  }
}

TEST_F(ArgumentTexts, BytesPayloadIsRefusedForEveryKey) {
  // The same "{}" without the bytes flag gives the "missing required key" text, so the payload
  // kind takes precedence over the lookup of the key.
  auto a = call("cmd_text_arg", "{}", true);
  ASSERT_FALSE(a);
  EXPECT_EQ(
      a.error(),
      "invalid args `schlagId` for command `cmd_text_arg`: command cmd_text_arg expected a value for key schlagId "
      "but the IPC call used a bytes payload");
}

TEST(ValueCodecs, DescribeWhatWasMet) {
  EXPECT_EQ(describe(SortedJson::parse("5.0")), "floating point `5.0`");
  EXPECT_EQ(describe(SortedJson::parse("1e16")), "floating point `1e16`");
  EXPECT_EQ(describe(SortedJson::parse("-3")), "integer `-3`");
  // Parsing turns the escapes into a real quote and a real line feed; the description escapes them
  // again, which keeps the message on one line.
  EXPECT_EQ(describe(SortedJson::parse(R"("a\"b\n")")), R"(string "a\"b\n")");
  EXPECT_EQ(describe(SortedJson::parse("[1]")), "sequence");
  EXPECT_EQ(describe(SortedJson::parse("{}")), "map");
  EXPECT_EQ(describe(SortedJson::parse("false")), "boolean `false`");
  EXPECT_TRUE(Codec<double>::decode(SortedJson::parse("3")));
  // A negative number is refused rather than wrapped round to 4294967295.
  EXPECT_FALSE(Codec<std::uint32_t>::decode(SortedJson::parse("-1")));
}

}  // namespace
}  // namespace tessavon
