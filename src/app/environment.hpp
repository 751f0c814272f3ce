#pragma once
#include <array>
#include <utility>

namespace keyvane {

// The variables with which WebKit offers a page for remote inspection on a local port, where
// anyone on the machine who reaches the port can drive the page and read the catalogue.
inline constexpr std::array<const char*, 2> REMOTE_INSPECTION_VARIABLES{
    "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};

// The switches WebView2 adds to its browser process for every program that starts it, which
// open the same door when they name Chromium's remote debugging (--remote-debugging-port=9222,
// as Microsoft's guide to debugging WebView2 programs sets it).
inline constexpr const char* WEBVIEW2_BROWSER_ARGUMENTS = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// Removes them from the environment before the window starts: the WebKit ones always, the
// WebView2 switches when they ask for remote debugging (others, such as --disable-gpu, stay). In
// the test automation mode (KEYVANE_AUTOMATION=1) WEBKIT_INSPECTOR_SERVER stays: WebKitWebDriver
// sets it to reach the window.
void close_remote_inspection();

// JavaScriptCore's tier-up thresholds, which the web process reads from its environment. At the
// engine's own (500 calls or loop turns; 100 for code compiled once before) the page's start-up
// code, run a few hundred times at most, goes through the baseline JIT, and its compiled code and
// profiles stay as long as the page: some 6 MiB, a quarter of the web process's heap, and the
// compiling slows the start. At 20,000 only what runs in earnest is compiled (the tree's filter
// over thousands of keys, which keeps its speed past the first keystroke). bench/startup.mjs and
// bench/page-filter.mjs weigh both. WebView2's engine reads none of them.
inline constexpr std::array<std::pair<const char*, const char*>, 2> SCRIPT_ENGINE_DEFAULTS{{
    {"JSC_thresholdForJITAfterWarmUp", "20000"},
    {"JSC_thresholdForJITSoon", "20000"},
}};

// Sets them where the environment does not already: a value someone set on purpose, to study
// the engine, stays.
void set_script_engine_defaults();

}  // namespace keyvane
