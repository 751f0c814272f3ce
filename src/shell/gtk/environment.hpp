#pragma once
// What the GTK window's process takes out of its environment and puts into it before GTK or
// WebKit has looked at it (prepare_process_environment, shell.hpp, does all of it in order).
// None of it touches the toolkit, so it is tested without a display.
#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/script_engine_defaults.h"

namespace keyvane::shell {

// The variables with which WebKit offers a page for remote inspection on a local port, where
// anyone on the machine who reaches the port can drive the page and read the catalogue.
inline constexpr std::array<const char*, 2> REMOTE_INSPECTION_VARIABLES{
    "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};

// Removes them from the environment. In the test automation mode (KEYVANE_AUTOMATION=1)
// WEBKIT_INSPECTOR_SERVER stays, as long as it names a loopback address (127.0.0.0/8 or ::1,
// with a port): WebKitWebDriver sets it to reach the window, and any other address would offer
// the page, keys and all, to the network. Any other value is refused with the one line to
// print, and the program must not start.
std::expected<void, std::string> close_remote_inspection();

// Whether WEBKIT_INSPECTOR_SERVER's value ("ADDRESS:PORT", "[ADDRESS]:PORT" for IPv6, as WebKit
// reads it) names a port on a loopback address.
bool is_loopback_inspector_address(std::string_view value);

// The script engine's settings of script_engine_defaults.h, as NAME and VALUE.
inline constexpr auto SCRIPT_ENGINE_DEFAULTS =
    std::to_array<std::pair<const char*, const char*>>({KEYVANE_SCRIPT_ENGINE_DEFAULTS});

// Sets them where the environment does not already: a value someone set on purpose, to study
// the engine, stays.
void set_script_engine_defaults();

}  // namespace keyvane::shell
