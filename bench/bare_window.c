/* The yardstick for bench/startup.mjs: a bare WebKitGTK window of 800 x 600 at WebKit's
 * defaults, showing one static page from a custom scheme. With KEYVANE_STARTUP_PROBE=TEXT it
 * prints the same probe line as keyvane once TEXT is drawn. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>bare</title>"
    "<style>body{font:14px sans-serif;margin:0;display:flex;height:100vh}"
    "nav{width:180px;border-right:1px solid #ccc;padding:8px}main{padding:16px}</style></head>"
    "<body><nav><ul id=tree></ul></nav><main><p>Select a group or key.</p></main>"
    "<script>const tree=document.getElementById('tree');"
    "for(let i=1;i<=20;i++){const li=document.createElement('li');"
    "li.textContent='Bench group '+i;tree.append(li);}</script></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static void on_probe(WebKitUserContentManager* manager, JSCValue* value, gpointer data) {
  (void)manager, (void)value, (void)data;
  static gboolean printed = FALSE;
  if (printed) return;
  printed = TRUE;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(stderr, "keyvane-startup-probe %lld\n",
          (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000);
}

int main(void) {
  if (!gtk_init_check(NULL, NULL)) {
    fputs("bare_window: cannot open the display\n", stderr);
    return 101;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* probe = getenv("KEYVANE_STARTUP_PROBE");
  if (probe && *probe) {
    gchar* quoted = g_strescape(probe, NULL);
    gchar* source = g_strdup_printf(
        "(() => { const want = \"%s\";"
        " const probe = window.webkit.messageHandlers.keyvaneStartupProbe;"
        " const seen = () => document.body && document.body.textContent.includes(want);"
        " const done = () => requestAnimationFrame(() => requestAnimationFrame("
        "     () => probe.postMessage(0)));"
        " const watch = new MutationObserver(() => { if (seen()) { watch.disconnect(); done(); } });"
        " watch.observe(document, { childList: true, subtree: true, characterData: true }); })();",
        quoted);
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_free(source);
    g_free(quoted);
    g_signal_connect(content, "script-message-received::keyvaneStartupProbe",
                     G_CALLBACK(on_probe), NULL);
    webkit_user_content_manager_register_script_message_handler(content, "keyvaneStartupProbe");
  }

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
