#pragma once
#include <array>

namespace keyvane {

// The variables with which WebKit offers a page for remote inspection on a local port, where
// anyone on the machine who reaches the port can drive the page and read the catalogue.
inline constexpr std::array<const char*, 2> REMOTE_INSPECTION_VARIABLES{
    "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};

// Removes them from the environment before the window starts. In the test automation mode
// (KEYVANE_AUTOMATION=1) WEBKIT_INSPECTOR_SERVER stays: WebKitWebDriver sets it to reach the
// window.
void close_remote_inspection();

}  // namespace keyvane
