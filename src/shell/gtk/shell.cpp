#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/data_dir.hpp"
#include "platform/exit_signals.hpp"
#include "shell/gtk/announcer.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/web_data.hpp"
#include "shell/rules/bridge_protocol.hpp"
#include "shell/rules/close_rules.hpp"
#include "shell/rules/context_menu_rules.hpp"
#include "shell/rules/navigation_rules.hpp"
#include "shell/rules/web_process_rules.hpp"

namespace keyvane::shell {

namespace {

// ---- where the web view keeps localStorage ------------------------------------------------

// Persistent when a data folder can be had, so the page's theme survives a restart; the
// window still works (forgetting the theme) when it cannot.
WebKitWebsiteDataManager* make_data_manager(const std::string& identifier) {
  auto dirs = web_data_dirs(identifier);
  if (dirs && create_data_dir(dirs->data) && create_data_dir(dirs->cache)) {
    return webkit_website_data_manager_new("base-data-directory", dirs->data.c_str(),
                                           "base-cache-directory", dirs->cache.c_str(), nullptr);
  }
  return webkit_website_data_manager_new_ephemeral();
}

// ---- navigation and the link opener --------------------------------------------------------

struct Window {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* overlay = nullptr;  // where the announcer's notifications appear
  const ShellContext* context = nullptr;
  ReloadGuard reloads;
  CloseRule closing;
};

void open_externally(Window* win, const std::string& uri) {
  GdkAppLaunchContext* launch =
      gdk_display_get_app_launch_context(gtk_widget_get_display(win->window));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), &error)) {
    g_error_free(error);  // no handler for it: the link simply does nothing
  }
  g_object_unref(launch);
}

NavigationRequest describe(WebKitNavigationAction* action, bool new_window) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationRequest request;
  request.uri = uri ? uri : "";
  request.new_window = new_window;
  request.link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  request.ctrl_or_shift =
      (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  return request;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* win = static_cast<Window*>(data);
  const NavigationRequest request =
      describe(webkit_navigation_policy_decision_get_navigation_action(
                   WEBKIT_NAVIGATION_POLICY_DECISION(decision)),
               type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
  switch (judge_navigation(request, GTK_ORIGIN, win->context->open_url_schemes)) {
    case NavigationVerdict::load:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::open_externally:
      webkit_policy_decision_ignore(decision);
      open_externally(win, request.uri);
      break;
    case NavigationVerdict::refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// window.open() asks for a new view without a policy decision first; there is only ever the
// one window, so the page gets none and the link may go to the desktop instead.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* win = static_cast<Window*>(data);
  const NavigationRequest request = describe(action, true);
  if (judge_navigation(request, GTK_ORIGIN, win->context->open_url_schemes) ==
      NavigationVerdict::open_externally) {
    open_externally(win, request.uri);
  }
  return nullptr;
}

bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      return true;
    default:
      return false;
  }
}

// WebKitGTK changes the view's tooltip only when the pointer moves: when the page says the
// titled element under a resting pointer has gone, its tooltip goes with it.
void drop_tooltip(WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  gtk_widget_set_has_tooltip(widget, FALSE);
  gtk_widget_trigger_tooltip_query(widget);
}

// A copied auth key is cleared from the clipboard a minute later if the clipboard still holds
// it, read back as any program reads it; whatever else was copied since is left alone.
void clear_clipboard_if_holds(const std::string& text) {
  if (text.empty()) return;
  gtk_clipboard_request_text(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      +[](GtkClipboard* clipboard, const gchar* now, gpointer data) {
        gchar* copied = static_cast<gchar*>(data);
        if (now && std::strcmp(now, copied) == 0) gtk_clipboard_set_text(clipboard, "", 0);
        g_free(copied);
      },
      g_strdup(text.c_str()));
}

// The engine's own menu offers Back, Reload and the like, which would only reload or leave
// the page; keep the editing entries that text fields need, and the separators between their
// groups (none left at the edges or doubled).
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  std::vector<MenuEntry> entries;
  for (GList* it = items; it; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    entries.push_back({webkit_context_menu_item_is_separator(item) != FALSE,
                       is_editing_action(webkit_context_menu_item_get_stock_action(item))});
  }
  const std::vector<bool> kept = kept_menu_entries(entries);
  std::size_t index = 0;
  for (GList* it = items; it; it = it->next, ++index) {
    if (!kept[index])
      webkit_context_menu_remove(menu, static_cast<WebKitContextMenuItem*>(it->data));
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;
}

