// Build-time generator of the Windows executable's icon: the key artwork as one .ico file with
// 16, 32 and 128 pixel images as 32-bit bitmaps and a 256 pixel image as PNG, the layout
// Windows itself uses since Vista (a PNG for the large size keeps the file small).
//
//   make_ico OUT.ico
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "key_artwork.hpp"

namespace {

struct Image {
  int size;
  bool png;
};
constexpr std::array<Image, 4> kImages{{{16, false}, {32, false}, {128, false}, {256, true}}};

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint32_t v) {
  out.push_back(v & 0xff);
  out.push_back((v >> 8) & 0xff);
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// A BITMAPINFOHEADER with twice the height (colour rows, then the mask's), the BGRA rows bottom
// to top, and the 1-bit mask that programs without alpha blending draw by: set where the key is
// fully transparent.
Bytes bitmap_image(int size) {
  const auto rgba = keyvane::artwork::draw(size);
  const std::uint32_t mask_row = ((size + 31) / 32) * 4;
  Bytes out;
  put32(out, 40);
  put32(out, size);
  put32(out, 2 * size);
  put16(out, 1);   // planes
  put16(out, 32);  // bits a pixel
  put32(out, 0);   // BI_RGB
  put32(out, size * size * 4 + mask_row * size);
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution and palette: unused
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    Bytes row(mask_row, 0);
    for (int x = 0; x < size; ++x) {
      if (rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0) {
        row[x / 8] |= 0x80 >> (x % 8);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

bool png_image(int size, Bytes& out, std::string& error) {
  auto pixels = keyvane::artwork::draw(size);
  GdkPixbuf* image = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, size,
                                              size, size * 4, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize length = 0;
  GError* failure = nullptr;
  const bool saved = gdk_pixbuf_save_to_buffer(image, &buffer, &length, "png", &failure, nullptr);
  g_object_unref(image);
  if (!saved) {
    error = failure ? failure->message : "unknown error";
    g_clear_error(&failure);
    return false;
  }
  out.assign(buffer, buffer + length);
  g_free(buffer);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_ico OUT.ico\n";
    return 2;
  }
  std::vector<Bytes> images;
  for (const Image& image : kImages) {
    Bytes data;
    std::string error;
    if (image.png) {
      if (!png_image(image.size, data, error)) {
        std::cerr << "make_ico: could not encode the " << image.size << " pixel PNG: " << error
                  << "\n";
        return 1;
      }
    } else {
      data = bitmap_image(image.size);
    }
    images.push_back(std::move(data));
  }

  Bytes file;
  put16(file, 0);  // reserved
  put16(file, 1);  // an icon, not a cursor
  put16(file, kImages.size());
  std::uint32_t offset = 6 + 16 * kImages.size();
  for (std::size_t i = 0; i < kImages.size(); ++i) {
    const int size = kImages[i].size;
    file.push_back(size >= 256 ? 0 : size);  // 0 stands for 256
    file.push_back(size >= 256 ? 0 : size);
    file.push_back(0);  // no palette
    file.push_back(0);
    put16(file, 1);   // planes
    put16(file, 32);  // bits a pixel
    put32(file, images[i].size());
    put32(file, offset);
    offset += images[i].size();
  }
  for (const Bytes& image : images) file.insert(file.end(), image.begin(), image.end());

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), file.size());
  if (!out) {
    std::cerr << "make_ico: could not write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
