"""The floor of a show: a plain GTK 3 window on the same X server, shown and hidden by clicks on a
small window of its own, timed from its MapNotify to its first frame. Run as a program in the
session (`python3 -m benchlib.plain_gtk`), it opens both windows; the benchmark finds them by
title."""

import sys

TOGGLE_TITLE = "plain-gtk-toggle"
PANEL_TITLE = "plain-gtk-panel"
PANEL_SIZE = (440, 760)
TOGGLE_SIZE = (60, 60)


def main():
    import gi

    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk

    panel = Gtk.Window(title=PANEL_TITLE)
    panel.set_default_size(*PANEL_SIZE)
    panel.set_decorated(False)
    panel.set_resizable(False)
    panel.set_keep_above(True)
    panel.move(1400, 200)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
    for index in range(20):
        box.pack_start(Gtk.Label(label=f"Room {index + 1}   21.{index % 10} °C"), False, False, 0)
    panel.add(box)
    box.show_all()

    toggle = Gtk.Window(title=TOGGLE_TITLE)
    toggle.set_default_size(*TOGGLE_SIZE)
    toggle.set_decorated(False)
    toggle.move(10, 10)

    def toggled(*_):
        if panel.get_visible():
            panel.hide()
        else:
            panel.show()
        return True

    toggle.connect("button-release-event", toggled)
    toggle.add_events(1 << 9)  # GDK_BUTTON_RELEASE_MASK
    toggle.connect("destroy", Gtk.main_quit)
    toggle.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
