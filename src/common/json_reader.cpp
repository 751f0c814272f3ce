/*
 * Pulls JSON values out of a text token by token, checking the strict grammar as it goes and
 * building no tree. lex turns the bytes at pos_ into a token; read_token, member and next_element
 * decide whether it may stand there, tracking the open containers in open_. After an object or
 * array is opened, a caller alternates next_member or next_element with reading the value it leads
 * to, until the call returns false; finish comes last. That false means either a closed container
 * or a fault, so the failed state has to be looked at. The first fault is kept and stops the reads
 * that follow.
 */
#include "common/json_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/json_text.hpp"
#include "common/utf8.hpp"

namespace keyvane {

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr const char* kControlInString =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kUnpairedSurrogate = "unpaired surrogate in hex escape";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidUtf8 = "invalid UTF-8 in string";

}  // namespace

JsonReader::JsonReader(std::string_view text, std::size_t max_depth)
    : text_(text), max_depth_(max_depth) {}

void JsonReader::skip_white_space() {
  while (pos_ < text_.size() && is_white(text_[pos_])) ++pos_;
}

// The begin and end of a token are both inclusive offsets. pos_ moves past the token only when it
// is well formed; on a fault it stays at the token's start. decoded is touched only for a string,
// so after another kind of token it still holds its old contents.
JsonReader::Lexed JsonReader::lex(std::string* decoded) {
  skip_white_space();
  const std::size_t at = pos_;
  if (at == text_.size()) return {Tok::End, at, at};
  auto single = [&](Tok tok) {
    ++pos_;
    return Lexed{tok, at, at};
  };
  switch (text_[at]) {
    case '{':
      return single(Tok::BeginObject);
    case '}':
      return single(Tok::EndObject);
    case '[':
      return single(Tok::BeginArray);
    case ']':
      return single(Tok::EndArray);
    case ':':
      return single(Tok::Colon);
    case ',':
      return single(Tok::Comma);
    case '"':
      return lex_string(at, decoded);
    case 't':
      return lex_literal(at, "true");
    case 'f':
      return lex_literal(at, "false");
    case 'n':
      return lex_literal(at, "null");
    default:
      if (text_[at] == '-' || is_digit(text_[at])) return lex_number(at);
      return {Tok::Fault, at, at, LexFault::Literal};
  }
}

JsonReader::Lexed JsonReader::lex_literal(std::size_t begin, std::string_view word) {
  for (std::size_t k = 1; k < word.size(); ++k) {
    const std::size_t at = begin + k;
    if (at >= text_.size() || text_[at] != word[k]) {
      return {Tok::Fault, begin, std::min(at, text_.size()), LexFault::Literal};
    }
  }
  pos_ = begin + word.size();
  return {Tok::Literal, begin, pos_ - 1};
}

JsonReader::Lexed JsonReader::lex_number(std::size_t begin) {
  std::size_t at = begin;
  auto fault = [&] { return Lexed{Tok::Fault, begin, at, LexFault::Number}; };
  auto digits = [&] {
    while (at < text_.size() && is_digit(text_[at])) ++at;
  };
  if (text_[at] == '-') ++at;
  if (at >= text_.size() || !is_digit(text_[at])) return fault();
  // A leading zero ends the integer part. For 01 the token is just 0, and the 1 left behind is
  // refused as whatever follows the value; at the top level, finish calls it trailing characters.
  if (text_[at] == '0') {
    ++at;
  } else {
    digits();
  }
  if (at < text_.size() && text_[at] == '.') {
    ++at;
    if (at >= text_.size() || !is_digit(text_[at])) return fault();
    digits();
  }
  if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
    ++at;
    if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) ++at;
    if (at >= text_.size() || !is_digit(text_[at])) return fault();
    digits();
  }
  pos_ = at;
  return {Tok::Number, begin, at - 1};
}

