// The JSON rules beneath every text the program reads (store.json, a call's arguments): white
// space and the single value, strings, malformed text, nesting. Read here as store.json, whose
// faults carry their position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/store_read_case.hpp"

namespace keyvane {
namespace {

using namespace std::string_literals;
using testing::ReadCase;

// Each row gives a name, the text and the expected fault; an empty fault means the text is read.
// Positions count from 1. A character that breaks a rule is reported at its own column: in
// {"x":01} the zero ends the number, so the 1 at column 7 stands where a comma or brace should.
// When the text ends too soon, the column is that of the last character, or 1 if the current line
// is still empty.
std::vector<ReadCase> read_cases() {
  // The lists are never closed, so a reader that went on past the limit would report the end of
  // the text or, if it recurses, use up its stack. The object is level 1 and the prefix has 5
  // characters, so the 128th bracket opens level 129 at column 5 + 128 = 133.
  std::string deep = R"({"x":)" + std::string(1'000'000, '[');
  // Here groups has been read before the depth grows, so a reader that stopped once it had the
  // groups would miss the fault.
  std::string deep_objects = R"({"groups":[],"x":)";
  // The prefix has 17 characters and each turn adds 5. The outer object is level 1, so the 128th
  // added one opens level 129, at column 17 + 127 * 5 + 1 = 653.
  for (int i = 0; i < 200'000; ++i) deep_objects += R"({"a":)";
  // The outer object and 127 lists make exactly 128 levels. The lists are closed and groups
  // follows them, so success also shows that skipping the deep value left the reader at the right
  // place.
  std::string deepest_allowed =
      R"({"x":)" + std::string(127, '[') + std::string(127, ']') + R"(,"groups":[]})";
  // One list more than above and otherwise the same text, so only the depth can explain the
  // refusal.
  std::string one_too_deep =
      R"({"x":)" + std::string(128, '[') + std::string(128, ']') + R"(,"groups":[]})";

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

// The helper takes the whole table, so a new rule needs only a new row above.
TEST(JsonRead, Cases) { testing::expect_reads(read_cases()); }

}  // namespace
}  // namespace keyvane
