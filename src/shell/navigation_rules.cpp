/*
 * Sorts each load by the parts of its URI into load it here, hand it to the desktop, or refuse it.
 * judge_navigation parses the text first and refuses whatever does not parse, then tests the
 * scheme against the caller's list. is_own_origin has the last word on what may load in the
 * window.
 */
#include "shell/navigation_rules.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace keyvane::shell {

std::string own_uri(std::string_view path) {
  return std::string(OWN_SCHEME) + "://" + OWN_HOST + "/" + std::string(path);
}

namespace {

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

std::unique_ptr<GUri, UriDeleter> parse(std::string_view text) {
  return std::unique_ptr<GUri, UriDeleter>(
      g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, nullptr));
}

std::string lower_scheme(GUri* uri) {
  std::string scheme = g_uri_get_scheme(uri);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return scheme;
}

}  // namespace

bool is_own_origin(std::string_view text) {
  auto uri = parse(text);
  if (!uri) return false;
  const char* host = g_uri_get_host(uri.get());
  return lower_scheme(uri.get()) == OWN_SCHEME && host && g_ascii_strcasecmp(host, OWN_HOST) == 0 &&
         g_uri_get_port(uri.get()) == -1 && g_uri_get_userinfo(uri.get()) == nullptr;
}

NavigationVerdict judge_navigation(const NavigationRequest& request,
                                   std::span<const std::string> external_schemes) {
  auto uri = parse(request.uri);
  if (!uri) return NavigationVerdict::refuse;
  const bool external = std::find(external_schemes.begin(), external_schemes.end(),
                                  lower_scheme(uri.get())) != external_schemes.end();
  // These requests never load in the window: the program's own page is refused here too, unless
  // its scheme is listed.
  if (request.new_window || (request.link_click && request.ctrl_or_shift)) {
    return external ? NavigationVerdict::open_externally : NavigationVerdict::refuse;
  }
  return is_own_origin(request.uri) ? NavigationVerdict::load : NavigationVerdict::refuse;
}

}  // namespace keyvane::shell
