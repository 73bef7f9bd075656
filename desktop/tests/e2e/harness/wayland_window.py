"""A native Wayland window for the sway session: a GTK 3 window with a text field, titled by its
argument, that says on standard output when it gains and loses the focus."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    window = Gtk.Window(title=sys.argv[1])
    window.set_default_size(640, 400)
    window.add(Gtk.Entry())
    window.connect("notify::is-active",
                   lambda *_: print("active" if window.props.is_active else "inactive", flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
