#pragma once
// The switches only tests and benchmarks turn on, read from the environment at start-up:
// KEYVANE_AUTOMATION=1 lets WebKitWebDriver drive the window, KEYVANE_STARTUP_PROBE=TEXT
// reports when TEXT is first drawn. Nothing changes for a user who sets neither.
#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace keyvane::shell {

struct AutomationSwitches {
  bool automation = false;
  const char* startup_probe = nullptr;  // the text to wait for, or none
};

AutomationSwitches read_automation_switches();

// Lets an automation session drive `view` (made with is-controlled-by-automation set), telling
// the session it drives `context`'s product. Only with the switch on.
void allow_automation(WebKitWebContext* web_context, WebKitWebView* view,
                      const ShellContext& context);

// With KEYVANE_STARTUP_PROBE=TEXT set, the first frame drawn after TEXT appears in the page
// prints one line to standard error, once for each load of the page: "keyvane-startup-probe",
// the monotonic clock in microseconds and the page's timeline as JSON (milliseconds since its
// navigation started: responseEnd, domContentLoaded, seen, styled, laidOut, drawn, and "mark
// NAME" for each performance.mark the page made). Nothing changes on screen.
void install_startup_probe(WebKitUserContentManager* manager, const char* text);

}  // namespace keyvane::shell
