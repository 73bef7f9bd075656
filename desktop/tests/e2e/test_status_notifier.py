"""The tray icon as a StatusNotifierItem: what a panel hosting such items reads and clicks (a
stand-in watcher on the session bus, and xfce4-panel's status tray), moving between it and the
XEmbed icon when the watcher comes and goes, and the app without any tray."""

import time
import unittest

from harness import Session, StandinServer, poll, wait_until
from harness.bus_flood import BusFlooder, MapCounter, timed_get_layout
from harness.dashboard import dashboard_html
from harness.images import colour_distance
from harness.limits import CHANGE_TIMEOUT_SECONDS, START_TIMEOUT_SECONDS
from harness.status_notifier import (CLICK_QUIET_SECONDS, StandinWatcher, StatusNotifierClient,
                                     session_bus)
from harness.tray import POPUP_MENU_TYPE, RIGHT, Tray, menu_layout

DASHBOARD_PATH = "/kestrane?app=1"
PANEL_SIZE = (440, 760)
MARGIN = 12
# The usual tray sizes and twice them, so a panel scaled by 2 scales nothing up.
ICON_SIZES = [(16, 16), (22, 22), (32, 32), (44, 44), (48, 48), (64, 64), (96, 96)]
NO_TRAY_LINE = "[kestrane] no system tray: the panel opens with Ctrl+Alt+H"
# Long enough for the app to give up waiting for a tray and say so.
NO_TRAY_OBSERVATION_SECONDS = 5
MENU_TEXTS = {
    "en_US.UTF-8": ["Open Kestrane", "Reload", None, "Settings…", None, "Quit Kestrane"],
    "de_DE.UTF-8": ["Kestrane öffnen", "Neu laden", None, "Einstellungen…", None,
                    "Kestrane beenden"],
}
SHORTCUTS = {0: [["Control", "Alt", "h"]], 3: [["Control", "comma"]]}
MENU_ITEMS = ["entry", "entry", "separator", "entry", "separator", "entry"]


class ItemTestCase(unittest.TestCase):
    tray = None
    lang = "en_US.UTF-8"
    panel_position = "bottom"

    def setUp(self):
        self.session = self.enterContext(Session(self.id(), tray=self.tray, lang=self.lang,
                                                 panel_position=self.panel_position))
        self.x11 = self.session.x11

    def start_paired_app(self):
        """The app on the stand-in dashboard, hidden at start."""
        server = self.enterContext(StandinServer())
        self.session.settings.write({"server": server.url})
        self.app = self.session.start_app()
        server.wait_for_request(DASHBOARD_PATH, START_TIMEOUT_SECONDS)
        return self.app

    def item_of(self, watcher):
        bus_name, path = watcher.wait_for_item(START_TIMEOUT_SECONDS, self.app)
        return StatusNotifierClient(session_bus(self.session), bus_name, path)

    def wait_shown_focused(self):
        return self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)

    def wait_hidden(self):
        wait_until(lambda: not self.app.panel_windows(), CHANGE_TIMEOUT_SECONDS,
                   message="the panel still shows")

    def placement(self, panel):
        geometry = self.x11.geometry(panel)
        return geometry.x, geometry.y, geometry.width, geometry.height

    def no_tray_lines(self):
        return [line for line in self.app.stderr_text().splitlines() if line == NO_TRAY_LINE]


