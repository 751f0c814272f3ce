#include "shell/gtk/announcer.hpp"

#include <string>

#include "shell/rules/bridge_protocol.hpp"

namespace keyvane::shell {

namespace {

// Long enough for any reader to have come to it; it is never seen.
constexpr unsigned kNotificationSeconds = 30;

// The engine's own states of its view's accessible, which the box's states add to.
AtkStateSet* (*engine_box_states)(AtkObject*) = nullptr;

AtkStateSet* box_states(AtkObject* box) {
  AtkStateSet* states = engine_box_states(box);
  if (!atk_state_set_contains_state(states, ATK_STATE_DEFUNCT)) {
    atk_state_set_add_state(states, ATK_STATE_ENABLED);
    atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
  }
  return states;
}

// The accessible is the engine's own type (an AtkSocket that holds the page's tree), with no
// way in but its class; there is one view, so one class to mend.
void tell_box_usable(GtkWidget* view) {
  AtkObjectClass* box = ATK_OBJECT_GET_CLASS(gtk_widget_get_accessible(view));
  if (!box->ref_state_set || box->ref_state_set == box_states) return;
  engine_box_states = box->ref_state_set;
  box->ref_state_set = box_states;
}

}  // namespace

GtkWidget* wrap_with_announcer(GtkWidget* view, GtkWidget** overlay) {
  tell_box_usable(view);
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
