/*
 * Sorts addresses by their text alone into those the web view may load, those handed to the
 * desktop and those refused. The checks cut an address up with split_uri and compare the parts
 * with the page's origin in is_origin. An address that cannot be cut up counts as foreign or is
 * refused. Nothing is kept between calls.
 */
#include "shell/rules/navigation_rules.hpp"

#include <algorithm>
#include <optional>

namespace keyvane::shell {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The parts of an absolute URI (RFC 3986) that the rules look at.
struct UriParts {
  std::string scheme;  // lower case
  bool has_authority = false;
  // The views point into the text given to split_uri and must not outlive it.
  std::string_view userinfo;
  bool has_userinfo = false;
  std::string_view host;
  bool has_port = false;
  std::string_view path;  // without query and fragment
};

std::optional<UriParts> split_uri(std::string_view text) {
  // Nothing the engine hands over legitimately carries white space or control characters.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
    return std::nullopt;
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  const bool scheme_ok = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
  if (!scheme_ok) return std::nullopt;
  UriParts parts;
  parts.scheme = lowered(scheme);
  std::string_view rest = text.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    parts.has_authority = true;
    rest.remove_prefix(2);
    const std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    parts.path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      parts.has_userinfo = true;
      parts.userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
    }
    // A host in brackets (IPv6) may hold colons of its own.
    const std::size_t bracket = authority.rfind(']');
    const std::size_t port = authority.rfind(':');
    // In [::1] the last colon stands before the bracket, so there is no port; in [::1]:80 it
    // stands after.
    if (port != std::string_view::npos && (bracket == std::string_view::npos || port > bracket)) {
      parts.has_port = true;
      authority = authority.substr(0, port);
    }
    parts.host = authority;
  } else {
    parts.path = rest;
  }
  return parts;
}

// Even the default port written out makes an address foreign. The origin's own fields are compared
// as they are, so they must be lower case.
bool is_origin(const PageOrigin& origin, const UriParts& parts) {
  return parts.scheme == origin.scheme && parts.has_authority && !parts.has_userinfo &&
         !parts.has_port && lowered(parts.host) == origin.host;
}

}  // namespace

std::string own_uri(const PageOrigin& origin, std::string_view path) {
  return std::string(origin.scheme) + "://" + std::string(origin.host) + "/" + std::string(path);
}

bool is_own_origin(const PageOrigin& origin, std::string_view text) {
  auto parts = split_uri(text);
  return parts && is_origin(origin, *parts);
}

std::string own_path(const PageOrigin& origin, std::string_view text) {
  auto parts = split_uri(text);
  if (!parts || !is_origin(origin, *parts)) return {};
  // A bare origin gives "/", since an empty result means a foreign address.
  return parts->path.empty() ? "/" : std::string(parts->path);
}

NavigationVerdict judge_navigation(const NavigationRequest& request, const PageOrigin& origin,
                                   std::span<const std::string> external_schemes) {
  auto parts = split_uri(request.uri);
  if (!parts) return NavigationVerdict::refuse;
  // The scheme was lowered by split_uri, so entries must be lower case to match.
  const bool external = std::find(external_schemes.begin(), external_schemes.end(),
                                  parts->scheme) != external_schemes.end();
  // Ctrl or Shift counts only with a link click; a script's load with the key held is judged as a
  // plain load below.
  if (request.new_window || (request.link_click && request.ctrl_or_shift)) {
    // The program's own pages are no desktop link, even where their scheme is https: a
    // browser would only knock at this machine's own port 443.
    return external && !is_origin(origin, *parts) ? NavigationVerdict::open_externally
                                                  : NavigationVerdict::refuse;
  }
  // A plain click on an external link ends here and is refused, not sent to the desktop.
  return is_origin(origin, *parts) ? NavigationVerdict::load : NavigationVerdict::refuse;
}

}  // namespace keyvane::shell