JsonReader::Lexed JsonReader::lex_string(std::size_t begin, std::string* decoded) {
  std::size_t at = begin + 1;
  const std::size_t size = text_.size();
  auto fault = [&](const char* what, std::size_t where) {
    return Lexed{Tok::Fault, begin, std::min(where, size), LexFault::String, what};
  };
  if (decoded != nullptr) decoded->clear();
  std::size_t run = at;  // start of the bytes that stand for themselves
  auto flush = [&](std::size_t until) {
    if (decoded != nullptr) decoded->append(text_.data() + run, until - run);
  };
  // Four hex digits after "\u"; -1 with `at` on the byte that is not one.
  auto code_unit = [&]() -> int {
    int value = 0;
    for (int k = 0; k < 4; ++k, ++at) {
      const int digit = at < size ? hex_value(text_[at]) : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  for (;;) {
    // Most bytes stand for themselves; they are passed over in one tight loop.
    while (at < size && JSON_PLAIN_BYTES[bytes[at]]) ++at;
    // This wording is not what the caller sees: the offset is the end of the text, so syntax_fault
    // reports "EOF while parsing a string" instead.
    if (at >= size) return fault(kInvalidEscape, size);
    const unsigned char c = bytes[at];
    if (c == '"') {
      flush(at);
      pos_ = at + 1;
      return {Tok::String, begin, at};
    }
    if (c < 0x20) return fault(kControlInString, at);
    if (c >= 0x80) {
      const Utf8Char character = decode_utf8_char(text_.substr(at));
      if (!character.valid) {
        // A lead byte that starts no sequence is itself the fault; otherwise the byte that
        // broke the sequence is.
        return fault(kInvalidUtf8, c >= 0xC2 && c <= 0xF4 ? at + character.length : at);
      }
      at += character.length;
      continue;
    }
    if (c != '\\') {
      ++at;
      continue;
    }
    // The run stops before the backslash and starts again after the escape. For a\nb, flush copies
    // the a, the switch picks the line break, and run then points at the b.
    flush(at);
    ++at;
    if (at >= size) return fault(kInvalidEscape, size);
    const char escape = text_[at];
    char plain = 0;
    switch (escape) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        break;
      default:
        return fault(kInvalidEscape, at);
    }
    if (escape != 'u') {
      if (decoded != nullptr) *decoded += plain;
      run = ++at;
      continue;
    }
    ++at;
    const int first = code_unit();
    if (first < 0) return fault(kInvalidEscape, at);
    char32_t code_point = static_cast<char32_t>(first);
    // A low half with no high half before it. at has passed the four digits, so at - 1 is the last
    // of them.
    if (first >= 0xDC00 && first <= 0xDFFF) return fault(kUnpairedSurrogate, at - 1);
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (at >= size || text_[at] != '\\') return fault(kUnpairedSurrogate, at);
      ++at;
      if (at >= size || text_[at] != 'u') return fault(kUnpairedSurrogate, at);
      ++at;
      const int second = code_unit();
      if (second < 0) return fault(kInvalidEscape, at);
      if (second < 0xDC00 || second > 0xDFFF) return fault(kUnpairedSurrogate, at - 1);
      // Each half carries ten bits. For the pair D83D DE00: 0xD83D - 0xD800 is 0x3D, shifted by
      // ten 0xF400; 0xDE00 - 0xDC00 is 0x200; with 0x10000 the sum is 0x1F600.
      code_point =
          0x10000 + ((code_point - 0xD800) << 10) + (static_cast<char32_t>(second) - 0xDC00);
    }
    if (decoded != nullptr) append_utf8(*decoded, code_point);
    run = at;
  }
}

bool JsonReader::fail(std::string description, std::size_t offset) {
  if (!failed_) {
    failed_ = true;
    fault_ = std::move(description);
    fault_offset_ = offset;
  }
  return false;
}

std::string JsonReader::fault_with_position() const {
  return fault_ + json_position_text(text_, fault_offset_);
}

// Turns a token that does not belong where it stands into a short description. The wording
// follows what the reader knew at that point: what it was parsing, and what it found.
bool JsonReader::syntax_fault(Context context, const Lexed& lexed) {
  // A token cut off by the end of the text, such as tru, has its end at the text's size, so it
  // lands in the EOF branch together with a plain End.
  const std::size_t offset = lexed.tok == Tok::End ? text_.size() : lexed.end;
  if (offset >= text_.size()) {
    if (lexed.fault == LexFault::String) return fail("EOF while parsing a string", text_.size());
    switch (context) {
      case Context::Array:
        return fail("EOF while parsing a list", text_.size());
      case Context::Value:
        return fail("EOF while parsing a value", text_.size());
      default:
        return fail("EOF while parsing an object", text_.size());
    }
  }
  if (lexed.fault == LexFault::String) return fail(lexed.string_fault, offset);
  if (lexed.fault == LexFault::Number) return fail("invalid number", offset);

  const char here = text_[offset];
  // Finds the last byte before the fault that is not white space. In [1, ] the fault is at the
  // closing bracket, offset 4, and the byte found is the comma, which makes it a trailing comma.
  std::size_t back = offset;
  while (back > 0 && is_white(text_[back - 1])) --back;
  const char previous = back > 0 ? text_[back - 1] : '\0';
  switch (context) {
    case Context::Value:
      if (here == ']' && previous == ',') return fail("trailing comma", offset);
      // Inside a word, the byte before the fault is one of its matched letters, like the l in
      // nulx. A word wrong from its first byte, as in [x], gives "expected value" instead.
      if (lexed.fault == LexFault::Literal && previous >= 'a' && previous <= 'z') {
        return fail("invalid literal", offset);
      }
      return fail("expected value", offset);
    case Context::ObjectKey:
      return fail(here == '}' ? "trailing comma" : "key must be a string", offset);
    case Context::ObjectSeparator:
      return fail("expected `:`", offset);
    case Context::Object:
      return fail("expected `,` or `}`", offset);
    case Context::Array:
      return fail("expected `,` or `]`", offset);
  }
  return fail("invalid JSON", offset);
}

