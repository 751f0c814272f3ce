#!/usr/bin/python3
# Acts on the program's window as the user and the window manager do, through the X server
# itself (Debian's python3-xlib), for the end-to-end tests of closing.
#
#   x-input.py close PID               sends WM_DELETE_WINDOW to PID's window, as a window
#                                      manager does for its title bar's close button
#   x-input.py click PID X Y [BUTTON]  a real press and release (XTEST) at X, Y of the window
#   x-input.py move PID X Y            the pointer moved there, no button pressed
#   x-input.py drag PID X1 Y1 X2 Y2    button 1 pressed at one point, moved, released at another
#   x-input.py key PID KEY...          real key presses and releases, one key after another; a
#                                      KEY of keysyms joined by "+" is a chord (Control_L+a)
#   x-input.py clipboard PID           prints the CLIPBOARD selection's text as JSON (null when
#                                      nobody holds it), as any other program would read it
#   x-input.py menu PID open|closed    waits (10 s at most) until a pop-up of PID (a menu, a tooltip) is shown,
#                                      or until none is
#
# The window gets the keyboard focus first, as a window manager gives it on a click.
#
# PID's window is its mapped top-level that takes WM_DELETE_WINDOW. GTK and WebKit make more
# top-level windows of the same process as the pointer is used (drag and menu helpers, mostly
# unmapped, stacked above the window); the first one found by _NET_WM_PID alone is often one
# of those, and a close sent there goes nowhere.
import sys
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest

screen = display.Display()
root = screen.screen().root
NET_WM_PID = screen.intern_atom("_NET_WM_PID")
WM_PROTOCOLS = screen.intern_atom("WM_PROTOCOLS")
WM_DELETE_WINDOW = screen.intern_atom("WM_DELETE_WINDOW")


def window_of(pid):
    for window in root.query_tree().children:
        owner = window.get_full_property(NET_WM_PID, X.AnyPropertyType)
        if not owner or owner.value[0] != pid:
            continue
        if window.get_attributes().map_state != X.IsViewable:
            continue
        if WM_DELETE_WINDOW in (window.get_wm_protocols() or []):
            return window
    sys.exit(f"x-input.py: no mapped window of process {pid} takes WM_DELETE_WINDOW")


def at(window, x, y):
    spot = window.translate_coords(root, x, y)
    return spot.x, spot.y


def pause():
    screen.sync()
    time.sleep(0.05)


def menu_shown(pid, window):
    for other in root.query_tree().children:
        owner = other.get_full_property(NET_WM_PID, X.AnyPropertyType)
        if not owner or owner.value[0] != pid or other.id == window.id:
            continue
        attributes = other.get_attributes()
        if attributes.map_state == X.IsViewable and attributes.override_redirect:
            return True
    return False


def clipboard_text():
    clipboard = screen.intern_atom("CLIPBOARD")
    into = screen.intern_atom("KEYVANE_CLIPBOARD")
    reader = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    reader.convert_selection(clipboard, screen.intern_atom("UTF8_STRING"), into, X.CurrentTime)
    screen.flush()
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        if screen.pending_events():
            event = screen.next_event()
            if event.type == X.SelectionNotify and event.requestor == reader:
                if event.property == X.NONE:
                    return None
                data = reader.get_full_property(into, X.AnyPropertyType)
                value = data.value if data else b""
                return value.decode() if isinstance(value, bytes) else str(value)
        else:
            time.sleep(0.02)
    sys.exit("x-input.py: the clipboard's owner never answered")


def main(command, pid, *args):
    if command == "clipboard":
        import json

        print(json.dumps(clipboard_text()))
        return
    window = window_of(int(pid))
    if command != "close":
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
    if command == "close":
        message = protocol.event.ClientMessage(
            window=window,
            client_type=WM_PROTOCOLS,
            data=(32, [WM_DELETE_WINDOW, X.CurrentTime, 0, 0, 0]),
        )
        window.send_event(message, event_mask=X.NoEventMask)
    elif command == "click":
        button = int(args[2]) if len(args) > 2 else 1
        x, y = at(window, int(args[0]), int(args[1]))
        xtest.fake_input(screen, X.MotionNotify, x=x, y=y)
        pause()
        xtest.fake_input(screen, X.ButtonPress, button)
        pause()
        xtest.fake_input(screen, X.ButtonRelease, button)
    elif command == "move":
        x, y = at(window, int(args[0]), int(args[1]))
        xtest.fake_input(screen, X.MotionNotify, x=x, y=y)
    elif command == "drag":
        (x1, y1), (x2, y2) = at(window, *map(int, args[0:2])), at(window, *map(int, args[2:4]))
        xtest.fake_input(screen, X.MotionNotify, x=x1, y=y1)
        pause()
        xtest.fake_input(screen, X.ButtonPress, 1)
        for step in range(1, 11):
            pause()
            xtest.fake_input(
                screen, X.MotionNotify, x=x1 + (x2 - x1) * step // 10, y=y1 + (y2 - y1) * step // 10
            )
        pause()
        xtest.fake_input(screen, X.ButtonRelease, 1)
    elif command == "key":
        for chord in args:
            codes = [screen.keysym_to_keycode(XK.string_to_keysym(name)) for name in chord.split("+")]
            if 0 in codes:
                sys.exit(f"x-input.py: no key for {chord}")
            for code in codes:
                xtest.fake_input(screen, X.KeyPress, code)
                pause()
            for code in reversed(codes):
                xtest.fake_input(screen, X.KeyRelease, code)
                pause()
    elif command == "menu":
        deadline = time.monotonic() + 10
        while menu_shown(int(pid), window) != (args[0] == "open"):
            if time.monotonic() > deadline:
                sys.exit(f"x-input.py: the menu was never {args[0]}")
            time.sleep(0.05)
    else:
        sys.exit(f"x-input.py: unknown command {command}")
    screen.sync()
    print(hex(window.id))


if __name__ == "__main__":
    main(*sys.argv[1:])
