#pragma once
// The fixed configuration the window is opened from and the page files it serves. All of it
// is made by the build; nothing here is read from disk at run time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keyvane {

inline constexpr int WINDOW_ICON_SIZE = 32;
inline constexpr std::size_t WINDOW_ICON_BYTES = WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4;
// Rows top to bottom, 4 bytes a pixel: red, green, blue, alpha (generated at build time).
extern const std::array<std::uint8_t, WINDOW_ICON_BYTES> WINDOW_ICON_RGBA;

struct WindowSpec {
  std::string label;
  std::string content;  // page path inside the asset table, without the leading "/"
  std::string title;
  double width = 0;
  double height = 0;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

// What the window labelled `window` may do beyond the program's own commands: here only hand
// links of these schemes to the desktop.
struct MainCapability {
  std::string window;
  std::vector<std::string> open_url_schemes;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  int version_major = 0, version_minor = 0, version_micro = 0;
  std::string identifier;
  std::vector<WindowSpec> windows;
  MainCapability capability;
  std::span<const std::uint8_t> window_icon;  // WINDOW_ICON_SIZE square, RGBA
};

// One page file, Brotli-compressed by the build.
struct EmbeddedAsset {
  std::string_view path;  // absolute page path, e.g. "/index.html"
  std::string_view content_type;
  std::span<const std::uint8_t> compressed;
  std::size_t size;  // bytes after decompression
};
// Sorted by path; generated from the page build's output.
extern const std::span<const EmbeddedAsset> EMBEDDED_ASSETS;

class AssetTable {
 public:
  static std::expected<AssetTable, std::string> build(std::span<const EmbeddedAsset> entries);

  // The file at exactly `path`, or the start document for "/" and every path the table lacks.
  const EmbeddedAsset& lookup(std::string_view path) const;
  const EmbeddedAsset* find(std::string_view path) const;
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  AssetTable(std::span<const EmbeddedAsset> entries, const EmbeddedAsset* index)
      : entries_(entries), index_(index) {}
  std::span<const EmbeddedAsset> entries_;
  const EmbeddedAsset* index_;
};

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset);

AppConfig make_app_config();

}  // namespace keyvane
