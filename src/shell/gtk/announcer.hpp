#pragma once
// Words the page wants spoken although the focus is elsewhere (a join's outcome, the status
// changing, a notice), told to a screen reader as a desktop notification of the window's own.
// WebKitGTK passes on a live region's new words only as a new child, which screen readers
// that route a WebKitGTK window through their toolkit script (Orca 43) never speak; a
// notification appearing is spoken by every one of them.
#include <gtk/gtk.h>

#include "common/call.hpp"

namespace keyvane::shell {

// Puts `view` into an overlay, where the announcer's notifications appear; returns the
// overlay, for the window. The view's own box is told to a screen reader as usable: GTK hands
// it the focus whenever the window is raised or a menu of the view closes, and WebKitGTK
// reports it neither enabled nor sensitive, which Orca says as "grayed".
GtkWidget* wrap_with_announcer(GtkWidget* view, GtkWidget** overlay);

// The page's `announce` call, {"text": TEXT}: TEXT appears in a notification of its own (an
// invisible label with the notification role that lets every pointer event through), which a
// screen reader speaks once, and goes again after a while. One label per announcement, since a
// reader reads the words a notification holds when it comes to it, not those it appeared with.
// Answers null, or the fault in its arguments.
void announce(GtkWidget* overlay, const CommandCall& call);

}  // namespace keyvane::shell
