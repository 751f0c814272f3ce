#pragma once
// A strict, linear JSON reader (RFC 8259) that callers drive from their own record
// descriptions. Only space, tab, line feed and carriage return are white space, so a byte-order
// mark or a NUL byte is a fault like any other character; nesting is bounded; values the caller
// does not want are skipped without being decoded or kept, and without recursion.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace keyvane {

// Nesting deeper than this is refused rather than followed; no value the program reads needs
// more than a handful of levels.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

enum class JsonType { Null, Boolean, Unsigned, Integer, Float, String, Object, Array };

// The first token of a value: a whole scalar, or the opening bracket of an object or list.
struct JsonToken {
  JsonType type = JsonType::Null;
  std::size_t begin = 0;  // offset of its first byte
  std::size_t end = 0;    // offset of its last byte: closing quote, last digit or letter, bracket
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH);

  // Reads the next value's first token. A string's contents are decoded into `decoded` when
  // one is given (and only checked otherwise). After an opening bracket, walk the object with
  // next_member or the list with next_element until they return false.
  bool read_value(JsonToken& token, std::string* decoded = nullptr);
  // The same for a place where a number is no more use than any other wrong value: its range
  // is not checked, so a huge one is no fault there.
  bool read_value_ignoring_numbers(JsonToken& token, std::string* decoded = nullptr);
  // True with the next member's name; false at the closing brace or on a fault. The member's
  // value must be read or skipped next.
  bool next_member(std::string& name);
  // True when another element follows (read or skip it next); false at the closing bracket or
  // on a fault.
  bool next_element();
  // Reads past the next value, however deep, checking it as strictly as the rest; `span`, when
  // given, gets the value's text as written.
  bool skip_value(std::string_view* span = nullptr);
  // Reads past the rest of the object or list whose opening bracket was read last.
  bool skip_rest();
  // Only white space may follow the value.
  bool finish();
  // Moves to where the next value begins (past a member's colon and white space) without
  // reading it, for a caller that hands the rest of the text to another reader.
  bool value_start(std::size_t& offset);

  // How a fault names a value of the wrong kind: "null", "integer `5`", "map", ... A string's
  // contents are left out: it may be an auth key.
  std::string kind_text(const JsonToken& token) const;
  // The text a token covers, as written.
  std::string_view written(const JsonToken& token) const {
    return text_.substr(token.begin, token.end + 1 - token.begin);
  }

  // Records a fault at `offset` and returns false; the first fault is the one kept.
  bool fail(std::string description, std::size_t offset);
  bool failed() const { return failed_; }
  const std::string& fault() const { return fault_; }
  // The fault's description followed by " at line L column C".
  std::string fault_with_position() const;
  // The offset of the last byte read: a token's end, a member name's closing quote, or the
  // bracket that closed an object or list.
  std::size_t last_end() const { return last_end_; }

 private:
  enum class Tok {
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    Colon,
    Comma,
    String,
    Number,
    Literal,
    End,
    Fault
  };
  enum class Context { Value, ObjectKey, ObjectSeparator, Object, Array };
  enum class LexFault { None, String, Number, Literal };
  struct Lexed {
    Tok tok;
    std::size_t begin;
    std::size_t end;  // last byte of the token, or where a fault was found
    LexFault fault = LexFault::None;
    const char* string_fault = nullptr;
  };
  struct Container {
    bool object;
    bool first;
  };

  Lexed lex(std::string* decoded);
  Lexed lex_string(std::size_t begin, std::string* decoded);
  Lexed lex_number(std::size_t begin);
  Lexed lex_literal(std::size_t begin, std::string_view word);
  void skip_white_space();
  bool syntax_fault(Context context, const Lexed& lexed);
  bool read_token(JsonToken& token, std::string* decoded, bool skipping);
  bool member(std::string* name);
  bool close_if(char bracket);

  std::string_view text_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
  std::size_t last_end_ = 0;
  bool pending_colon_ = false;
  std::vector<Container> open_;
  bool failed_ = false;
  std::string fault_;
  std::size_t fault_offset_ = 0;
};

// " at line L column C" for a byte offset: lines from 1, columns in bytes from 1; an offset at
// the end of the text gives the number of bytes on the last line.
std::string json_position_text(std::string_view text, std::size_t offset);

}  // namespace keyvane