// GTK hands a screen reader the view's own box, not the page's focused element, when the
// window is raised or the engine's menu closes, and the page's element, focused all along, is
// not told again: the page is asked to hand the reader its focus anew (field-name.tsx). Not at
// once: GTK tells the reader of the box from an idle callback, over a bus connection that
// sends with the main loop, and a focus from the page that reached the reader first would be
// taken as one in a window not yet active, then lost under the box's.
constexpr const char* kFocusBackScript =
    "if (typeof window.__keyvaneFocusBack === 'function') window.__keyvaneFocusBack();";
constexpr guint kFocusBackDelayMs = 150;

gboolean on_view_focus_in(GtkWidget* view, GdkEvent*, gpointer) {
  g_timeout_add_full(
      G_PRIORITY_LOW, kFocusBackDelayMs,
      +[](gpointer data) {
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), kFocusBackScript, -1, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view), g_object_unref);
  return FALSE;
}

// ---- a web process that ends abnormally -----------------------------------------------------

constexpr const char* kGaveUp =
    "The page stopped working several times in a row, so it is not shown again. Close Keyvane "
    "and start it again; the catalogue is saved.";

// Run from the main loop, not inside the view's own signal.
gboolean show_plain_message(gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (!win->window || gtk_bin_get_child(GTK_BIN(win->window)) != GTK_WIDGET(win->view)) {
    return G_SOURCE_REMOVE;
  }
  g_object_ref(win->view);  // kept alive: an automation session may still name it
  gtk_container_remove(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
  GtkWidget* label = gtk_label_new(kGaveUp);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_container_add(GTK_CONTAINER(win->window), label);
  gtk_widget_show(label);
  return G_SOURCE_REMOVE;
}

// The catalogue is on disk after every change, so a reload loses nothing; the page is told
// through its address so that it can say what happened.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* win = static_cast<Window*>(data);
  if (win->reloads.may_reload(ReloadGuard::Clock::now())) {
    const std::string uri =
        own_uri(GTK_ORIGIN, win->context->window.content) + "#" + std::string(RELOADED_FRAGMENT);
    webkit_web_view_load_uri(view, uri.c_str());
  } else {
    g_idle_add(show_plain_message, win);
  }
}

// ---- the web view --------------------------------------------------------------------------

void disable_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

WebKitSettings* make_settings() {
  // One local page: no media, no 3D, no network prefetching, no back-forward cache.
  // clang-format off
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      "enable-webgl", FALSE,
      "enable-webaudio", FALSE,
      "enable-media", FALSE,
      "enable-media-stream", FALSE,
      "enable-mediasource", FALSE,
      "enable-encrypted-media", FALSE,
      "enable-media-capabilities", FALSE,
      "enable-webrtc", FALSE,
      "enable-2d-canvas-acceleration", FALSE,
      "enable-page-cache", FALSE,
      "enable-dns-prefetching", FALSE,
      "enable-html5-database", FALSE,
      "enable-site-specific-quirks", FALSE,
      "enable-fullscreen", FALSE,
      "enable-html5-local-storage", TRUE,
      "javascript-can-open-windows-automatically", FALSE,
      "enable-developer-extras", FALSE,
      nullptr);
  // clang-format on
  // Without this a clicked link makes the engine connect to its host before the policy
  // below has refused it.
  disable_feature(settings, "LinkPreconnect");
  return settings;
}

// ---- the way out -----------------------------------------------------------------------------

void end_window(Window* win) {
  if (win->window) gtk_widget_destroy(win->window);
}

void on_page_flushed(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  // A page that cannot answer (still loading, its process gone) ends the wait just the same.
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &error)) {
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  auto* win = static_cast<Window*>(data);
  if (win->closing.settle()) end_window(win);
}

gboolean on_flush_limit(gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (win->closing.settle()) end_window(win);
  return G_SOURCE_REMOVE;
}

