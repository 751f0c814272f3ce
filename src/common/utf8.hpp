#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace keyvane {

// One step of decoding: the character that starts a text, or the bytes that cannot start one.
struct Utf8Char {
  char32_t code_point;  // U+FFFD when `valid` is false
  // Bytes the character takes; when invalid, the maximal invalid subpart (at least 1 byte),
  // so the byte that broke it starts the next step.
  std::size_t length;
  bool valid;
};

// Decodes the character at the front of `bytes`, which must not be empty. Well-formed means
// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Char decode_utf8_char(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of `code_point`, which must be a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// Decodes bytes as UTF-8, putting U+FFFD in place of each maximal invalid subpart (the
// replacement rule of the Unicode standard and of WHATWG's decoder).
std::string decode_utf8_lossy(std::string_view bytes);

// True when the text holds a character outside the Unicode White_Space set; a byte that is not
// UTF-8 counts as visible.
bool has_visible_text(std::string_view text);

}  // namespace keyvane
