#include "shell/gtk/web_data.hpp"

#include "platform/data_dir.hpp"
#include "platform/env.hpp"

namespace keyvane::shell {

std::optional<WebDataDirs> web_data_dirs(std::string_view identifier) {
  const std::string folder = std::string(identifier) + ".webview";
  // The same rule that places the catalogue's folder, so the two always stand side by side.
  auto data = resolve_data_dir(folder);
  if (!data) return std::nullopt;
  std::optional<std::string> cache_base = absolute_path_env("XDG_CACHE_HOME");
  if (!cache_base) {
    if (auto home = absolute_path_env("HOME")) cache_base = *home + "/.cache";
  }
  WebDataDirs dirs;
  dirs.data = data->string();
  dirs.cache = cache_base ? *cache_base + "/" + folder : dirs.data + "/cache";
  return dirs;
}

}  // namespace keyvane::shell
