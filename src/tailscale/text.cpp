#include "tailscale/text.hpp"

#include <cstdio>

#include "platform/process.hpp"

namespace keyvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadRule {
  int continuation_bytes;  // 0: not a lead byte
  unsigned char second_low;
  unsigned char second_high;
};

// Table 3-7 of the Unicode standard: the allowed range of the second byte depends on the
// first, which excludes overlong forms, surrogates and code points above U+10FFFF.
LeadRule lead_rule(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      // Runs of ASCII are copied whole; floods of plain output are the common case.
      std::size_t end = i + 1;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
      text.append(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    const LeadRule rule = lead_rule(lead);
    if (rule.continuation_bytes == 0) {
      text.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    bool complete = true;
    for (int k = 0; k < rule.continuation_bytes; ++k, ++end) {
      const unsigned char low = k == 0 ? rule.second_low : 0x80;
      const unsigned char high = k == 0 ? rule.second_high : 0xBF;
      if (end >= bytes.size() || static_cast<unsigned char>(bytes[end]) < low ||
          static_cast<unsigned char>(bytes[end]) > high) {
        complete = false;
        break;
      }
    }
    // An incomplete sequence is replaced once; the byte that broke it starts afresh.
    text.append(complete ? bytes.substr(i, end - i) : kReplacement);
    i = end;
  }
  return text;
}

bool has_visible_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t c = lead;
    std::size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0x80) {
      return true;  // not valid UTF-8, so certainly not white space
    }
    if (i + length > text.size()) return true;
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (text[i + k] & 0x3F);
    if (!is_white_space(c)) return true;
    i += length;
  }
  return false;
}

std::string render_exit_code(std::int32_t code) {
  if (code >= 0) return "exit code: " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<std::uint32_t>(code));
  return std::string("exit code: ") + hex;
}

std::string render_exit_signal(int signal) {
  std::string text = "signal: " + std::to_string(signal);
  const std::string name = signal_name(signal);
  if (!name.empty()) text += " (" + name + ")";
  return text;
}

}  // namespace keyvane
