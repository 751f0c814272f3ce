// The page's files on Windows: the runtime's requests for the page's own origin, answered from
// the asset table (WebResourceRequested).
#include <windows.h>
// After windows.h, which it needs.
#include <shlwapi.h>

#include <string>

#include "platform/wide_win32.hpp"
#include "shell/rules/asset_table.hpp"
#include "shell/rules/navigation_rules.hpp"
#include "shell/win32/window.hpp"

namespace keyvane::shell {

using namespace webview2;

HRESULT on_resource(Window& win, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR raw = nullptr;
  if (FAILED(request->get_Uri(&raw))) return S_OK;
  const std::string path = own_path(WEBVIEW2_ORIGIN, take_string(raw));
  if (path.empty()) return S_OK;  // not ours: the runtime answers it (and finds nothing)

  const EmbeddedAsset& asset = win.context->assets.lookup(path);
  auto content = decompress_asset(asset);
  int status = 200;
  const wchar_t* reason = L"OK";
  std::string type(asset.content_type);
  if (!content) {
    status = 500;
    reason = L"Internal Server Error";
    type = "text/plain";
    content = content.error();
  }
  const bool text = type.starts_with("text/") || type == "image/svg+xml";
  const std::string headers = "Content-Type: " + type + (text ? "; charset=utf-8" : "") +
                              "\r\nContent-Length: " + std::to_string(content->size());
  ComPtr<IStream> stream = ComPtr<IStream>::adopt(::SHCreateMemStream(
      reinterpret_cast<const BYTE*>(content->data()), static_cast<UINT>(content->size())));
  if (!stream) return S_OK;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(win.environment->CreateWebResourceResponse(
          stream.get(), status, reason, widen(headers).c_str(), response.put()))) {
    args->put_Response(response.get());
  }
  return S_OK;
}

}  // namespace keyvane::shell
