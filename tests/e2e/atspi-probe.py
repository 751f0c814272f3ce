#!/usr/bin/python3
# Reads the program's accessibility tree over AT-SPI the way a screen reader does, for the
# end-to-end tests (screen-reader.test.mjs starts it; Debian's python3-pyatspi).
#
# It runs the AT-SPI main loop the whole time, as Orca does, so libatspi keeps its cache of
# names, descriptions, states and children and updates it only from the events the program
# raises: what this probe reads is what a screen reader would hear, stale values included.
#
# One JSON request a line on standard input, one JSON answer a line on standard output:
#   {"op": "app", "name": N}           wait for the application N; {"ok": true}
#   {"op": "tree"}                     the application's tree, read afresh (caches cleared)
#   {"op": "find", "role": R, "name": N}
#                                      a handle to the first object with that role and name,
#                                      found in a fresh tree; {"handle": H} or {"handle": null}
#   {"op": "cached", "handle": H}      that object as the cache has it now (name, description,
#                                      states), or {"gone": true} once it has left the tree
#   {"op": "events", "from": I}        the events recorded since the I-th one, and the next I
# Every node is {role, name, description, states, attributes, text, children}. Events keep the
# type, the details, the source (role, name, attributes and states, as the cache holds them
# when the event is handled: what a reader speaking at that moment would use) and for
# children-changed the child with its text.
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402
from gi.repository import Atspi, GLib  # noqa: E402

# The events Orca's default script listens for. libatspi receives, and keeps its cache up to
# date from, only the events its client has asked for: a probe asking for fewer would hold
# states stale that Orca keeps right (a tree item's "selected" among them).
EVENTS = [
    "object:children-changed",
    "object:text-changed",
    "object:text-caret-moved",
    "object:announcement",
    "object:attributes-changed",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:property-change:accessible-value",
    "object:state-changed",
    "object:selection-changed",
    "object:active-descendant-changed",
    "object:value-changed",
    "window:activate",
]
# The attributes a screen reader acts on; WebKit adds others (tag, display, ...).
ATTRIBUTES = {"posinset", "setsize", "level", "live", "container-live", "atomic", "xml-roles"}

app_name = None
events = []
handles = []


def attributes(acc):
    result = {}
    for item in acc.getAttributes() or []:
        key, _, value = item.partition(":")
        if key in ATTRIBUTES:
            result[key] = value
    return result


def states_of(acc):
    return sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())


def text_of(acc):
    try:
        text = acc.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


# The text a screen reader speaks for an object: its own text with each embedded object
# replaced by that object's text, as Orca's expandEOCs does.
def spoken_text(acc, depth=0):
    text = text_of(acc)
    if text is None:
        return acc.name or ""
    if "\ufffc" not in text or depth > 20:
        return text
    parts = []
    child = 0
    for char in text:
        if char == "\ufffc":
            if child < acc.childCount:
                parts.append(spoken_text(acc.getChildAtIndex(child), depth + 1))
            child += 1
        else:
            parts.append(char)
    return "".join(parts)


# The value a screen reader speaks for a splitter or a slider, or None without one.
def value_of(acc):
    try:
        return acc.queryValue().currentValue
    except NotImplementedError:
        return None


def node(acc, depth=0):
    entry = {
        "role": acc.getRoleName(),
        "name": acc.name,
        "description": acc.description,
        "states": states_of(acc),
        "attributes": attributes(acc),
        "text": text_of(acc),
        "value": value_of(acc),
        "children": [],
    }
    if depth < 60:
        for index in range(acc.childCount):
            child = acc.getChildAtIndex(index)
            if child is not None:
                entry["children"].append(node(child, depth + 1))
    return entry


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == app_name:
            return app
    return None


def walk(acc, depth=0):
    yield acc
    if depth < 60:
        for index in range(acc.childCount):
            child = acc.getChildAtIndex(index)
            if child is not None:
                yield from walk(child, depth + 1)


def fresh_application():
    app = application()
    if app is not None:
        Atspi.Accessible.clear_cache(app)
    return app


def describe(acc):
    try:
        return {
            "role": acc.getRoleName(),
            "name": acc.name,
            "attributes": attributes(acc),
            "states": states_of(acc),
        }
    except Exception:  # noqa: BLE001 - an object gone meanwhile
        return None


def record(event):
    entry = {
        "type": event.type,
        "source": describe(event.source),
        "detail1": event.detail1,
        "detail2": event.detail2,
    }
    if entry["source"] is not None and event.type.startswith("object:children-changed"):
        try:
            entry["source"]["text"] = spoken_text(event.source)
        except Exception:  # noqa: BLE001
            entry["source"]["text"] = None
    if isinstance(event.any_data, pyatspi.Accessible):
        child = describe(event.any_data)
        if child is not None:
            try:
                child["text"] = spoken_text(event.any_data)
            except Exception:  # noqa: BLE001
                child["text"] = None
        entry["child"] = child
    elif isinstance(event.any_data, str):
        entry["data"] = event.any_data
    events.append(entry)


def answer(request):
    global app_name
    op = request["op"]
    if op == "app":
        app_name = request["name"]
        return {"ok": application() is not None}
    if op == "events":
        start = request.get("from", 0)
        return {"events": events[start:], "next": len(events)}
    if op == "cached":
        acc = handles[request["handle"]]
        try:
            if acc.getState().contains(pyatspi.STATE_DEFUNCT):
                return {"gone": True}
            return {
                "gone": False,
                "name": acc.name,
                "description": acc.description,
                "states": states_of(acc),
            }
        except Exception:  # noqa: BLE001 - the object has left the program's tree
            return {"gone": True}
    app = fresh_application()
    if op == "tree":
        return {"tree": node(app) if app is not None else None}
    if op == "find":
        for acc in walk(app) if app is not None else []:
            if acc.getRoleName() == request["role"] and acc.name == request["name"]:
                handles.append(acc)
                return {"handle": len(handles) - 1}
        return {"handle": None}
    raise ValueError(f"unknown op {op}")


def on_input(channel, condition):
    if condition & (GLib.IO_HUP | GLib.IO_ERR):
        pyatspi.Registry.stop()
        return False
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    try:
        reply = answer(json.loads(line))
    except Exception as error:  # noqa: BLE001 - every failure goes back to the test as text
        reply = {"error": f"{type(error).__name__}: {error}"}
    sys.stdout.write(json.dumps(reply) + "\n")
    sys.stdout.flush()
    return True


for name in EVENTS:
    pyatspi.Registry.registerEventListener(record, name)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_input)
sys.stdout.write(json.dumps({"ready": True}) + "\n")
sys.stdout.flush()
pyatspi.Registry.start()
