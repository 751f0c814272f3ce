#pragma once
// Which loads the web view may make and which links go to the desktop. GLib only, no WebKit.
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace keyvane::shell {

inline constexpr const char* OWN_SCHEME = "keyvane";
inline constexpr const char* OWN_HOST = "localhost";

// keyvane://localhost/ followed by `path` (without its leading "/").
std::string own_uri(std::string_view path);

// True only for the program's own origin: scheme, host and no port or user part.
bool is_own_origin(std::string_view uri);

enum class NavigationVerdict { load, open_externally, refuse };

struct NavigationRequest {
  std::string uri;
  bool new_window = false;     // the page asked for a new window (target=_blank, open())
  bool link_click = false;     // a link was clicked (not a script, form or reload)
  bool ctrl_or_shift = false;  // held during that click
};

// Any frame, top or nested, loads only the program's own origin. Links of `external_schemes`
// that ask for a new window, or are clicked with Ctrl or Shift, go to the desktop; nothing
// else ever leaves the program.
NavigationVerdict judge_navigation(const NavigationRequest& request,
                                   std::span<const std::string> external_schemes);

}  // namespace keyvane::shell
