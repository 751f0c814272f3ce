// Build-time generator of the desktop's icons: the key artwork as PNGs of the icon theme's
// usual sizes and as one scalable SVG, laid out as an icon theme folder.
//
//   make_theme_icons OUT_DIR NAME   ->  OUT_DIR/{16x16,...,256x256}/apps/NAME.png
//                                       OUT_DIR/scalable/apps/NAME.svg
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "key_artwork.hpp"

namespace {

constexpr std::array<int, 5> kSizes{16, 32, 48, 128, 256};

// The pixbuf borrows the pixel buffer instead of copying it (the null arguments name no release
// function), so `pixels` must outlive `image`. Rows are packed with no padding: at size 48 the row
// stride is 48 * 4 = 192 bytes.
bool write_png(const std::filesystem::path& file, int size) {
  auto pixels = keyvane::artwork::draw(size);
  GdkPixbuf* image = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, size,
                                              size, size * 4, nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(image, file.c_str(), "png", &error, nullptr);
  g_object_unref(image);
  if (!saved) {
    std::cerr << "make_theme_icons: could not write " << file.string() << ": "
              << (error ? error->message : "unknown error") << "\n";
    g_clear_error(&error);
  }
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_theme_icons OUT_DIR NAME\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::string name = argv[2];
  std::error_code ec;
  for (const int size : kSizes) {
    // Size 48 gives OUT_DIR/48x48/apps.
    const auto dir = root / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    // A folder that already exists is no error, so a second run into the same place works and
    // overwrites the icons.
    std::filesystem::create_directories(dir, ec);
    // With `ec` set no drawing is tried. Otherwise write_png has printed its own reason, so only
    // the folder's failure is reported here.
    if (ec || !write_png(dir / (name + ".png"), size)) {
      if (ec)
        std::cerr << "make_theme_icons: could not make " << dir.string() << ": " << ec.message()
                  << "\n";
      return 1;
    }
  }
  const auto dir = root / "scalable" / "apps";
  std::filesystem::create_directories(dir, ec);
  std::ofstream svg(dir / (name + ".svg"), std::ios::binary | std::ios::trunc);
  svg << keyvane::artwork::svg();
  // A stream that could not open ignores what is written to it and stays failed, so this one test
  // covers the folder and the opening too.
  if (ec || !svg) {
    std::cerr << "make_theme_icons: could not write " << (dir / (name + ".svg")).string() << "\n";
    return 1;
  }
  return 0;
}
