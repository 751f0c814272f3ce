#pragma once
// How the real tool reads an --auth-key=file:PATH value: the file's whole text, with the white
// space around it trimmed as Go's strings.TrimSpace trims it (Unicode's White_Space set), as
// tailscale 1.103.0 does in cmd/tailscale/cli/up.go:211-219 (`resolveValueFromFile`).
#include <cstddef>
#include <string>
#include <string_view>

namespace keyvane::fake {

// The length of the white-space character that `text` starts (or, with `from_end`, ends) with;
// 0 when there is none.
inline std::size_t white_space_at(std::string_view text, bool from_end) {
  static constexpr std::string_view kSpaces[] = {"\t",           "\n",           "\v",
                                                 "\f",           "\r",           " ",
                                                 "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                                 "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                                 "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                                 "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                                 "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                                 "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                                 "\xE3\x80\x80"};
  for (std::string_view space : kSpaces) {
    if (from_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
  }
  return 0;
}

inline std::string trim_key(std::string_view text) {
  while (std::size_t n = white_space_at(text, false)) text.remove_prefix(n);
  while (std::size_t n = white_space_at(text, true)) text.remove_suffix(n);
  return std::string(text);
}

}  // namespace keyvane::fake
