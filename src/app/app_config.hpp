#pragma once
// The fixed configuration the window is opened from and the page files it serves. All of it
// is made by the build; nothing here is read from disk at run time.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/rules/asset_table.hpp"
#include "shell/shell.hpp"

namespace keyvane {

// Drawn at build time (icons/).
extern const std::array<std::uint8_t, shell::WINDOW_ICON_BYTES> WINDOW_ICON_RGBA;

// Sorted by path; generated from the page build's output (ui/).
extern const std::span<const shell::EmbeddedAsset> EMBEDDED_ASSETS;

// What the one window may do beyond the program's own commands: here only hand links of
// these schemes to the desktop.
struct MainCapability {
  std::vector<std::string> open_url_schemes;
};

struct AppConfig {
  std::string product_name;
  int version_major = 0, version_minor = 0, version_micro = 0;
  std::string identifier;
  shell::WindowSpec window;
  MainCapability capability;
};

AppConfig make_app_config();

}  // namespace keyvane
