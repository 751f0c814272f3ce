// The desktop's icons as the build wrote them: every theme size is the key of the window icon,
// on a transparent ground, and the scalable SVG draws that same key.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// RGBA rows without padding, straight (not premultiplied) alpha, as gdk-pixbuf reads them.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* at(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

::testing::AssertionResult load(const std::string& file, int size, Picture& out) {
  GError* error = nullptr;
  GdkPixbuf* raw = size > 0 ? gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, &error)
                            : gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (!raw) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return ::testing::AssertionFailure() << "could not load " << file << ": " << message;
  }
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> image(raw, g_object_unref);
  if (!gdk_pixbuf_get_has_alpha(raw) || gdk_pixbuf_get_n_channels(raw) != 4) {
    return ::testing::AssertionFailure() << file << " has no alpha channel";
  }
  out.width = gdk_pixbuf_get_width(raw);
  out.height = gdk_pixbuf_get_height(raw);
  const int stride = gdk_pixbuf_get_rowstride(raw);
  const guint8* pixels = gdk_pixbuf_read_pixels(raw);
  out.rgba.clear();
  for (int y = 0; y < out.height; ++y) {
    out.rgba.insert(out.rgba.end(), pixels + std::size_t(y) * stride,
                    pixels + std::size_t(y) * stride + std::size_t(out.width) * 4);
  }
  return ::testing::AssertionSuccess();
}

std::string icon_dir() { return KEYVANE_THEME_ICON_DIR; }
std::string png_of(int size) {
  return icon_dir() + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" +
         KEYVANE_APP_ID + ".png";
}

std::vector<std::uint8_t> window_icon() {
  std::ifstream in(KEYVANE_WINDOW_ICON_RGBA, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How far apart two pictures of one size are: the largest coverage difference of any pixel,
// and the largest colour difference where both are solid.
struct Distance {
  int max_alpha = 0;
  int max_solid_colour = 0;
};
Distance distance(const Picture& a, const Picture& b) {
  Distance d;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::uint8_t* p = a.at(x, y);
      const std::uint8_t* q = b.at(x, y);
      d.max_alpha = std::max(d.max_alpha, std::abs(p[3] - q[3]));
      if (p[3] == 255 && q[3] == 255) {
        for (int c = 0; c < 3; ++c)
          d.max_solid_colour = std::max(d.max_solid_colour, std::abs(p[c] - q[c]));
      }
    }
  }
  return d;
}

class ThemeIconSize : public ::testing::TestWithParam<int> {};

TEST_P(ThemeIconSize, IsASquareKeyOnATransparentGround) {
  const int size = GetParam();
  Picture png;
  ASSERT_TRUE(load(png_of(size), 0, png));
  EXPECT_EQ(png.width, size);
  EXPECT_EQ(png.height, size);
  for (const auto& [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
    EXPECT_EQ(png.at(x, y)[3], 0) << "corner " << x << "," << y << " is not transparent";
  }
  // The bow's middle is its hole; the shaft, a little right of the middle, is solid blue.
  EXPECT_EQ(png.at(size * 10 / 32, size / 2)[3], 0);
  const std::uint8_t* shaft = png.at(size * 20 / 32, size * 15 / 32);
  EXPECT_EQ(shaft[3], 255);
  EXPECT_GT(shaft[2], shaft[0] + 80) << "the shaft is not blue";
}

TEST_P(ThemeIconSize, ScalableIconDrawsTheSameKey) {
  const int size = GetParam();
  Picture png, svg;
  ASSERT_TRUE(load(png_of(size), 0, png));
  ASSERT_TRUE(load(icon_dir() + "/scalable/apps/" + KEYVANE_APP_ID + ".svg", size, svg));
  ASSERT_EQ(svg.width, size);
  ASSERT_EQ(svg.height, size);
  const Distance d = distance(png, svg);
  // Edges are smoothed differently by the two renderers; shapes and shading must agree.
  EXPECT_LE(d.max_alpha, 40);
  EXPECT_LE(d.max_solid_colour, 4);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThemeIconSize, ::testing::Values(16, 32, 48, 128, 256));

TEST(ThemeIcons, ThirtyTwoPixelIconIsTheWindowIcon) {
  Picture png;
  ASSERT_TRUE(load(png_of(32), 0, png));
  const auto window = window_icon();
  ASSERT_EQ(window.size(), 32u * 32u * 4u) << "window icon " << KEYVANE_WINDOW_ICON_RGBA;
  // Fully transparent pixels carry no colour worth comparing.
  for (std::size_t i = 0; i < window.size(); i += 4) {
    if (window[i + 3] == 0 && png.rgba[i + 3] == 0) continue;
    ASSERT_TRUE(std::equal(window.begin() + i, window.begin() + i + 4, png.rgba.begin() + i))
        << "pixel " << i / 4 << " differs";
  }
}

}  // namespace