void request_close(Window* win) {
  switch (win->closing.request()) {
    case CloseRule::Step::ask_page:
      webkit_web_view_call_async_javascript_function(win->view, FLUSH_SAVES_SCRIPT, -1, nullptr,
                                                     nullptr, nullptr, nullptr, on_page_flushed,
                                                     win);
      g_timeout_add(static_cast<guint>(CloseRule::FLUSH_LIMIT.count()), on_flush_limit, win);
      break;
    case CloseRule::Step::close_now:
      end_window(win);
      break;
    case CloseRule::Step::nothing:
      break;
  }
}

gboolean on_exit_signal(gpointer data) {
  // A polite end (log-out, kill): close the window as the user would.
  exit_request_taken();
  request_close(static_cast<Window*>(data));
  return G_SOURCE_REMOVE;
}

// ---- the steps of run_shell -----------------------------------------------------------------

std::expected<void, std::string> init_toolkit(const ShellContext& context) {
  // The desktop ties the window to the program's desktop entry by the entry's base name, which
  // is the identifier: as the program name it becomes the window's instance, and the class too.
  g_set_prgname(context.identifier.c_str());
  g_set_application_name(context.product_name.c_str());
  // No arguments reach GTK: the program reads none.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  gdk_set_program_class(context.identifier.c_str());
  return {};
}

std::expected<void, std::string> make_view(Window& win, const std::string& secret,
                                           const AutomationSwitches& switches) {
  const ShellContext& context = *win.context;
  WebKitWebsiteDataManager* data_manager = make_data_manager(context.identifier);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_automation_allowed(web_context, switches.automation);
  register_asset_scheme(web_context, context.assets);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content, secret, &win.view, [&win](const CommandCall& call) {
    if (call.name == ANNOUNCE_CALL) {
      announce(win.overlay, call);
    } else if (call.name == TOOLTIP_GONE_CALL) {
      drop_tooltip(win.view);
      call.reply.resolve(Json());
    } else if (call.name == CLEAR_CLIPBOARD_CALL) {
      if (auto text = text_argument(call, CLEAR_CLIPBOARD_CALL)) {
        clear_clipboard_if_holds(*text);
        call.reply.resolve(Json(true));
      }
    } else {
      win.context->on_call(call);
    }
  });
  if (switches.startup_probe) install_startup_probe(content, switches.startup_probe);

  WebKitSettings* settings = make_settings();
  auto* view = static_cast<WebKitWebView*>(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", switches.automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  if (!view) return std::unexpected("could not create the web view");
  win.view = view;
  if (switches.automation) allow_automation(web_context, view, context);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &win);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &win);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "focus-in-event", G_CALLBACK(on_view_focus_in), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &win);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     request_close(static_cast<Window*>(data));
                   }),
                   &win);
  return {};
}

void make_window(Window& win) {
  const WindowSpec& spec = win.context->window;
  win.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(win.window);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  if (spec.icon.size() == WINDOW_ICON_BYTES) {
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_data(spec.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, WINDOW_ICON_SIZE,
                                 WINDOW_ICON_SIZE, WINDOW_ICON_SIZE * 4, nullptr, nullptr);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window), wrap_with_announcer(GTK_WIDGET(win.view), &win.overlay));
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     request_close(static_cast<Window*>(data));
                     return TRUE;
                   }),
                   &win);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Window*>(data)->window = nullptr;
                     gtk_main_quit();
                   }),
                   &win);
}

}  // namespace

std::expected<void, std::string> run_shell(ShellContext context) {
  if (auto ready = init_toolkit(context); !ready) return ready;
  auto secret = make_launch_secret();
  if (!secret) return std::unexpected(secret.error());

  // The window's handlers hold on to it until the process ends.
  static Window win;
  win.context = &context;
  if (auto made = make_view(win, *secret, read_automation_switches()); !made) return made;
  make_window(win);
  // Handed over from the thread that watches for exit signals, ahead of the loop's other work.
  set_exit_loop([] { g_idle_add_full(G_PRIORITY_HIGH, on_exit_signal, &win, nullptr); });

  webkit_web_view_load_uri(win.view, own_uri(GTK_ORIGIN, context.window.content).c_str());
  gtk_widget_show_all(win.window);
  gtk_main();
  return {};
}

}  // namespace keyvane::shell
