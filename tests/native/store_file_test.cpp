// The text of store.json: exact written bytes and the strict reader's verdicts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store.hpp"

namespace keyvane {
namespace {

using namespace std::string_literals;

// Pins the text form of a store in both directions: the exact bytes the writer produces, and the
// store or the exact fault message the reader gives for a text. Writing tests go through
// formatted() and compare whole texts or search for one fragment. Reading tests walk tables in
// which an empty fault means the text must be accepted. Whole files go through parse_store_file,
// whose faults end in a line and column, while single values go through read_value_text, whose
// faults carry no position. The round-trip test ties the sides together by reading back what was
// written, both indented and compact.
const AppStore kExample{{{"g1", "New group", {{"k1", "New key", ""}}}}};

const std::string kExampleText =
    "{\n"
    "  \"groups\": [\n"
    "    {\n"
    "      \"id\": \"g1\",\n"
    "      \"name\": \"New group\",\n"
    "      \"keys\": [\n"
    "        {\n"
    "          \"id\": \"k1\",\n"
    "          \"name\": \"New key\",\n"
    "          \"authKey\": \"\"\n"
    "        }\n"
    "      ]\n"
    "    }\n"
    "  ]\n"
    "}";

// A store read as one value inside a larger text, as a call's argument is.
std::expected<AppStore, std::string> read_value_text(std::string_view text) {
  // Nothing here checks what follows the value, in contrast to parse_store_file, which refuses
  // trailing characters.
  JsonReader in(text);
  AppStore store;
  // On a fault the caller gets only the message; whatever had been filled into the store by then
  // is dropped.
  if (!read_store_value(in, store)) return std::unexpected(in.fault());
  return store;
}

// Gives the tests plain text to compare. A failed write is recorded as a test failure and yields
// an empty string, so the caller's own comparisons still run.
std::string formatted(const AppStore& store) {
  auto text = format_store_file(store);
  // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
  // function that returns a string. The streamed error() is evaluated only when the check fails,
  // which matters because it may not be called on a result that holds a value.
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

TEST(StoreFormat, EmptyStoreIsEighteenBytes) {
  const std::string text = formatted(AppStore{});
  EXPECT_EQ(text, "{\n  \"groups\": []\n}");
  // Line by line: 2 bytes for the brace and line feed, 15 for the indented groups line with its
  // line feed, 1 for the closing brace. A line feed added at the end would make it 19.
  EXPECT_EQ(text.size(), 18u);
}

TEST(StoreFormat, ExampleIsWrittenExactly) {
  const std::string text = formatted(kExample);
  EXPECT_EQ(text, kExampleText);
  // The size is stated apart from the expected text, so changing the writer and kExampleText
  // together still fails here until the new length is confirmed.
  EXPECT_EQ(text.size(), 197u);
}

// An empty list must stay on one line as a bare pair of brackets. The searched fragment ends in a
// line feed with no comma before it because keys is the last member of a group.
TEST(StoreFormat, EmptyKeyListIsWrittenAsBrackets) {
  const std::string text = formatted(AppStore{{{"g", "n", {}}}});
  EXPECT_NE(text.find("\"keys\": []\n"), std::string::npos) << text;
}

TEST(StoreFormat, TextEscapes) {
  struct Case {
    std::string name;
    std::string written;  // the JSON string as it stands in the file
  };
  // The NUL row needs the s suffix: a plain literal would be taken as a C string ending at the
  // NUL, giving an empty name.
  const std::vector<Case> cases{
      {"a\tb\"c\\d/e\u00e9", R"("a\tb\"c\\d/eé")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {"\x01", R"("\u0001")"},
      {"\x1f", R"("\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"\0"s, R"("\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"\xe2\x82\xac \xf0\x9f\x94\x91", "\"\xe2\x82\xac \xf0\x9f\x94\x91\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string text = formatted(AppStore{{{"g", c.name, {}}}});
    // The fragment runs from the member name to the comma and line feed before keys, so the whole
    // written string has to match, with nothing extra at either end.
    EXPECT_NE(text.find("\"name\": " + c.written + ",\n"), std::string::npos) << text;
  }
}

// The byte 0xff cannot occur in UTF-8. The writer has to return that as an error value; an
// exception leaving format_store_file would fail the test.
TEST(StoreFormat, TextThatIsNotUtf8IsAFailureNotAnException) {
  auto text = format_store_file(AppStore{{{"g", "\xff", {}}}});
  // ASSERT, since error() on the next line may be called only when there is no value.
  ASSERT_FALSE(text.has_value());
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

TEST(StoreFormat, WrittenTextReadsBackEqual) {
  // The stores cover no groups at all, empty strings in each field, a group without keys beside
  // one with two, and characters that need escaping in ids, names and the key text.
  const std::vector<AppStore> stores{
      AppStore{},
      kExample,
      AppStore{
          {{"", "", {}}, {"g2", "two", {{"", "", ""}, {"k", "tab\tquote\"", "tskey-auth-x"}}}}},
      AppStore{{{"\x01\x1f\x7f", "\\/\u00e9\xf0\x9f\x94\x91", {{"\0"s, "\r\n", "\b\f"}}}}},
  };
  for (const auto& store : stores) {
    const std::string text = formatted(store);
    SCOPED_TRACE(text);
    // The indented text goes through the file reader; the compact text of the same store goes
    // through the value reader below.
    auto read = parse_store_file(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, store);

    // The string from dump() is a temporary that lives until the end of this full statement, so
    // the view passed to read_value_text stays valid during the call.
    auto from_value = read_value_text(store_to_json(store).dump());
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(*from_value, store);

    // The page is handed the compact text; it must be the very text the JSON tree gave.
    auto value_text = format_store_value(store);
    ASSERT_TRUE(value_text.has_value()) << value_text.error();
    EXPECT_EQ(*value_text, store_to_json(store).dump());
  }
}

// The order is that of the records, not the alphabet: sorted names would put authKey before id and
// keys before name. The compact text has no blanks.
TEST(StoreToJson, MembersInRecordOrder) {
  EXPECT_EQ(
      store_to_json(kExample).dump(),
      R"({"groups":[{"id":"g1","name":"New group","keys":[{"id":"k1","name":"New key","authKey":""}]}]})");
}

// One row of the reader's table. The label only names the row in a failure's trace.
struct ReadCase {
  std::string label;
  std::string text;
  std::string fault;  // empty: the text must read as `store`
  // Defaults to a store without groups, so a row that must read as that, or one that expects a
  // fault, can leave it out.
  AppStore store{};
};

// Stops inside an open key object, after its name and before any authKey, so a row appends the
// rest and the closing brackets. It is 60 characters long: a brace straight after it stands at
// column 61, and the 5 in an appended authKey member at column 72.
const std::string kKeyPrefix = R"({"groups":[{"id":"g","name":"n","keys":[{"id":"k","name":"m")";

// Builds the table on each call because several texts are too long or too repetitive to write out.
// The nesting limit counts the outer object and applies inside skipped members too.
std::vector<ReadCase> read_cases() {
  // The lists are never closed, yet the expected fault is the depth one: reading must stop at the
  // first bracket past the limit, not run on to the end of the text.
  std::string deep = R"({"x":)" + std::string(1'000'000, '[');
  // The groups member is already complete when the nesting starts, so this shows that a store read
  // in full is still refused for what follows it. The prefix takes 17 columns and each nested
  // object 5, so the 128th of them, level 129 with the outer object, opens at column 17 + 127 * 5
  // + 1 = 653.
  std::string deep_objects = R"({"groups":[],"x":)";
  for (int i = 0; i < 200'000; ++i) deep_objects += R"({"a":)";
  // The outer object is level 1, so 127 lists inside it reach exactly 128 levels.
  std::string deepest_allowed =
      R"({"x":)" + std::string(127, '[') + std::string(127, ']') + R"(,"groups":[]})";
  // One list more than above. The text before the lists takes 5 columns, so the 128th bracket,
  // which opens level 129, is at column 133, where the fault must point.
  std::string one_too_deep =
      R"({"x":)" + std::string(128, '[') + std::string(128, ']') + R"(,"groups":[]})";
  std::string example_number_key = kExampleText;
  // The offset 11 skips the quoted name, the colon and the blank, and the two characters replaced
  // are the empty string's quotes. This works on a copy, so kExampleText stays as the writing
  // tests need it.
  example_number_key.replace(example_number_key.find(R"("authKey": "")") + 11, 2, "5");

  // Positions count from 1. A scalar of the wrong type is reported at its last character, a list
  // or map at its opening bracket, a missing field at the object's closing brace, and a duplicate
  // at the closing quote of the second name. At the end of the text the column is that of the last
  // character on the line, but at least 1. For instance, null after the 10 characters that open
  // the groups member ends at column 14, while a map there is reported at column 11.
  return {
      // Whitespace and the single value.
      {"empty text", "", "EOF while parsing a value at line 1 column 1"},
      {"whitespace only", " \t\r\n  ", "EOF while parsing a value at line 2 column 2"},
      {"byte-order mark", "\xef\xbb\xbf{\"groups\":[]}", "expected value at line 1 column 1"},
      {"trailing line feed", "{\"groups\":[]}\n", ""},
      {"trailing blanks", "{\"groups\":[]} \t\r\n \r", ""},
      {"leading blanks", "\r\n\t {\"groups\":[]}", ""},
      {"trailing letter", R"({"groups":[]}x)", "trailing characters at line 1 column 14"},
      {"trailing value on a later line", "{\"groups\":[]}\n\n  {}",
       "trailing characters at line 3 column 3"},
      {"trailing NUL", "{\"groups\":[]}\0"s, "trailing characters at line 1 column 14"},
      {"trailing number", R"({"groups":[]} 12)", "trailing characters at line 1 column 15"},
      // Member matching.
      {"empty object", "{}", "missing field `groups` at line 1 column 2"},
      {"names are case-sensitive", R"({"Groups":[]})",
       "missing field `groups` at line 1 column 13"},
      {"group without keys", R"({"groups":[{"id":"g","name":"n"}]})",
       "missing field `keys` at line 1 column 32"},
      {"group without id reports id first", R"({"groups":[{"keys":[]}]})",
       "missing field `id` at line 1 column 22"},
      {"key without authKey", kKeyPrefix + "}]}]}", "missing field `authKey` at line 1 column 61"},
      {"duplicate groups", R"({"groups":[],"groups":[]})",
       "duplicate field `groups` at line 1 column 21"},
      {"duplicate group id", R"({"groups":[{"id":"g","id":"h","name":"n","keys":[]}]})",
       "duplicate field `id` at line 1 column 25"},
      {"duplicates in skipped values are no concern", R"({"x":{"a":1,"a":2},"groups":[]})", ""},
      {"unknown member at the top", R"({"version":2,"groups":[]})", ""},
      {"unknown members at every level",
       R"({"a":{"b":[1,{"c":null}],"groups":5},"groups":[{"x":[],"id":"g","name":"n",)"
       R"("keys":[{"id":"k","y":{"z":true,"keys":{}},"name":"m","authKey":"a","w":"\u0041"}]}],)"
       R"("z":-1.5e3,"t":false})",
       "", AppStore{{{"g", "n", {{"k", "m", "a"}}}}}},
      {"members in any order",
       R"({"groups":[{"keys":[{"authKey":"a","name":"m","id":"k"}],"name":"n","id":"g"}]})", "",
       AppStore{{{"g", "n", {{"k", "m", "a"}}}}}},
      {"escapes decode",
       R"({"groups":[{"id":"\"\\\/\b\f\n\r\t","name":"\u00e9\ud83d\udd11","keys":[]}]})", "",
       AppStore{{{"\"\\/\b\f\n\r\t", "\u00e9\xf0\x9f\x94\x91", {}}}}},
      {"hex digits in either case, past the surrogates",
       R"({"groups":[{"id":"\u00C9\uE000\uffff","name":"n","keys":[]}]})", "",
       AppStore{{{"\u00c9\ue000\uffff", "n", {}}}}},
      {"numbers of every form where they are skipped",
       R"({"x":[0,-0,12,-3.25,1e5,1E+5,1e-5,-2.5E-3],"groups":[]})", ""},
      // Kinds of value.
      {"null groups", R"({"groups":null})",
       "invalid type: null, expected a list at line 1 column 14"},
      {"string groups", R"({"groups":"all"})",
       "invalid type: string, expected a list at line 1 column 15"},
      {"boolean groups", R"({"groups":true})",
       "invalid type: boolean `true`, expected a list at line 1 column 14"},
      {"float groups", R"({"groups":-1.5e3})",
       "invalid type: floating point `-1.5e3`, expected a list at line 1 column 16"},
      {"negative integer groups", R"({"groups":-5})",
       "invalid type: integer `-5`, expected a list at line 1 column 12"},
      {"object groups", R"({"groups":{}})",
       "invalid type: map, expected a list at line 1 column 11"},
      {"number as group", R"({"groups":[5]})",
       "invalid type: integer `5`, expected a map at line 1 column 12"},
      {"list as group", R"({"groups":[[]]})",
       "invalid type: sequence, expected a map at line 1 column 12"},
      {"object as id", R"({"groups":[{"id":{}}]})",
       "invalid type: map, expected a string at line 1 column 18"},
      {"null keys", R"({"groups":[{"id":"g","name":"n","keys":null}]})",
       "invalid type: null, expected a list at line 1 column 43"},
      {"number authKey", kKeyPrefix + R"(,"authKey":5}]}]})",
       "invalid type: integer `5`, expected a string at line 1 column 72"},
      {"number authKey on its line", example_number_key,
       "invalid type: integer `5`, expected a string at line 10 column 22"},
      {"large unsigned name", R"({"groups":[{"id":"g","name":18446744073709551615}]})",
       "invalid type: integer `18446744073709551615`, expected a string at line 1 column 48"},
      {"list at the top", "[]", "invalid type: sequence, expected a map at line 1 column 1"},
      {"number at the top", "5", "invalid type: integer `5`, expected a map at line 1 column 1"},
      {"null at the top", " null ", "invalid type: null, expected a map at line 1 column 5"},
      // Strings.
      {"lone leading surrogate", R"({"groups":[{"id":"\ud800","name":"n","keys":[]}]})",
       "unpaired surrogate in hex escape at line 1 column 25"},
      {"lone trailing surrogate", R"({"groups":[{"id":"\udc00","name":"n","keys":[]}]})",
       "unpaired surrogate in hex escape at line 1 column 24"},
      {"leading surrogate before another escape",
       R"({"groups":[{"id":"\ud800\u0041","name":"n","keys":[]}]})",
       "unpaired surrogate in hex escape at line 1 column 30"},
      {"leading surrogate before a character",
       R"({"groups":[{"id":"\ud800x","name":"n","keys":[]}]})",
       "unpaired surrogate in hex escape at line 1 column 25"},
      {"leading surrogate before another kind of escape",
       R"({"groups":[{"id":"\ud800\n","name":"n","keys":[]}]})",
       "unpaired surrogate in hex escape at line 1 column 26"},
      {"leading surrogate before one past the trailing ones",
       R"({"groups":[{"id":"\ud800\ue000","name":"n","keys":[]}]})",
       "unpaired surrogate in hex escape at line 1 column 30"},
      {"leading surrogate before a short escape", R"({"x":"\ud800\u12","groups":[]})",
       "invalid escape at line 1 column 17"},
      {"letter past f in a hex escape", R"({"x":"\u00g1","groups":[]})",
       "invalid escape at line 1 column 11"},
      {"raw tab in a string", "{\"groups\":[{\"id\":\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 20"},
      {"raw line feed in a string", "{\"groups\":[{\"id\":\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 20"},
      {"raw NUL in a string", "{\"groups\":[{\"id\":\"a\0b\"}]}"s,
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 20"},
      {"unknown escape", R"({"x":"\q","groups":[]})", "invalid escape at line 1 column 8"},
      {"short hex escape", R"({"x":"\u12","groups":[]})", "invalid escape at line 1 column 11"},
      {"unterminated string", R"({"groups":"ab)", "EOF while parsing a string at line 1 column 13"},
      // Malformed JSON.
      {"value missing", R"({"groups":[}])", "expected value at line 1 column 12"},
      {"colon missing", R"({"groups" []})", "expected `:` at line 1 column 11"},
      {"comma missing in object", R"({"groups":[] "x":1})",
       "expected `,` or `}` at line 1 column 16"},
      {"comma missing in list", R"({"x":[1 2],"groups":[]})",
       "expected `,` or `]` at line 1 column 9"},
      {"key not a string", R"({5:1})", "key must be a string at line 1 column 2"},
      {"trailing comma in object", R"({"groups":[],})", "trailing comma at line 1 column 14"},
      {"trailing comma in list", R"({"x":[1,],"groups":[]})", "trailing comma at line 1 column 9"},
      {"trailing comma before blanks", R"({"x":[1, ],"groups":[]})",
       "trailing comma at line 1 column 10"},
      {"comma before a closing brace in a list", R"({"x":[1,}})",
       "expected value at line 1 column 9"},
      {"closing bracket for a member's value", R"({"x":]})", "expected value at line 1 column 6"},
      {"broken literal", R"({"x":tru})", "invalid literal at line 1 column 9"},
      {"stray character", R"({"x":@})", "expected value at line 1 column 6"},
      {"single quotes", R"({'groups':[]})", "key must be a string at line 1 column 2"},
      {"bad number", R"({"x":-})", "invalid number at line 1 column 7"},
      {"no digit after the point", R"({"x":1.,"groups":[]})", "invalid number at line 1 column 8"},
      {"no digit after the point before an exponent", R"({"x":1.e5,"groups":[]})",
       "invalid number at line 1 column 8"},
      {"no digit in the exponent", R"({"x":1e+,"groups":[]})", "invalid number at line 1 column 9"},
      {"leading zero", R"({"x":01})", "expected `,` or `}` at line 1 column 7"},
      {"huge number where it is read", R"({"groups":1e999})",
       "number out of range at line 1 column 15"},
      {"huge number with a capital E where it is read", R"({"groups":1E400})",
       "number out of range at line 1 column 15"},
      {"huge numbers where they are skipped", R"({"x":[1e999,-1E+400],"groups":[]})", ""},
      {"comment", "{\"groups\":[]} // note", "trailing characters at line 1 column 15"},
      {"open object at the end", R"({"groups":[])",
       "EOF while parsing an object at line 1 column 12"},
      {"open list at the end", R"({"groups":[)", "EOF while parsing a value at line 1 column 11"},
      {"open list after an element at the end", R"({"x":[1)",
       "EOF while parsing a list at line 1 column 7"},
      {"end after a line feed", "{\"groups\":[]\n",
       "EOF while parsing an object at line 2 column 1"},
      // Depth.
      {"128 levels are read", deepest_allowed, ""},
      {"129 levels are refused", one_too_deep, "recursion limit exceeded at line 1 column 133"},
      {"a million open lists", deep, "recursion limit exceeded at line 1 column 133"},
      {"deep objects after the store", deep_objects,
       "recursion limit exceeded at line 1 column 653"},
  };
}

TEST(StoreRead, Cases) {
  for (const auto& c : read_cases()) {
    SCOPED_TRACE(c.label);
    auto read = parse_store_file(c.text);
    // EXPECT lets the remaining rows run after a failure, so the result has to be tested again
    // before it is dereferenced.
    if (c.fault.empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
      if (read) {
        EXPECT_EQ(*read, c.store);
      }
    } else {
      // error() may not be called on a result that holds a value, so a text wrongly accepted is
      // compared as a fixed phrase and shows up as a readable mismatch.
      EXPECT_EQ(read.has_value() ? "(read without fault)" : read.error(), c.fault);
    }
  }
}

// Has no store member, unlike ReadCase: rows that decode share one expected store, written in the
// loop below.
struct JsonCase {
  std::string label;
  std::string json;
  std::string fault;  // empty: decodes
};

// A value inside a larger text has no useful line and column of its own, so the messages are the
// file reader's without the position. The order of checks shows as well: a group whose id is false
// is reported for its type, although its name and keys are missing too.
TEST(StoreValue, SameRulesWithoutPosition) {
  const std::vector<JsonCase> cases{
      {"empty object", "{}", "missing field `groups`"},
      {"case-sensitive", R"({"Groups":[]})", "missing field `groups`"},
      {"null groups", R"({"groups":null})", "invalid type: null, expected a list"},
      {"list at the top", "[]", "invalid type: sequence, expected a map"},
      {"string group", R"({"groups":["g"]})", "invalid type: string, expected a map"},
      {"group without keys", R"({"groups":[{"id":"g","name":"n"}]})", "missing field `keys`"},
      {"keys object", R"({"groups":[{"id":"g","name":"n","keys":{}}]})",
       "invalid type: map, expected a list"},
      {"key without authKey",
       R"({"groups":[{"id":"g","name":"n","keys":[{"id":"k","name":"m"}]}]})",
       "missing field `authKey`"},
      {"number authKey",
       R"({"groups":[{"id":"g","name":"n","keys":[{"id":"k","name":"m","authKey":5}]}]})",
       "invalid type: integer `5`, expected a string"},
      {"float name", R"({"groups":[{"id":"g","name":1.5,"keys":[]}]})",
       "invalid type: floating point `1.5`, expected a string"},
      {"wrong type comes before a missing member", R"({"groups":[{"id":false}]})",
       "invalid type: boolean `false`, expected a string"},
      {"unknown members skipped",
       R"({"v":1,"groups":[{"x":null,"id":"g","name":"n","keys":[{"id":"k","y":[],"name":"m","authKey":"a"}]}]})",
       ""},
      {"duplicate groups", R"({"groups":[],"groups":[]})", "duplicate field `groups`"},
      {"duplicate authKey",
       R"({"groups":[{"id":"g","name":"n","keys":[{"id":"k","name":"m","authKey":"a","authKey":"b"}]}]})",
       "duplicate field `authKey`"},
      {"huge number skipped",
       R"({"v":1e999,"groups":[{"x":[-1e400],"id":"g","name":"n","keys":[{"id":"k","name":"m","authKey":"a"}]}]})",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = read_value_text(c.json);
    if (c.fault.empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
      if (read) {
        // A new row without a fault must decode to exactly this store: one group g named n,
        // holding key k named m with authKey a.
        EXPECT_EQ(*read, (AppStore{{{"g", "n", {{"k", "m", "a"}}}}}));
      }
    } else {
      EXPECT_EQ(read.has_value() ? "(read without fault)" : read.error(), c.fault);
    }
  }
}

}  // namespace
}  // namespace keyvane
