// The text of store.json: exact written bytes and the verdicts of its records' rules (the JSON
// beneath them is json_reader_test's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/store_read_case.hpp"
#include "store/store.hpp"

namespace keyvane {
namespace {

using namespace std::string_literals;
using testing::expect_reads;
using testing::ReadCase;

// One group holding one key, with an empty authKey. The exact-layout, round-trip and member-order
// tests all start from this value, so it must stay in step with kExampleText below, which spells
// out the same store as file text.
const AppStore kExample{{{"g1", "New group", {{"k1", "New key", ""}}}}};

// Two-space indentation, one member per line and no newline after the last brace. The read cases
// also edit this text to get a fault on a known line, so moving or adding a line here shifts the
// position expected there.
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
  // The reader is driven directly instead of through parse_store_file, so a fault comes back as
  // the bare message, without the line and column the file route appends.
  JsonReader in(text);
  AppStore store;
  // A store that was only partly filled when the fault arose is dropped, and the caller gets the
  // message alone.
  if (!read_store_value(in, store)) return std::unexpected(in.fault());
  return store;
}

// Stands in for format_store_file where success is expected. ASSERT macros need a void function,
// so a failure is recorded with EXPECT and an empty string is returned, letting the calling test
// run on to its own comparisons.
std::string formatted(const AppStore& store) {
  auto text = format_store_file(store);
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

TEST(StoreFormat, EmptyStoreIsEighteenBytes) {
  const std::string text = formatted(AppStore{});
  EXPECT_EQ(text, "{\n  \"groups\": []\n}");
  // 2 bytes for the brace and newline, 14 for the indented groups member, 2 for the last newline
  // and brace: 18, which leaves no room for a trailing newline.
  EXPECT_EQ(text.size(), 18u);
}

TEST(StoreFormat, ExampleIsWrittenExactly) {
  const std::string text = formatted(kExample);
  EXPECT_EQ(text, kExampleText);
  EXPECT_EQ(text.size(), 197u);
}

TEST(StoreFormat, EmptyKeyListIsWrittenAsBrackets) {
  const std::string text = formatted(AppStore{{{"g", "n", {}}}});
  // An empty list stays on one line instead of opening and closing on two. No comma is expected
  // after it because keys is the last member of a group.
  EXPECT_NE(text.find("\"keys\": []\n"), std::string::npos) << text;
}

TEST(StoreFormat, TextEscapes) {
  struct Case {
    std::string name;
    std::string written;  // the JSON string as it stands in the file
  };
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
    // Each text is placed as a group's name. The search includes the closing quote, the comma and
    // the newline, so extra characters after the expected escape would make it fail.
    const std::string text = formatted(AppStore{{{"g", c.name, {}}}});
    EXPECT_NE(text.find("\"name\": " + c.written + ",\n"), std::string::npos) << text;
  }
}

TEST(StoreFormat, TextThatIsNotUtf8IsAFailureNotAnException) {
  // The byte 0xff can't occur anywhere in UTF-8, so this name has no valid JSON form. The failure
  // must arrive as the error of the returned value, with a message that mentions UTF-8.
  auto text = format_store_file(AppStore{{{"g", "\xff", {}}}});
  ASSERT_FALSE(text.has_value());
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

TEST(StoreFormat, WrittenTextReadsBackEqual) {
  // Covers no groups, empty strings in every field, a group without keys beside one with several,
  // and characters that need escaping, including an id that is a single NUL.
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
    // The indented file text takes the whole-file route. The compact text further down goes
    // through the value reader, and both must give back an equal store.
    auto read = parse_store_file(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, store);

    auto from_value = read_value_text(store_to_json(store).dump());
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(*from_value, store);

    // The page is handed the compact text; it must be the very text the JSON tree gave.
    auto value_text = format_store_value(store);
    ASSERT_TRUE(value_text.has_value()) << value_text.error();
    EXPECT_EQ(*value_text, store_to_json(store).dump());
  }
}

TEST(StoreToJson, MembersInRecordOrder) {
  // The order is id, name, keys for a group and id, name, authKey for a key. A JSON object that
  // sorted its names would put authKey first and fail here.
  EXPECT_EQ(
      store_to_json(kExample).dump(),
      R"({"groups":[{"id":"g1","name":"New group","keys":[{"id":"k1","name":"New key","authKey":""}]}]})");
}

// 60 characters that stop inside a key object, after its name. A case that closes the object at
// once therefore faults at column 61, and one that adds ,"authKey":5 has its 5 at column 72.
const std::string kKeyPrefix = R"({"groups":[{"id":"g","name":"n","keys":[{"id":"k","name":"m")";

// The columns follow a pattern: a missing field is reported at the object's closing brace, a
// duplicate at the closing quote of the repeated name, a wrong scalar at its last character, and a
// wrong list or map at its opening bracket. So null starting at column 11 is reported at column
// 14, but {} there at column 11.
std::vector<ReadCase> read_cases() {
  std::string example_number_key = kExampleText;
  example_number_key.replace(example_number_key.find(R"("authKey": "")") + 11, 2, "5");

  return {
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
  };
}

TEST(StoreRead, Cases) { expect_reads(read_cases()); }

struct JsonCase {
  std::string label;
  std::string json;
  std::string fault;  // empty: decodes
};

TEST(StoreValue, SameRulesWithoutPosition) {
  // A value's type is judged as it is read, and missing members only when the object closes, so
  // {"id":false} faults on the boolean although name and keys are absent too. Skipped numbers
  // aren't held to a double's range: 1e999 passes under an unknown name.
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
        // Every case without a fault must describe this same store, because the table has no
        // column for an expected value. The extra parentheses keep the commas inside the braces
        // from splitting the macro's arguments.
        EXPECT_EQ(*read, (AppStore{{{"g", "n", {{"k", "m", "a"}}}}}));
      }
    } else {
      // A read that wrongly succeeds is compared as a placeholder text matching no listed fault,
      // so the test fails readably and error() is never called on a result that holds a store.
      EXPECT_EQ(read.has_value() ? "(read without fault)" : read.error(), c.fault);
    }
  }
}

}  // namespace
}  // namespace keyvane
