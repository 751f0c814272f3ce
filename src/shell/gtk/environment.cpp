/*
 * Settles the process's environment in a fixed order: the display backend, then the inspection
 * variables, then the script engine's defaults. A failure ends the sequence and is returned, with
 * the changes made so far left in place. Much of the code is a strict parser that decides whether
 * an inspector address is loopback; one helper reads its ports, IPv4 parts and IPv6 groups alike.
 */
#include "shell/gtk/environment.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.hpp"
#include "shell/shell.hpp"

namespace keyvane::shell {

namespace {

// A whole number in [0, limit] written in `base` with at most `digits` digits.
std::optional<unsigned> number(std::string_view text, int base, std::size_t digits,
                               unsigned limit) {
  // The length limit also refuses extra leading zeros: "0127" is too long for a three-digit part.
  if (text.empty() || text.size() > digits) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Parsing stops at the first character that is not a digit of the base, so the end has to be
  // compared too: "80x" would otherwise pass as 80.
  if (error != std::errc{} || end != text.data() + text.size() || value > limit) {
    return std::nullopt;
  }
  return value;
}

// Dotted decimal with four parts, as inet_pton (and so GLib, and so WebKit) takes it; the first
// part must be 127.
bool is_ipv4_loopback(std::string_view text) {
  std::array<unsigned, 4> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The last part takes all that is left. With "127.0.0.1.5" that is "1.5", which is refused at
    // its dot, while "127.1" fails earlier for want of a second dot.
    const std::size_t dot = i + 1 < parts.size() ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return false;
    const auto part = number(text.substr(0, dot), 10, 3, 255);
    if (!part) return false;
    parts[i] = *part;
    // The last part has no dot after it, so one past it would lie beyond the end of the text; the
    // minimum keeps the removal within bounds.
    text.remove_prefix(std::min(text.size(), dot + 1));
  }
  return parts[0] == 127;
}

// Whether the text is ::1 in any of its spellings (0:0:0:0:0:0:0:1, ::0:1, ...).
bool is_ipv6_loopback(std::string_view text) {
  std::vector<unsigned> head, tail;
  bool gap = false;
  const std::size_t double_colon = text.find("::");
  // An empty side of "::" is fine and adds no groups. An empty group within a side is not, which
  // also refuses ":::" and a second "::".
  auto groups = [](std::string_view part, std::vector<unsigned>& into) {
    if (part.empty()) return true;
    for (std::size_t start = 0;;) {
      const std::size_t colon = part.find(':', start);
      const auto group = number(part.substr(start, colon - start), 16, 4, 0xffff);
      if (!group) return false;
      into.push_back(*group);
      if (colon == std::string_view::npos) return true;
      start = colon + 1;
    }
  };
  if (double_colon != std::string_view::npos) {
    gap = true;
    if (!groups(text.substr(0, double_colon), head) ||
        !groups(text.substr(double_colon + 2), tail)) {
      return false;
    }
  } else if (!groups(text, head)) {
    return false;
  }
  const std::size_t written = head.size() + tail.size();
  // A "::" has to stand for at least one group, so at most seven may be written beside it; without
  // one, all eight must be.
  if (gap ? written > 7 : written != 8) return false;
  std::vector<unsigned> all = head;
  // Zeros fill the gap: for "0::1" the head grows from one group to seven, and the tail's 1 makes
  // eight. The count check above ensures that this never cuts the head short.
  all.resize(8 - tail.size(), 0);
  all.insert(all.end(), tail.begin(), tail.end());
  return std::ranges::all_of(all.begin(), all.end() - 1, [](unsigned g) { return g == 0; }) &&
         all.back() == 1;
}

}  // namespace

bool is_loopback_inspector_address(std::string_view value) {
  // The last colon sets off the port, since an IPv6 host has colons of its own: "[::1]:9222"
  // splits into "[::1]" and "9222".
  const std::size_t colon = value.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // A port that does not parse becomes 0, so it is refused together with a written port 0.
  if (!number(value.substr(colon + 1), 10, 5, 65535).value_or(0)) return false;
  std::string_view host = value.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return is_ipv6_loopback(host.substr(1, host.size() - 2));
  }
  return is_ipv4_loopback(host) || is_ipv6_loopback(host);
}

std::expected<void, std::string> close_remote_inspection() {
  const bool automation = get_env("KEYVANE_AUTOMATION") == "1";
  for (const char* name : REMOTE_INSPECTION_VARIABLES) {
    if (automation && std::string_view(name) == "WEBKIT_INSPECTOR_SERVER") continue;
    unset_env(name);
  }
  if (auto server = get_env("WEBKIT_INSPECTOR_SERVER");
      server && !is_loopback_inspector_address(*server)) {
    return std::unexpected(
        "WEBKIT_INSPECTOR_SERVER must name a port on a loopback address "
        "(127.0.0.0/8 or ::1), not \"" +
        *server + "\": any other would open the catalogue to the network");
  }
  return {};
}

void set_script_engine_defaults() {
  for (const auto& [name, value] : SCRIPT_ENGINE_DEFAULTS) {
    // A variable that cannot be set leaves the engine at its own thresholds: more memory, never
    // a wrong result.
    if (!get_env(name)) (void)set_env(name, value);
  }
}

std::expected<void, std::string> prepare_process_environment() {
  // Every child (the Tailscale tool) inherits this, and GTK reads it before opening a display.
  if (auto set = set_env("GDK_BACKEND", "x11"); !set) {
    return std::unexpected("could not set GDK_BACKEND: " + set.error());
  }
  if (auto closed = close_remote_inspection(); !closed) return closed;
  set_script_engine_defaults();
  return {};
}

}  // namespace keyvane::shell
