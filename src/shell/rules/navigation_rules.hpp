#pragma once
// Which loads the web view may make and which links go to the desktop. No engine here, so it
// is tested on its own.
#include <span>
#include <string>
#include <string_view>

namespace keyvane::shell {

// Where the page is served from: one origin, answered from the asset table.
struct PageOrigin {
  std::string_view scheme;  // lower case
  std::string_view host;    // lower case
};

// WebKitGTK serves a scheme of the program's own.
inline constexpr PageOrigin GTK_ORIGIN{"keyvane", "localhost"};
// WebView2 answers requests to a host that no network has: *.localhost never leaves the machine.
inline constexpr PageOrigin WEBVIEW2_ORIGIN{"https", "keyvane.localhost"};

// The origin followed by "/" and `path` (without its leading "/").
std::string own_uri(const PageOrigin& origin, std::string_view path);

// True only for `origin` itself: its scheme and host (in any case), no port, no user part.
bool is_own_origin(const PageOrigin& origin, std::string_view uri);

// The path of a URI of `origin`, without query or fragment, "/" when it has none; empty when
// the URI is not of the origin.
std::string own_path(const PageOrigin& origin, std::string_view uri);

enum class NavigationVerdict { load, open_externally, refuse };

struct NavigationRequest {
  std::string uri;
  bool new_window = false;     // the page asked for a new window (target=_blank, open())
  bool link_click = false;     // a link was clicked (not a script, form or reload)
  bool ctrl_or_shift = false;  // held during that click
};

// Any frame, top or nested, loads only `origin`. Links of `external_schemes` that ask for a
// new window, or are clicked with Ctrl or Shift, go to the desktop unless they are of `origin`;
// nothing else ever leaves the program.
NavigationVerdict judge_navigation(const NavigationRequest& request, const PageOrigin& origin,
                                   std::span<const std::string> external_schemes);

}  // namespace keyvane::shell