bool JsonReader::read_token(JsonToken& token, std::string* decoded, bool skipping) {
  if (failed_) return false;
  // member leaves the colon unread, so it is taken here, just before the value. A missing one is
  // therefore reported when the value is read, not by next_member.
  if (pending_colon_) {
    pending_colon_ = false;
    const Lexed colon = lex(nullptr);
    if (colon.tok != Tok::Colon) return syntax_fault(Context::ObjectSeparator, colon);
  }
  const Lexed lexed = lex(decoded);
  token.begin = lexed.begin;
  token.end = lexed.end;
  switch (lexed.tok) {
    case Tok::BeginObject:
    case Tok::BeginArray:
      // Checked before the push, so max_depth_ containers may be open at once and the next one is
      // refused.
      if (open_.size() >= max_depth_) return fail("recursion limit exceeded", lexed.end);
      // The true marks a container with nothing read from it yet; the first member or next_element
      // call clears it and expects no comma.
      open_.push_back({lexed.tok == Tok::BeginObject, true});
      token.type = lexed.tok == Tok::BeginObject ? JsonType::Object : JsonType::Array;
      break;
    case Tok::String:
      token.type = JsonType::String;
      break;
    case Tok::Literal:
      token.type = text_[lexed.begin] == 'n' ? JsonType::Null : JsonType::Boolean;
      break;
    case Tok::Number: {
      if (skipping) {
        // Any well-formed number may stand in a value nobody reads, however large.
        token.type = JsonType::Float;
        break;
      }
      const std::string_view number = written(token);
      const bool integral = number.find_first_of(".eE") == std::string_view::npos;
      const char* first = number.data();
      const char* last = first + number.size();
      // Without a minus sign the full unsigned 64-bit range is kept exactly. 18446744073709551615
      // is Unsigned; one more makes from_chars fail, and the number falls through to Float.
      if (integral && number[0] != '-') {
        std::uint64_t value;
        if (std::from_chars(first, last, value).ec == std::errc()) {
          token.type = JsonType::Unsigned;
          break;
        }
      } else if (integral) {
        std::int64_t value;
        if (std::from_chars(first, last, value).ec == std::errc()) {
          token.type = JsonType::Integer;
          break;
        }
      }
      token.type = JsonType::Float;
      // strtod needs a terminated string, hence the copy. 1e400 becomes infinity and is refused;
      // 1e-400 underflows, stays finite and passes.
      if (!std::isfinite(std::strtod(std::string(number).c_str(), nullptr))) {
        return fail("number out of range", lexed.end);
      }
      break;
    }
    default:
      return syntax_fault(Context::Value, lexed);
  }
  last_end_ = lexed.end;
  return true;
}

bool JsonReader::read_value(JsonToken& token, std::string* decoded) {
  return read_token(token, decoded, false);
}

bool JsonReader::read_value_ignoring_numbers(JsonToken& token, std::string* decoded) {
  return read_token(token, decoded, true);
}

bool JsonReader::close_if(char bracket) {
  skip_white_space();
  if (pos_ >= text_.size() || text_[pos_] != bracket) return false;
  last_end_ = pos_++;
  open_.pop_back();
  return true;
}

