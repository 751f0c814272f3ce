#pragma once
// Where the web view keeps what it stores for the page (localStorage, its cache).
#include <optional>
#include <string>
#include <string_view>

namespace keyvane::shell {

struct WebDataDirs {
  std::string data;  // persistent: localStorage and the engine's other site data
  std::string cache;
};

// Beside the store's folder, never inside it: $XDG_DATA_HOME/IDENTIFIER.webview (or under
// $HOME/.local/share), and the cache under $XDG_CACHE_HOME (or $HOME/.cache). Nothing when
// no data folder can be resolved.
std::optional<WebDataDirs> web_data_dirs(std::string_view identifier);

}  // namespace keyvane::shell
