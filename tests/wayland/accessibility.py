"""What the program's pages show, read through the accessibility tree as a screen reader reads it.

The program exports its tree only when started with NO_AT_BRIDGE=0. Its accessibility bridge
answers a reader of its own user only, so the reader runs as that user, in a process of its own;
its source is handed over on the command line, so the checkout need not be open to that user.
"""

import json
import subprocess
import sys

READER = r'''
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib

pids = {int(p) for p in sys.argv[1:]}
found = []

def walk(node, depth):
    if node is None or depth > 40:
        return
    try:
        name = node.get_name() or ""
        text = Atspi.Text.get_text(node, 0, -1) if "Text" in node.get_interfaces() else ""
        children = node.get_child_count()
    except GLib.Error:
        return
    found.extend(t for t in (name, text) if t)
    for i in range(children):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        walk(child, depth + 1)

desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    try:
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() not in pids:
            continue
    except GLib.Error:
        continue
    walk(app, 0)
json.dump(found, sys.stdout)
'''


def texts(app):
    """The names and texts of every accessible object of the program's processes."""
    result = subprocess.run(app.user.prefix + [sys.executable, "-c", READER] + [str(p) for p in app.pids()],
                            cwd="/", capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise AssertionError(f"the accessibility reader failed: {result.stderr}")
    return json.loads(result.stdout)


def shows(app, fragment):
    """Whether any text of the program contains this fragment."""
    return any(fragment in text for text in texts(app))


def state_label(app):
    """The state display's raw state name ("idle", "typing", ...), or None while it is off."""
    for text in texts(app):
        if " · " in text:
            return text.rsplit(" · ", 1)[1]
    return None


PRESSER = r'''
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib

wanted = sys.argv[1]
pids = {int(p) for p in sys.argv[2:]}

def walk(node, depth):
    if node is None or depth > 40:
        return False
    try:
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == wanted:
            return Atspi.Action.do_action(node, 0)
        children = node.get_child_count()
    except GLib.Error:
        return False
    for i in range(children):
        try:
            if walk(node.get_child_at_index(i), depth + 1):
                return True
        except GLib.Error:
            continue
    return False

desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    try:
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() in pids and walk(app, 0):
            sys.exit(0)
    except GLib.Error:
        continue
sys.exit(1)
'''


def press(app, name):
    """Presses the program's button of this name, as a screen reader's user does; whether one was found."""
    result = subprocess.run(app.user.prefix + [sys.executable, "-c", PRESSER, name] + [str(p) for p in app.pids()],
                            cwd="/", capture_output=True, text=True, timeout=30)
    return result.returncode == 0