class StandinWatcherTest(ItemTestCase):
    def test_item_registers_reads_as_kestrane_and_activate_toggles_the_panel_at_the_point(self):
        watcher = self.enterContext(StandinWatcher(self.session))
        self.start_paired_app()
        item = self.item_of(watcher)
        self.assertTrue(item.bus_name.startswith(":"), item.bus_name)

        properties = item.properties()
        self.assertEqual(
            {name: properties[name] for name in ("Id", "Category", "Status", "Title", "ItemIsMenu")},
            {"Id": "app.kestrane.desktop", "Category": "ApplicationStatus", "Status": "Active",
             "Title": "Kestrane", "ItemIsMenu": False},
        )
        self.assertEqual(properties["ToolTip"][2], "Kestrane")
        pixmaps = properties["IconPixmap"]
        self.assertEqual([(width, height) for width, height, _ in pixmaps], ICON_SIZES)
        for width, height, data in pixmaps:
            self.assertEqual(len(data), width * height * 4)
        # A, R, G, B: the mark's rounded corner is transparent, its middle opaque.
        width, _, data = pixmaps[2]
        middle = (width // 2 * width + width // 2) * 4
        self.assertEqual((data[0], data[middle]), (0, 255))
        self.assertEqual(Tray(self.session, self.app).icons(), [], "an XEmbed icon as well")
        self.assertEqual(self.no_tray_lines(), [])

        work_x, work_y, work_width, work_height = self.session.expected_workarea
        right = work_x + work_width - PANEL_SIZE[0] - MARGIN
        # Lower half: against the bottom; upper half: against the top.
        item.activate(work_width - 20, work_height - 10)
        panel = self.wait_shown_focused()
        self.assertEqual(self.placement(panel),
                         (right, work_y + work_height - PANEL_SIZE[1] - MARGIN, *PANEL_SIZE))
        self.session.screenshot("activated-bottom-right")

        item.activate(work_width - 20, work_height - 10)
        self.wait_hidden()
        self.assertFalse(poll(self.app.panel_windows, 0.5), "the panel mapped again")

        item.activate(work_width - 20, 10)
        panel = self.wait_shown_focused()
        self.assertEqual(self.placement(panel), (right, work_y + MARGIN, *PANEL_SIZE))

        # A middle click only records where the icon is.
        item.activate(work_width - 20, 10)
        self.wait_hidden()
        item.secondary_activate(work_width - 20, work_height - 10)
        self.assertFalse(poll(self.app.panel_windows, 0.5), "a middle click showed the panel")

        # A host without a menu of its own asks the item to open it.
        tray = Tray(self.session, self.app)
        item.context_menu(work_width - 20, work_height - 10)
        wait_until(tray.menus, CHANGE_TIMEOUT_SECONDS, message="ContextMenu opened no menu")
        self.assertEqual(self.app.panel_windows(), [])

    def test_restarted_watcher_gets_the_item_again(self):
        watcher = StandinWatcher(self.session).start()
        self.addCleanup(watcher.stop)
        self.start_paired_app()
        first = watcher.wait_for_item(START_TIMEOUT_SECONDS, self.app)
        watcher.stop()

        again = self.enterContext(StandinWatcher(self.session))
        self.assertEqual(again.wait_for_item(START_TIMEOUT_SECONDS, self.app), first)
        item = self.item_of(again)
        item.activate(1900, 1070)
        self.wait_shown_focused()


class BusFloodTest(ItemTestCase):
    """Any process on the session bus can call the item and its menu, as often as it likes."""

    # Far more than a panel would send, far less than the minutes of work they once cost.
    ACTIVATIONS = 20_000
    GROUP_CLICKS = 10_000
    RELOAD_EVENTS = 5_000
    LAYOUT_TIMEOUT_SECONDS = 30
    # The first flood click of each kind acts (Activate, open, reload), each showing the panel at
    # most once.
    MOST_SHOWS = 3

    def test_flood_of_clicks_acts_once_per_kind_and_the_menu_still_answers(self):
        watcher = self.enterContext(StandinWatcher(self.session))
        server = self.enterContext(StandinServer(dashboard_html()))
        self.session.settings.write({"server": server.url})
        self.app = self.session.start_app()
        server.wait_for_request(DASHBOARD_PATH, START_TIMEOUT_SECONDS)
        item = self.item_of(watcher)
        ids = {props.get("label"): entry for entry, props in item.menu_layout()[1]}

        item.activate(1900, 1070)
        window = self.wait_shown_focused()
        maps = MapCounter(self.session, window)
        self.addCleanup(maps.stop)
        # An ordinary click that hides the panel, seen by xev: it is listening from here on.
        item.activate(1900, 1070)
        wait_until(lambda: maps.unmaps() == 1, CHANGE_TIMEOUT_SECONDS,
                   message=lambda: f"xev saw {maps.unmaps()} unmaps")
        loads = server.paths().count(DASHBOARD_PATH)

        menu_path = item.menu_path()
        flooder = BusFlooder(self.session, item.bus_name, item.path, menu_path)
        flooder.activations(self.ACTIVATIONS)
        flooder.event_group(ids["Open Kestrane"], self.GROUP_CLICKS)
        flooder.menu_events(ids["Reload"], self.RELOAD_EVENTS)
        seconds, entries = timed_get_layout(self.session, item.bus_name, menu_path,
                                            self.LAYOUT_TIMEOUT_SECONDS)
        with open(self.session.artifact_path("get-layout.txt"), "w", encoding="utf-8") as out:
            out.write(f"GetLayout answered {seconds * 1000:.1f} ms after the flood\n")
        self.assertEqual(entries, len(MENU_ITEMS))

        # The reload is the last kind of click sent: once it has loaded the dashboard and shown
        # the panel, every click of the flood has been dealt with.
        wait_until(lambda: server.paths().count(DASHBOARD_PATH) > loads, CHANGE_TIMEOUT_SECONDS,
                   message="the reload never reached the server")
        self.wait_shown_focused()
        self.assertEqual(server.paths().count(DASHBOARD_PATH), loads + 1, server.paths())
        self.assertLessEqual(maps.maps(), self.MOST_SHOWS, "the panel kept toggling")
        self.assertTrue(self.app.is_running())


class MenuTest(unittest.TestCase):
    def test_menu_lists_the_entries_in_the_users_language_and_quit_ends_the_app(self):
        for lang, texts in MENU_TEXTS.items():
            with self.subTest(lang), Session(f"{self.id()}.{lang[:2]}", tray=None,
                                             lang=lang) as session:
                watcher = self.enterContext(StandinWatcher(session))
                app = session.start_app()
                bus_name, path = watcher.wait_for_item(START_TIMEOUT_SECONDS, app)
                item = StatusNotifierClient(session_bus(session), bus_name, path)
                _, entries = item.menu_layout()
                self.assertEqual(
                    [props.get("label") if props.get("type") != "separator" else None
                     for _, props in entries],
                    texts,
                )
                self.assertEqual(
                    {index: props["shortcut"] for index, (_, props) in enumerate(entries)
                     if "shortcut" in props},
                    SHORTCUTS,
                )
                self.assertTrue(all(props.get("enabled", True) for _, props in entries))
                self.assertEqual(len({entry_id for entry_id, _ in entries}), len(entries))

                quit_id = entries[-1][0]
                item.menu_event(quit_id)
                self.assertEqual(app.wait_exit(CHANGE_TIMEOUT_SECONDS), 0, app.stderr_text())
                watcher.stop()


class MovingTrayTest(ItemTestCase):
    tray = "tint2"

    def test_icon_moves_to_the_watcher_and_back_to_the_xembed_tray(self):
        self.start_paired_app()
        tray = Tray(self.session, self.app)
        tray.wait_for_icon(START_TIMEOUT_SECONDS)

        watcher = self.enterContext(StandinWatcher(self.session))
        item = self.item_of(watcher)
        wait_until(lambda: not any(tray.is_docked(icon) for icon in tray.icons()),
                   CHANGE_TIMEOUT_SECONDS, message="the XEmbed icon stays docked")

        watcher.stop()
        tray.wait_for_icon(CHANGE_TIMEOUT_SECONDS)
        tray.click()
        self.wait_shown_focused()
        self.assertEqual(self.no_tray_lines(), [])
        del item


class NoTrayTest(ItemTestCase):
    def test_without_any_tray_one_line_says_so_and_the_panel_stays_reachable(self):
        self.start_paired_app()
        wait_until(self.no_tray_lines, NO_TRAY_OBSERVATION_SECONDS + CHANGE_TIMEOUT_SECONDS,
                   message=lambda: f"no {NO_TRAY_LINE!r}; stderr:\n{self.app.stderr_text()}")
        poll(lambda: len(self.no_tray_lines()) > 1, NO_TRAY_OBSERVATION_SECONDS)
        self.assertEqual(len(self.no_tray_lines()), 1, self.app.stderr_text())

        self.x11.run("xdotool", "key", "ctrl+alt+h")
        self.wait_shown_focused()
        self.x11.run("xdotool", "key", "ctrl+alt+h")
        self.wait_hidden()

        second = self.session.start_app()
        self.assertEqual(second.wait_exit(10), 0, second.stderr_text())
        self.wait_shown_focused()


class XfcePanelTest(ItemTestCase):
    tray = "xfce4-panel"

    def bar_top(self):
        _, top, _, height = self.x11.workarea()
        return 0 if self.panel_position == "top" else top + height

    def find_icon(self):
        """The centre of what stands out from the bar's background, or None."""
        _, _, width, height = self.x11.workarea()
        shot = self.x11.screenshot()
        bar = shot.crop(0, self.bar_top(), width, shot.height - height)
        background = bar.pixel(2, bar.height // 2)
        marked = []
        for y in range(bar.height):
            row = [x for x in range(width) if colour_distance(bar.pixel(x, y), background) > 60]
            # A line across the whole bar is its border.
            if len(row) < width // 2:
                marked += [(x, y) for x in row]
        if not marked:
            return None
        xs, ys = [x for x, _ in marked], [y for _, y in marked]
        return ((min(xs) + max(xs)) // 2, self.bar_top() + (min(ys) + max(ys)) // 2,
                max(xs) - min(xs) + 1)

    def test_icon_in_xfce_status_tray_and_a_click_shows_the_panel_beside_it(self):
        self.start_paired_app()
        found = wait_until(self.find_icon, START_TIMEOUT_SECONDS,
                           message=lambda: f"no icon in xfce4-panel; {self.app.stderr_text()}")
        x, y, icon_width = found
        self.assertGreater(icon_width, 10)
        self.assertGreater(x, self.x11.workarea()[2] // 2, "the icon is not in the status tray")
        shot = self.session.screenshot("xfce-panel-icon")
        shot.crop(x - 60, y - 20, 80, 40).save_png(self.session.artifact_path("xfce-icon-crop.png"))
        self.assertEqual(Tray(self.session, self.app).icons(), [], "shown as an XEmbed icon")

        Tray(self.session, self.app).click_at(x, y)
        panel = self.wait_shown_focused()
        # The app took the click in before it showed the panel: the quiet spell that lets the
        # next one through counts from no later than now, however late a loaded machine
        # delivered the first.
        shown = time.monotonic()
        work_x, work_y, work_width, work_height = self.x11.workarea()
        # Beside the bar the host says the icon is in: below a bar at the top.
        beside_bar = (work_y + MARGIN if self.panel_position == "top"
                      else work_y + work_height - PANEL_SIZE[1] - MARGIN)
        self.assertEqual(
            self.placement(panel),
            (work_x + work_width - PANEL_SIZE[0] - MARGIN, beside_bar, *PANEL_SIZE),
        )
        self.session.screenshot("xfce-panel-clicked")

        # The host sends each click as an Activate; the app drops one that follows another
        # within 300 ms, as a flood would.
        wait_until(lambda: time.monotonic() - shown >= CLICK_QUIET_SECONDS, 1, 0.02)
        Tray(self.session, self.app).click_at(x, y)
        self.wait_hidden()

        # A right click opens the panel's own rendering of the item's menu.
        Tray(self.session, self.app).click_at(x, y, RIGHT)
        menu = wait_until(lambda: next(iter(self.popup_menus()), None), CHANGE_TIMEOUT_SECONDS,
                          message="xfce4-panel opened no menu")
        geometry = self.x11.geometry(menu)
        layout = wait_until(
            lambda: (lambda found: found if found.items == MENU_ITEMS else None)(
                menu_layout(self.x11.screenshot().crop(geometry.x, geometry.y, geometry.width,
                                                       geometry.height))),
            CHANGE_TIMEOUT_SECONDS, message="the menu does not read as the tray menu")
        self.session.screenshot("xfce-panel-menu")
        self.assertEqual({i for i, entry in enumerate(layout.entries) if len(entry.segments) > 1},
                         {0, 2}, "shortcuts beside Open and Settings")
        quit_entry = layout.entries[3]
        Tray(self.session, self.app).click_at(geometry.x + geometry.width // 2,
                                              geometry.y + (quit_entry.top + quit_entry.bottom) // 2)
        self.assertEqual(self.app.wait_exit(CHANGE_TIMEOUT_SECONDS), 0, self.app.stderr_text())

    def popup_menus(self):
        found = self.x11.run("xdotool", "search", "--onlyvisible", "--name", "", check=False)
        return [int(window) for window in found.split() if window.isdigit() and POPUP_MENU_TYPE
                in (self.x11.property(int(window), "_NET_WM_WINDOW_TYPE") or "")]


class TopXfcePanelTest(XfcePanelTest):
    panel_position = "top"


if __name__ == "__main__":
    unittest.main()
