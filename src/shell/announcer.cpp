/*
 * Speaks messages to screen readers through an invisible label laid over the page view. The label
 * is made when the view is wrapped, and each later announcement hides it, changes its text and
 * shows it again. Both functions work on GTK widgets, so they belong on the main loop's thread.
 */
#include "shell/announcer.hpp"

#include <array>
#include <string>
#include <string_view>

#include "common/json_reader.hpp"
#include "common/json_text.hpp"
#include "shell/bridge_protocol.hpp"

namespace keyvane::shell {

GtkWidget* wrap_with_announcer(GtkWidget* view, GtkWidget** announcer) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), view);
  GtkWidget* label = gtk_label_new("");
  // Shown only to be announced, and never drawn: the page shows its own words.
  gtk_widget_set_no_show_all(label, TRUE);
  gtk_widget_set_opacity(label, 0.0);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_widget_set_valign(label, GTK_ALIGN_START);
  gtk_widget_set_size_request(label, 1, 1);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label);
  // Lets pointer events over the label reach the view beneath it.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), label, TRUE);
  atk_object_set_role(gtk_widget_get_accessible(label), ATK_ROLE_NOTIFICATION);
  *announcer = label;
  return overlay;
}

void announce(GtkWidget* announcer, const CommandCall& call) {
  static constexpr std::array<std::string_view, 1> kArgs{"text"};
  std::string text;
  auto present = read_call_args(call.args, kArgs, [&](std::size_t, JsonReader& in) {
    JsonToken token;
    if (!in.read_value(token, &text)) return false;
    if (token.type == JsonType::String) return true;
    return in.fail(invalid_type(in.kind_text(token), WANT_STRING), token.end);
  });
  // `present` is tested before its flag is read, because a failed read holds only an error text;
  // arguments that were read but lack `text` get the missing-field message instead.
  if (!present || !(*present)[0]) {
    call.reply.reject(std::string("invalid arguments for ") + ANNOUNCE_CALL + ": " +
                      (present ? "missing field `text`" : present.error()));
    return;
  }
  // A notification is spoken as it becomes shown: hidden first, so the same words twice are
  // heard twice.
  gtk_widget_hide(announcer);
  gtk_label_set_text(GTK_LABEL(announcer), text.c_str());
  // Empty text clears the label and leaves it hidden, so nothing is spoken, yet the call still
  // resolves.
  if (!text.empty()) gtk_widget_show(announcer);
  call.reply.resolve(Json());
}

}  // namespace keyvane::shell
