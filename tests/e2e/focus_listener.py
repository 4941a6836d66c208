"""Prints what a screen reader hears as the focus moves, one line a move:
the focused object's role, its name and its parent's name, tab-separated.
"listening" comes first, once the registry has the listener."""

import pyatspi  # Debian's python3-pyatspi


def on_focus(event):
    if not event.detail1:
        return
    source = event.source
    parent = source.parent
    print(source.getRoleName(), source.name, parent.name if parent else "", sep="\t",
          flush=True)


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
print("listening", flush=True)
pyatspi.Registry.start()