// Needs an object on top of open_ and the previous member's value already read; an unread one
// leaves its colon where a comma is expected, which is a fault.
bool JsonReader::member(std::string* name) {
  if (failed_) return false;
  Container& top = open_.back();
  if (top.first) {
    // Cleared before close_if, which pops the container and leaves top dangling.
    top.first = false;
    if (close_if('}')) return false;
  } else {
    const Lexed next = lex(nullptr);
    if (next.tok == Tok::EndObject) {
      last_end_ = next.end;
      open_.pop_back();
      return false;
    }
    if (next.tok != Tok::Comma) return syntax_fault(Context::Object, next);
  }
  const Lexed key = lex(name);
  // After a comma a key must follow, so {"a":1,} fails here and the closing brace is reported as a
  // trailing comma.
  if (key.tok != Tok::String) return syntax_fault(Context::ObjectKey, key);
  last_end_ = key.end;
  pending_colon_ = true;
  return true;
}

bool JsonReader::next_member(std::string& name) { return member(&name); }

bool JsonReader::next_element() {
  if (failed_) return false;
  Container& top = open_.back();
  if (top.first) {
    top.first = false;
    return !close_if(']');
  }
  const Lexed next = lex(nullptr);
  if (next.tok == Tok::EndArray) {
    last_end_ = next.end;
    open_.pop_back();
    return false;
  }
  if (next.tok != Tok::Comma) return syntax_fault(Context::Array, next);
  // True promises a comma, not an element: [1,] passes here, and read_token then reports the
  // trailing comma.
  return true;
}

bool JsonReader::skip_value(std::string_view* span) {
  JsonToken token;
  if (!read_token(token, nullptr, true)) return false;
  if ((token.type == JsonType::Object || token.type == JsonType::Array) && !skip_rest()) {
    return false;
  }
  // last_end_ is now the value's last byte, a closing bracket included, hence the + 1. For [1, 2]
  // after one space, begin is 1 and last_end_ is 6, giving six bytes.
  if (span != nullptr) *span = text_.substr(token.begin, last_end_ + 1 - token.begin);
  return true;
}

// Reads on to the close of the innermost open container, so one must be open. The loop follows
// open_ instead of calling itself, so deep nesting costs no call stack.
bool JsonReader::skip_rest() {
  if (failed_) return false;
  const std::size_t base = open_.size() - 1;
  JsonToken token;
  while (open_.size() > base) {
    const bool more = open_.back().object ? member(nullptr) : next_element();
    if (failed_) return false;
    if (more && !read_token(token, nullptr, true)) return false;
  }
  return true;
}

// Looks for leftover bytes, not at open_, so it belongs after the outermost value has been read to
// its close.
bool JsonReader::finish() {
  if (failed_) return false;
  skip_white_space();
  if (pos_ < text_.size()) return fail("trailing characters", pos_);
  return true;
}

// Takes the colon as read_token would and clears pending_colon_, so the value can be read
// afterwards without a second colon being expected. The offset is that of the value's first byte,
// or the text's size when nothing follows.
bool JsonReader::value_start(std::size_t& offset) {
  if (failed_) return false;
  if (pending_colon_) {
    pending_colon_ = false;
    const Lexed colon = lex(nullptr);
    if (colon.tok != Tok::Colon) return syntax_fault(Context::ObjectSeparator, colon);
  }
  skip_white_space();
  offset = pos_;
  return true;
}

// An integer too large for 64 bits was typed Float and is quoted as written. So is a number from
// read_value_ignoring_numbers: a plain 5 is described as floating point there.
std::string JsonReader::kind_text(const JsonToken& token) const {
  switch (token.type) {
    case JsonType::Null:
      return "null";
    case JsonType::Boolean:
      return text_[token.begin] == 't' ? "boolean `true`" : "boolean `false`";
    case JsonType::Unsigned:
    case JsonType::Integer: {
      // Written again from its value, so "-0" is the integer 0.
      const std::string_view number = written(token);
      if (token.type == JsonType::Integer) {
        std::int64_t value = 0;
        std::from_chars(number.data(), number.data() + number.size(), value);
        return "integer `" + std::to_string(value) + "`";
      }
      std::uint64_t value = 0;
      std::from_chars(number.data(), number.data() + number.size(), value);
      return "integer `" + std::to_string(value) + "`";
    }
    case JsonType::Float:
      return "floating point `" + std::string(written(token)) + "`";
    case JsonType::String:
      return "string";
    case JsonType::Object:
      return "map";
    case JsonType::Array:
      return "sequence";
  }
  return "value";
}

std::string json_position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  // At the end of the text the fault is the last byte's; an empty line has only column 1.
  const std::size_t column = std::max<std::size_t>(
      1, offset < text.size() ? offset - line_start + 1 : offset - line_start);
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace keyvane
