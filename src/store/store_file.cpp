// The text of store.json: how it is written and how strictly it is read back.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.hpp"
#include "store/utf8.hpp"

namespace keyvane {

namespace {

// Members of each record, in the order they are written and reported missing.
constexpr std::array<std::string_view, 1> kStoreMembers{"groups"};
constexpr std::array<std::string_view, 3> kGroupMembers{"id", "name", "keys"};
constexpr std::array<std::string_view, 3> kKeyMembers{"id", "name", "authKey"};

// Nesting deeper than this is refused rather than followed; the records need five levels.
constexpr std::size_t kMaxDepth = 128;

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

constexpr std::string_view kWantList = "a list";
constexpr std::string_view kWantText = "a string";
constexpr std::string_view kWantRecord = "a map";

// ---- Reading a Json value (a command argument) ----------------------------------------------

using Outcome = std::expected<void, std::string>;

// Visits a record's known members in the object's own order, as the file reader meets them,
// so a wrong-typed member is reported before one that is missing.
template <std::size_t N, typename OnMember>
Outcome read_record(const Json& value, const std::array<std::string_view, N>& names,
                    OnMember&& on_member) {
  if (!value.is_object()) return std::unexpected(invalid_type(json_kind(value), kWantRecord));
  std::array<bool, N> seen{};
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (std::size_t i = 0; i < N; ++i) {
      if (it.key() != names[i]) continue;
      seen[i] = true;
      if (auto done = on_member(i, *it); !done) return done;
      break;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i]) return std::unexpected(missing_field(names[i]));
  }
  return {};
}

template <typename OnElement>
Outcome read_list(const Json& value, OnElement&& on_element) {
  if (!value.is_array()) return std::unexpected(invalid_type(json_kind(value), kWantList));
  for (const auto& element : value) {
    if (auto done = on_element(element); !done) return done;
  }
  return {};
}

Outcome read_text(const Json& value, std::string& into) {
  if (!value.is_string()) return std::unexpected(invalid_type(json_kind(value), kWantText));
  into = value.get<std::string>();
  return {};
}

Outcome read_key(const Json& value, HeadscaleKey& key) {
  return read_record(value, kKeyMembers, [&](std::size_t member, const Json& v) {
    return read_text(v, member == 0 ? key.id : member == 1 ? key.name : key.authKey);
  });
}

Outcome read_group(const Json& value, KeyGroup& group) {
  return read_record(value, kGroupMembers, [&](std::size_t member, const Json& v) -> Outcome {
    if (member == 0) return read_text(v, group.id);
    if (member == 1) return read_text(v, group.name);
    group.keys.clear();
    return read_list(
        v, [&](const Json& element) { return read_key(element, group.keys.emplace_back()); });
  });
}

// ---- Reading the file's text ----------------------------------------------------------------

// The reader's view of the text. The parser pulls bytes through this iterator, so the shared
// cursor always tells how far it has read, which is how semantic faults get their position.
struct ReadCursor {
  const char* begin;
  const char* end;
  const char* next;
  bool hit_end = false;  // the parser asked for a byte past the last one
};

class CursorIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  CursorIterator(ReadCursor* cursor, bool is_end) : cursor_(cursor), is_end_(is_end) {}

  // nlohmann's lexer takes a NUL byte for the end of the input and would accept whatever
  // follows it; handing it over as U+0001 makes it the fault it is, at the same position.
  char operator*() const { return *cursor_->next == '\0' ? '\x01' : *cursor_->next; }
  CursorIterator& operator++() {
    ++cursor_->next;
    return *this;
  }
  CursorIterator operator++(int) {
    CursorIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CursorIterator& other) const {
    if (is_end_ == other.is_end_) return true;
    const bool done = cursor_->next == cursor_->end;
    if (done) cursor_->hit_end = true;
    return done;
  }

 private:
  ReadCursor* cursor_;
  bool is_end_;
};

