/*
 * Answers the web view's requests for the program's own scheme out of the embedded asset table.
 * Registration gives WebKit a callback and a bare pointer to the table; each request then goes
 * through an origin check, a path lookup and decompression, and is finished with either an error
 * or a 200 response built in memory.
 */
#include "shell/gtk/asset_scheme.hpp"

#include <string>

#include "shell/rules/navigation_rules.hpp"

namespace keyvane::shell {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  if (!is_own_origin(GTK_ORIGIN, webkit_uri_scheme_request_get_uri(request))) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown origin");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const EmbeddedAsset& asset = assets->lookup(webkit_uri_scheme_request_get_path(request));
  auto content = decompress_asset(asset);
  if (!content) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, content.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Taken before the next line moves the content away; the response and its Content-Length both
  // use it.
  const auto size = static_cast<gint64>(content->size());
  // The string moves to the heap so that the bytes can point into its buffer without a copy. The
  // stream keeps its own reference to the bytes, so the string is deleted only once the last
  // holder lets go.
  auto* owned = new std::string(std::move(*content));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  const std::string type(asset.content_type);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const bool text = type.starts_with("text/") || type == "image/svg+xml";
  // Text types and SVG get a charset: "text/css" goes out as "text/css; charset=utf-8",
  // "image/png" as it is. The joined string is a temporary that lives just until this call
  // returns.
  soup_message_headers_append(headers, "Content-Type",
                              text ? (type + "; charset=utf-8").c_str() : type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets) {
  const std::string scheme(GTK_ORIGIN.scheme);
  // The cast only fits the table into an untyped pointer; the callback reads it as const again. No
  // destroy function is given, since the table is not owned here.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace keyvane::shell
