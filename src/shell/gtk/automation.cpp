/*
 * Reads two switches from the environment and connects what each turns on to WebKit's signals. For
 * automation, a started session is told the product's name and version and is then handed the
 * existing view when it asks for one. For the probe, a script injected at document start posts a
 * message, which is printed to standard error with the native clock.
 */
#include "shell/gtk/automation.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "shell/gtk/startup_probe_script.h"

namespace keyvane::shell {

namespace {

// Shared by both automation handlers and owned by the "automation-started" connection, whose
// destroy function deletes it. The view is a bare pointer with no reference held.
struct Driven {
  WebKitWebView* view;
  std::string product_name;
  int major, minor, micro;
};

// Makes no new view: whatever the session asks for, it gets the one the window already shows.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Driven*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* driven = static_cast<Driven*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, driven->product_name.c_str());
  webkit_application_info_set_version(info, driven->major, driven->minor, driven->micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // No destroy function here, because the data belongs to the context's connection; deleting it
  // with a session would leave the next session a dangling pointer.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), driven);
}

constexpr char STARTUP_PROBE_SCRIPT[] = KEYVANE_STARTUP_PROBE_SCRIPT;

}  // namespace

AutomationSwitches read_automation_switches() {
  AutomationSwitches switches;
  const char* automation = std::getenv("KEYVANE_AUTOMATION");
  // Only the exact text "1" counts; "true" or "yes" leaves automation off.
  switches.automation = automation && std::string(automation) == "1";
  const char* probe = std::getenv("KEYVANE_STARTUP_PROBE");
  // An empty value counts as unset. The pointer leads into the environment itself, not to a copy,
  // so the variable must not be changed while it is in use.
  if (probe && *probe) switches.startup_probe = probe;
  return switches;
}

void allow_automation(WebKitWebContext* web_context, WebKitWebView* view,
                      const ShellContext& context) {
  // Lives as long as the context that may start sessions, which is the whole run.
  auto* driven = new Driven{view, context.product_name, context.version_major,
                            context.version_minor, context.version_micro};
  g_signal_connect_data(
      web_context, "automation-started", G_CALLBACK(on_automation_started), driven,
      [](gpointer data, GClosure*) { delete static_cast<Driven*>(data); }, GConnectFlags(0));
}

void install_startup_probe(WebKitUserContentManager* manager, const char* text) {
  gchar* quoted = g_strescape(text, nullptr);
  // The script is a printf format with the escaped text as its argument, so a literal percent sign
  // in it must be doubled. Escaping has already turned a"b into a\"b.
  gchar* source = g_strdup_printf(STARTUP_PROBE_SCRIPT, quoted);
  g_free(quoted);
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  g_free(source);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered below, so that no message can arrive with nothing
  // listening.
  g_signal_connect(
      manager, "script-message-received::keyvaneStartupProbe",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
        // The clock is read first, so that turning the timeline into text does not add to the time
        // reported.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        gchar* timeline = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
        // Seconds and nanoseconds become whole microseconds: 12 s and 345678 ns print as 12000345.
        std::fprintf(stderr, "keyvane-startup-probe %lld %s\n",
                     static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000, timeline);
        g_free(timeline);
      }),
      nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "keyvaneStartupProbe");
}

}  // namespace keyvane::shell
