/*
 * Gathers constants into a fresh AppConfig, returned by value so that the caller may move its
 * parts out; the product name doubles as the window's title.
 */
#include "app/app_config.hpp"

#include "common/build_config.hpp"

namespace keyvane {

AppConfig make_app_config() {
  AppConfig config;
  config.product_name = PRODUCT_NAME;
  config.version_major = PRODUCT_VERSION_MAJOR;
  config.version_minor = PRODUCT_VERSION_MINOR;
  config.version_micro = PRODUCT_VERSION_MICRO;
  config.identifier = APP_IDENTIFIER;
  config.window.content = "index.html";
  config.window.title = PRODUCT_NAME;
  config.window.width = 800.0;
  config.window.height = 600.0;
  config.window.icon = WINDOW_ICON_RGBA;
  // Schemes are listed without their colon.
  config.capability.open_url_schemes = {"http", "https", "mailto", "tel"};
  return config;
}

}  // namespace keyvane
