// The exact text of store.json, written straight from the records by walking the record
// tables: building a JSON value first and dumping it took most of a large catalogue's save.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "store/store.hpp"
#include "store/store_schema.hpp"

namespace keyvane {

namespace {

using namespace store_schema;

class StoreWriter {
 public:
  StoreWriter(std::string& text, bool compact) : text_(text), compact_(compact) {}

  // False when the text is not valid UTF-8; what was written so far is then of no use.
  bool write(int /*depth*/, const std::string& value) { return string(value), valid_; }

  template <StoreRecord Record>
  bool write(int depth, const std::vector<Record>& items) {
    if (items.empty()) {
      text_ += "[]";
      return valid_;
    }
    text_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      open_item(depth + 1, i == 0);
      if (!write(depth + 1, items[i])) return false;
    }
    close(depth, ']');
    return valid_;
  }

  template <StoreRecord Record>
  bool write(int depth, const Record& record) {
    text_ += '{';
    bool first = true;
    for_each_field<Record>([&](const auto& field) {
      if (!valid_) return;
      open_item(depth + 1, first);
      first = false;
      // Member names are plain ASCII: no escapes to look for.
      text_ += '"';
      text_ += field.name;
      text_ += compact_ ? "\":" : "\": ";
      write(depth + 1, record.*field.member);
    });
    close(depth, '}');
    return valid_;
  }

 private:
  void string(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    text_ += '"';
    std::size_t plain = 0;  // start of the run of bytes written as they are
    std::size_t i = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    while (i < value.size()) {
      while (i < value.size() && JSON_PLAIN_BYTES[bytes[i]]) ++i;
      if (i == value.size()) break;
      const unsigned char c = bytes[i];
      if (c >= 0x80) {
        const Utf8Char character = decode_utf8_char(value.substr(i));
        if (!character.valid) {
          valid_ = false;
          return;
        }
        i += character.length;
        continue;
      }
      if (c >= 0x20 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      text_.append(value, plain, i - plain);
      plain = ++i;
      switch (c) {
        case '"':
          text_ += "\\\"";
          break;
        case '\\':
          text_ += "\\\\";
          break;
        case '\b':
          text_ += "\\b";
          break;
        case '\t':
          text_ += "\\t";
          break;
        case '\n':
          text_ += "\\n";
          break;
        case '\f':
          text_ += "\\f";
          break;
        case '\r':
          text_ += "\\r";
          break;
        default:
          text_ += "\\u00";
          text_ += kHex[c >> 4];
          text_ += kHex[c & 0xF];
      }
    }
    text_.append(value, plain);
    text_ += '"';
  }

  // Opens a member or list element at `depth`: separator, line feed, indentation.
  void open_item(int depth, bool first) {
    if (compact_) {
      if (!first) text_ += ',';
      return;
    }
    text_.append(first ? kBreak.substr(1, 1 + 2 * depth) : kBreak.substr(0, 2 + 2 * depth));
  }

  void close(int depth, char bracket) {
    if (!compact_) text_.append(kBreak.substr(1, 1 + 2 * depth));
    text_ += bracket;
  }

  // A separator, a line feed and the deepest indentation the records need, cut to size.
  static constexpr std::string_view kBreak = ",\n            ";

  std::string& text_;
  bool compact_;
  bool valid_ = true;
};

// The text's length when nothing needs escaping, so it is written into one allocation.
std::size_t plain_size(const AppStore& store) {
  std::size_t size = 32;
  for (const auto& group : store.groups) {
    size += 64 + group.id.size() + group.name.size();
    for (const auto& key : group.keys) {
      size += 96 + key.id.size() + key.name.size() + key.authKey.size();
    }
  }
  return size;
}

std::expected<std::string, std::string> format_store_text(const AppStore& store, bool compact) {
  std::string text;
  text.reserve(plain_size(store));
  if (!StoreWriter(text, compact).write(0, store)) {
    return std::unexpected(std::string("text is not valid UTF-8"));
  }
  return text;
}

}  // namespace

std::expected<std::string, std::string> format_store_file(const AppStore& store) {
  return format_store_text(store, false);
}

std::expected<std::string, std::string> format_store_value(const AppStore& store) {
  return format_store_text(store, true);
}

}  // namespace keyvane
