/*
 * Converts between UTF-8 bytes and code points, and checks, repairs or searches whole texts one
 * character at a time. decode_utf8_char judges the front of a view; the loops cut the view at
 * their own index, act on the result and advance by its length. That length is at least 1 even for
 * bad input, so each loop ends. Validation and repair first jump over ASCII with ascii_run, which
 * leaves the decoder just the bytes from 0x80 up.
 */
#include "common/utf8.hpp"

namespace keyvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadRule {
  std::size_t length;  // 0: not a lead byte
  unsigned char second_low;
  unsigned char second_high;
};

// Table 3-7 of the Unicode standard: the allowed range of the second byte depends on the
// first, which excludes overlong forms, surrogates and code points above U+10FFFF.
constexpr LeadRule lead_rule(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  // Tested before the wider 0xE1 to 0xEF range below, which would let surrogates through: ED A0 80
  // would decode to U+D800.
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Bytes below 0x80 stand for themselves; long runs of them are the common case everywhere.
std::size_t ascii_run(std::string_view bytes, std::size_t from) {
  std::size_t end = from;
  while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
  return end - from;
}

}  // namespace

Utf8Char decode_utf8_char(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1, true};
  const LeadRule rule = lead_rule(lead);
  if (rule.length == 0) return {U'\uFFFD', 1, false};
  // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For E2
  // 82 AC the value goes 0x2, 0x82, 0x20AC.
  char32_t code_point = lead & (0x7F >> rule.length);
  for (std::size_t k = 1; k < rule.length; ++k) {
    const unsigned char low = k == 1 ? rule.second_low : 0x80;
    const unsigned char high = k == 1 ? rule.second_high : 0xBF;
    if (k >= bytes.size()) return {U'\uFFFD', k, false};
    const auto next = static_cast<unsigned char>(bytes[k]);
    // k is the number of bytes that fitted so far, so E2 82 41 gives length 2 and the 0x41 is
    // decoded afresh.
    if (next < low || next > high) return {U'\uFFFD', k, false};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, rule.length, true};
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i += ascii_run(bytes, i);
    // The run may have reached the end, and decode_utf8_char reads bytes[0] without a check.
    if (i == bytes.size()) break;
    const Utf8Char c = decode_utf8_char(bytes.substr(i));
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  // A first guess only: a single bad byte grows to the three bytes of U+FFFD.
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t plain = ascii_run(bytes, i);
    text.append(bytes.substr(i, plain));
    i += plain;
    if (i == bytes.size()) break;
    const Utf8Char c = decode_utf8_char(bytes.substr(i));
    text.append(c.valid ? bytes.substr(i, c.length) : kReplacement);
    i += c.length;
  }
  return text;
}

bool has_visible_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = decode_utf8_char(text.substr(i));
    if (!c.valid || !is_white_space(c.code_point)) return true;
    i += c.length;
  }
  return false;
}

// The branches give 1 to 4 bytes; U+20AC takes the third and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace keyvane