// " at line L column C" for a byte offset; an offset at the end of the text gives the number
// of bytes on the last line.
std::string position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const std::size_t column = offset < text.size() ? offset - line_start + 1 : offset - line_start;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Turns the library's syntax error into a short description. Its message names what the
// parser was reading ("while parsing object key - ...") and what the lexer found.
std::string describe_syntax_fault(std::string_view what, std::string_view text, std::size_t offset,
                                  bool at_end) {
  if (what.find("number overflow") != std::string_view::npos) return "number out of range";
  std::string_view context, detail;
  if (auto from = what.find("while parsing "); from != std::string_view::npos) {
    context = what.substr(from + 14);
    auto dash = context.find(" - ");
    if (dash != std::string_view::npos) {
      detail = context.substr(dash + 3);
      context = context.substr(0, dash);
    }
  }
  const bool in_string = starts_with(detail, "invalid string");
  if (at_end) {
    if (in_string) return "EOF while parsing a string";
    if (starts_with(context, "object")) return "EOF while parsing an object";
    if (context == "array") return "EOF while parsing a list";
    return "EOF while parsing a value";
  }
  if (in_string) {
    if (detail.find("control character") != std::string_view::npos) {
      return "control character (\\u0000-\\u001F) found while parsing a string";
    }
    if (detail.find("surrogate") != std::string_view::npos) {
      return "unpaired surrogate in hex escape";
    }
    if (detail.find("UTF-8") != std::string_view::npos) return "invalid UTF-8 in string";
    return "invalid escape";
  }
  if (starts_with(detail, "invalid number")) return "invalid number";

  // A token that does not belong where it stands.
  const char here = text[offset];
  std::size_t back = offset;
  while (back > 0 && std::string_view(" \t\n\r").find(text[back - 1]) != std::string_view::npos) {
    --back;
  }
  const char previous = back > 0 ? text[back - 1] : '\0';
  if (context == "value") {
    if (here == ']' && previous == ',') return "trailing comma";
    if (starts_with(detail, "invalid literal") && previous >= 'a' && previous <= 'z') {
      return "invalid literal";
    }
    return "expected value";
  }
  if (context == "object key") return here == '}' ? "trailing comma" : "key must be a string";
  if (context == "object separator") return "expected `:`";
  if (context == "object") return "expected `,` or `}`";
  if (context == "array") return "expected `,` or `]`";
  return "invalid JSON";
}

