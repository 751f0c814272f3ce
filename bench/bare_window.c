/* The yardstick for the benchmarks: a bare WebKitGTK window of 800 x 600 showing one static
 * page from a custom scheme, with no page script of any size and no native calls.
 *
 *   bare_window            WebKit's defaults (GPU compositing as the engine decides, the
 *                          default cache model, the default context's data manager)
 *   bare_window --matched  keyvane's engine settings: compositing off, the document-viewer
 *                          cache model, a persistent data manager under XDG_DATA_HOME and
 *                          XDG_CACHE_HOME made the same way, the same WebKitSettings and
 *                          the same JavaScriptCore thresholds
 *   --page FILE            shows FILE in place of the built-in page (bench/memory-floor.mjs
 *                          shows what a page of a given make-up costs on its own)
 *
 * With KEYVANE_STARTUP_PROBE=TEXT it prints the same probe line as keyvane once TEXT is drawn.
 * With KEYVANE_BENCH_POLL_TOOL=PATH it also runs "PATH status --json" at once and every 5 s,
 * reading both of its output streams to the end, as keyvane's status poll runs the tool: the
 * idle yardstick that does the same outside work and nothing else.
 * The static page lists "Bench group 1" to "Bench group 20", the names keyvane's benchmark
 * catalogues start with. */
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/script_engine_defaults.h"
#include "shell/gtk/startup_probe_script.h"

static const char kPage[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>bare</title>"
    "<style>body{font:14px sans-serif;margin:0;display:flex;height:100vh}"
    "nav{width:180px;border-right:1px solid #ccc;padding:8px}main{padding:16px}</style></head>"
    "<body><nav><ul id=tree></ul></nav><main><p>Select a group or key.</p></main>"
    "<script>const tree=document.getElementById('tree');"
    "for(let i=1;i<=20;i++){const li=document.createElement('li');"
    "li.textContent='Bench group '+i;tree.append(li);}</script></body></html>";

static const char* page = kPage;
static gsize page_size = sizeof kPage - 1;

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* stream = g_memory_input_stream_new_from_data(page, (gssize)page_size, NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)page_size, "text/html");
  g_object_unref(stream);
}

static void on_probe(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                     gpointer data) {
  (void)manager, (void)data;
  static gboolean printed = FALSE;
  if (printed) return;
  printed = TRUE;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  gchar* timeline = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  fprintf(stderr, "keyvane-startup-probe %lld %s\n",
          (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000, timeline);
  g_free(timeline);
}

/* keyvane's own probe script. */
static const char kProbeScript[] = KEYVANE_STARTUP_PROBE_SCRIPT;

static void install_probe(WebKitUserContentManager* content, const char* probe) {
  gchar* quoted = g_strescape(probe, NULL);
  gchar* source = g_strdup_printf(kProbeScript, quoted);
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_free(source);
  g_free(quoted);
  g_signal_connect(content, "script-message-received::keyvaneStartupProbe", G_CALLBACK(on_probe),
                   NULL);
  webkit_user_content_manager_register_script_message_handler(content, "keyvaneStartupProbe");
}

/* The folders keyvane's shell gives its data manager, under a name of our own. */
static WebKitWebsiteDataManager* matched_data_manager(void) {
  const char* data_home = getenv("XDG_DATA_HOME");
  const char* cache_home = getenv("XDG_CACHE_HOME");
  if (!data_home || !cache_home) return webkit_website_data_manager_new_ephemeral();
  gchar* data = g_build_filename(data_home, "bench.bare.webview", NULL);
  gchar* cache = g_build_filename(cache_home, "bench.bare.webview", NULL);
  g_mkdir_with_parents(data, 0700);
  g_mkdir_with_parents(cache, 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, NULL);
  g_free(data);
  g_free(cache);
  return manager;
}

static WebKitSettings* matched_settings(void) {
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, "enable-webgl",
      FALSE, "enable-webaudio", FALSE, "enable-media", FALSE, "enable-media-stream", FALSE,
      "enable-mediasource", FALSE, "enable-encrypted-media", FALSE, "enable-media-capabilities",
      FALSE, "enable-webrtc", FALSE, "enable-2d-canvas-acceleration", FALSE, "enable-page-cache",
      FALSE, "enable-dns-prefetching", FALSE, "enable-html5-database", FALSE,
      "enable-site-specific-quirks", FALSE, "enable-fullscreen", FALSE,
      "enable-html5-local-storage", TRUE, "javascript-can-open-windows-automatically", FALSE,
      "enable-developer-extras", FALSE, NULL);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "LinkPreconnect") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
  return settings;
}

static void on_tool_done(GObject* source, GAsyncResult* result, gpointer data) {
  (void)data;
  GBytes* out = NULL;
  GBytes* err = NULL;
  g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, &err, NULL);
  if (out) g_bytes_unref(out);
  if (err) g_bytes_unref(err);
  g_object_unref(source);
}

static gboolean run_tool(gpointer data) {
  GSubprocess* tool =
      g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE, NULL,
                       (const char*)data, "status", "--json", NULL);
  if (tool) g_subprocess_communicate_async(tool, NULL, NULL, on_tool_done, NULL);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  gboolean matched = FALSE;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--matched") == 0) {
      matched = TRUE;
    } else if (strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
      gchar* text = NULL;
      GError* error = NULL;
      if (!g_file_get_contents(argv[++i], &text, &page_size, &error)) {
        fprintf(stderr, "bare_window: %s\n", error->message);
        return 2;
      }
      page = text;
    } else {
      fputs("usage: bare_window [--matched] [--page FILE]\n", stderr);
      return 2;
    }
  }
  if (matched) {
    /* keyvane's script engine settings, unless set by hand. */
    static const char* const engine[][2] = {KEYVANE_SCRIPT_ENGINE_DEFAULTS};
    for (size_t i = 0; i < G_N_ELEMENTS(engine); ++i) setenv(engine[i][0], engine[i][1], 0);
  }
  if (!gtk_init_check(NULL, NULL)) {
    fputs("bare_window: cannot open the display\n", stderr);
    return 101;
  }
  WebKitWebContext* context;
  if (matched) {
    WebKitWebsiteDataManager* manager = matched_data_manager();
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  } else {
    context = webkit_web_context_get_default();
  }
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* probe = getenv("KEYVANE_STARTUP_PROBE");
  if (probe && *probe) install_probe(content, probe);

  WebKitSettings* settings = matched ? matched_settings() : webkit_settings_new();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, NULL));
  g_object_unref(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  const char* tool = getenv("KEYVANE_BENCH_POLL_TOOL");
  if (tool && *tool) {
    run_tool((gpointer)tool);
    g_timeout_add(5000, run_tool, (gpointer)tool);
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
