#include "shell/gtk/announcer.hpp"

#include <string>

#include "shell/rules/bridge_protocol.hpp"

namespace keyvane::shell {

namespace {

// Long enough for any reader to have come to it; it is never seen.
constexpr unsigned kNotificationSeconds = 30;

}  // namespace

GtkWidget* wrap_with_announcer(GtkWidget* view, GtkWidget** overlay) {
  *overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(*overlay), view);
  return *overlay;
}

void announce(GtkWidget* overlay, const CommandCall& call) {
  const auto argument = text_argument(call, ANNOUNCE_CALL);
  if (!argument) return;
  const std::string& text = *argument;
  if (!text.empty()) {
    GtkWidget* label = gtk_label_new(text.c_str());
    // The page shows its own words; this is only heard.
    gtk_widget_set_opacity(label, 0.0);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    atk_object_set_role(gtk_widget_get_accessible(label), ATK_ROLE_NOTIFICATION);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), label, TRUE);
    gtk_widget_show(label);
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kNotificationSeconds,
        +[](gpointer data) {
          gtk_widget_destroy(GTK_WIDGET(data));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(label), g_object_unref);
  }
  call.reply.resolve(Json());
}

}  // namespace keyvane::shell