// Builds the store from the parser's events. Each value is checked against what its place
// wants the moment it arrives; values of unknown members are skipped by counting their depth,
// so nothing here recurses and nothing is kept of them.
class StoreReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  StoreReader(std::string_view text, ReadCursor& cursor) : text_(text), cursor_(cursor) {}

  bool null() { return scalar("null", last_read()); }
  bool boolean(bool value) {
    return scalar(value ? "boolean `true`" : "boolean `false`", last_read());
  }
  bool number_integer(number_integer_t value) {
    return scalar("integer `" + std::to_string(value) + "`", number_end());
  }
  bool number_unsigned(number_unsigned_t value) {
    return scalar("integer `" + std::to_string(value) + "`", number_end());
  }
  bool number_float(number_float_t, const string_t& written) {
    return scalar("floating point `" + written + "`", number_end());
  }
  bool binary(binary_t&) { return scalar("binary", last_read()); }

  bool string(string_t& value) {
    const Want want = wanted();
    if (want == Want::Skip) return true;
    if (want != Want::Text) return fail(invalid_type("string", wanted_kind(want)), last_read());
    Frame& top = frames_.back();
    if (top.type == Frame::Group) {
      KeyGroup& group = store_.groups.back();
      (top.member == 0 ? group.id : group.name) = std::move(value);
    } else {
      HeadscaleKey& key = store_.groups.back().keys.back();
      (top.member == 0 ? key.id : top.member == 1 ? key.name : key.authKey) = std::move(value);
    }
    return true;
  }

  bool start_object(std::size_t) {
    if (!enter()) return false;
    const Want want = wanted();
    switch (want) {
      case Want::Skip:
        ++skip_depth_;
        return true;
      case Want::Store:
        frames_.push_back({Frame::Store});
        return true;
      case Want::Group:
        store_.groups.emplace_back();
        frames_.push_back({Frame::Group});
        return true;
      case Want::Key:
        store_.groups.back().keys.emplace_back();
        frames_.push_back({Frame::Key});
        return true;
      default:
        return fail(invalid_type("map", wanted_kind(want)), last_read());
    }
  }

  bool start_array(std::size_t) {
    if (!enter()) return false;
    const Want want = wanted();
    switch (want) {
      case Want::Skip:
        ++skip_depth_;
        return true;
      case Want::GroupList:
        frames_.push_back({Frame::GroupList});
        return true;
      case Want::KeyList:
        frames_.push_back({Frame::KeyList});
        return true;
      default:
        return fail(invalid_type("sequence", wanted_kind(want)), last_read());
    }
  }

  bool key(string_t& name) {
    if (skip_depth_ > 0) return true;
    Frame& top = frames_.back();
    const auto names = top.member_names();
    top.member = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (name != names[i]) continue;
      if (top.seen & (1u << i)) return fail(duplicate_field(name), last_read());
      top.seen |= 1u << i;
      top.member = static_cast<int>(i);
      break;
    }
    return true;
  }

  bool end_object() {
    if (skip_depth_ > 0) return leave_skipped();
    const Frame& top = frames_.back();
    const auto names = top.member_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!(top.seen & (1u << i))) return fail(missing_field(names[i]), last_read());
    }
    return leave();
  }

  bool end_array() { return skip_depth_ > 0 ? leave_skipped() : leave(); }

  bool parse_error(std::size_t position, const std::string&, const Json::exception& ex) {
    if (root_done_) {
      // The value itself was complete; point at the first byte that follows it.
      std::size_t from = root_end_ + 1;
      while (from < text_.size() &&
             std::string_view(" \t\n\r").find(text_[from]) != std::string_view::npos) {
        ++from;
      }
      return fail("trailing characters", from);
    }
    // The library counts bytes read, the offending one included; one more than the text
    // holds means it ran out of text.
    const bool at_end = position > text_.size();
    const std::size_t offset = at_end ? text_.size() : position - 1;
    return fail(describe_syntax_fault(ex.what(), text_, offset, at_end), offset);
  }

  const std::string& fault() const { return fault_; }
  AppStore& store() { return store_; }

 private:
  struct Frame {
    enum Type { Store, GroupList, Group, KeyList, Key } type;
    int member = -1;  // the known member whose value comes next, -1 for an unknown one
    unsigned seen = 0;

    std::span<const std::string_view> member_names() const {
      switch (type) {
        case Store:
          return kStoreMembers;
        case Group:
          return kGroupMembers;
        case Key:
          return kKeyMembers;
        default:
          return {};
      }
    }
  };

  enum class Want { Skip, Store, Group, Key, GroupList, KeyList, Text };

  static std::string_view wanted_kind(Want want) {
    switch (want) {
      case Want::GroupList:
      case Want::KeyList:
        return kWantList;
      case Want::Text:
        return kWantText;
      default:
        return kWantRecord;
    }
  }

  Want wanted() const {
    if (skip_depth_ > 0) return Want::Skip;
    if (frames_.empty()) return Want::Store;
    const Frame& top = frames_.back();
    switch (top.type) {
      case Frame::Store:
        return top.member == 0 ? Want::GroupList : Want::Skip;
      case Frame::GroupList:
        return Want::Group;
      case Frame::Group:
        return top.member < 0 ? Want::Skip : top.member == 2 ? Want::KeyList : Want::Text;
      case Frame::KeyList:
        return Want::Key;
      case Frame::Key:
        return top.member < 0 ? Want::Skip : Want::Text;
    }
    return Want::Skip;
  }

  bool scalar(const std::string& kind, std::size_t at) {
    const Want want = wanted();
    if (want == Want::Skip) return true;
    return fail(invalid_type(kind, wanted_kind(want)), at);
  }

  bool enter() {
    if (frames_.size() + skip_depth_ >= kMaxDepth)
      return fail("recursion limit exceeded", last_read());
    return true;
  }

  bool leave_skipped() {
    --skip_depth_;
    return true;
  }

  bool leave() {
    frames_.pop_back();
    if (frames_.empty()) {
      root_done_ = true;
      root_end_ = last_read();
    }
    return true;
  }

  // Offset of the byte the parser read last: the closing quote of a string, the last letter
  // of a literal, a bracket or brace.
  std::size_t last_read() const {
    return static_cast<std::size_t>(cursor_.next - cursor_.begin) - 1;
  }

  // A number is only known to have ended once the byte after it was read.
  std::size_t number_end() const { return cursor_.hit_end ? last_read() : last_read() - 1; }

  bool fail(std::string description, std::size_t offset) {
    fault_ = std::move(description) + position_text(text_, offset);
    return false;
  }

  std::string_view text_;
  ReadCursor& cursor_;
  AppStore store_;
  std::vector<Frame> frames_;
  std::size_t skip_depth_ = 0;
  bool root_done_ = false;
  std::size_t root_end_ = 0;
  std::string fault_;
};

}  // namespace

