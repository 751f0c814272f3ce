#pragma once
// What the JSON readers and writers share about the text itself: which bytes a string holds
// as they are, and the words a reader uses to say what is wrong.
#include <array>
#include <string>
#include <string_view>

namespace keyvane {

// Bytes that stand for themselves inside a string: printable ASCII but the quote and the
// backslash. Control characters take an escape; a byte from 0x80 up is part of a multi-byte
// character, checked on its own.
inline constexpr auto JSON_PLAIN_BYTES = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// What a reader wanted where it found a value of another kind.
inline constexpr std::string_view WANT_LIST = "a list";
inline constexpr std::string_view WANT_STRING = "a string";
inline constexpr std::string_view WANT_MAP = "a map";

// "invalid type: KIND, expected WANTED"
inline std::string invalid_type(std::string_view kind, std::string_view wanted) {
  return "invalid type: " + std::string(kind) + ", expected " + std::string(wanted);
}

// "missing field `NAME`"
inline std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

// "duplicate field `NAME`"
inline std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

}  // namespace keyvane