Json store_to_json(const AppStore& store) {
  Json groups = Json::array();
  for (const auto& group : store.groups) {
    Json keys = Json::array();
    for (const auto& key : group.keys) {
      keys.push_back(Json{{"id", key.id}, {"name", key.name}, {"authKey", key.authKey}});
    }
    groups.push_back(Json{{"id", group.id}, {"name", group.name}, {"keys", std::move(keys)}});
  }
  return Json{{"groups", std::move(groups)}};
}

namespace {

// The file's text is written straight from the records: building a JSON value first and
// dumping it took most of a large catalogue's save, on the window's thread.
class StoreWriter {
 public:
  std::string text;

  void string(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    text += '"';
    std::size_t plain = 0;  // start of the run of bytes written as they are
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto c = static_cast<unsigned char>(value[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      text.append(value, plain, i - plain);
      plain = i + 1;
      switch (c) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\b': text += "\\b"; break;
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        case '\f': text += "\\f"; break;
        case '\r': text += "\\r"; break;
        default:
          text += "\\u00";
          text += kHex[c >> 4];
          text += kHex[c & 0xF];
      }
    }
    text.append(value, plain);
    text += '"';
  }

  // Opens a member or list element at `depth`: separator, line feed, indentation.
  void open_item(int depth, bool first) {
    if (!first) text += ',';
    text += '\n';
    text.append(static_cast<std::size_t>(depth) * 2, ' ');
  }
  void member(int depth, bool first, std::string_view name) {
    open_item(depth, first);
    string(name);
    text += ": ";
  }
  void close(int depth, char bracket) {
    text += '\n';
    text.append(static_cast<std::size_t>(depth) * 2, ' ');
    text += bracket;
  }

  template <typename T, typename Write>
  void list(int depth, const std::vector<T>& items, Write&& write) {
    if (items.empty()) {
      text += "[]";
      return;
    }
    text += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      open_item(depth + 1, i == 0);
      write(depth + 1, items[i]);
    }
    close(depth, ']');
  }
};

bool all_text_is_utf8(const AppStore& store) {
  for (const auto& group : store.groups) {
    if (!is_valid_utf8(group.id) || !is_valid_utf8(group.name)) return false;
    for (const auto& key : group.keys) {
      if (!is_valid_utf8(key.id) || !is_valid_utf8(key.name) || !is_valid_utf8(key.authKey)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> format_store_file(const AppStore& store) {
  if (!all_text_is_utf8(store)) return std::unexpected(std::string("text is not valid UTF-8"));
  StoreWriter out;
  out.text.reserve(4096);
  out.text += '{';
  out.member(1, true, "groups");
  out.list(1, store.groups, [&](int depth, const KeyGroup& group) {
    out.text += '{';
    out.member(depth + 1, true, "id");
    out.string(group.id);
    out.member(depth + 1, false, "name");
    out.string(group.name);
    out.member(depth + 1, false, "keys");
    out.list(depth + 1, group.keys, [&](int key_depth, const HeadscaleKey& key) {
      out.text += '{';
      out.member(key_depth + 1, true, "id");
      out.string(key.id);
      out.member(key_depth + 1, false, "name");
      out.string(key.name);
      out.member(key_depth + 1, false, "authKey");
      out.string(key.authKey);
      out.close(key_depth, '}');
    });
    out.close(depth, '}');
  });
  out.close(0, '}');
  return std::move(out.text);
}

std::expected<AppStore, std::string> store_from_json(const Json& value) {
  AppStore store;
  auto done = read_record(value, kStoreMembers, [&](std::size_t, const Json& groups) {
    store.groups.clear();
    return read_list(groups, [&](const Json& element) {
      return read_group(element, store.groups.emplace_back());
    });
  });
  if (!done) return std::unexpected(done.error());
  return store;
}

std::expected<AppStore, std::string> parse_store_file(std::string_view text) {
  // The library would skip a byte-order mark by itself; here it is a character like any other
  // that cannot begin a value.
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) {
    return std::unexpected("expected value" + position_text(text, 0));
  }
  ReadCursor cursor{text.data(), text.data() + text.size(), text.data()};
  StoreReader reader(text, cursor);
  const bool ok = Json::sax_parse(CursorIterator(&cursor, false), CursorIterator(&cursor, true),
                                  &reader, Json::input_format_t::json, /*strict=*/true,
                                  /*ignore_comments=*/false);
  if (!ok) return std::unexpected(reader.fault());
  return std::move(reader.store());
}

}  // namespace keyvane
