"""Where the panel's links and pop-ups lead: its own server's pages stay in the panel, other
addresses go to the default browser or mail client, the rest goes nowhere."""

import contextlib
import unittest

from harness import Session, StandinBrowser, StandinServer, wait_until
from harness.limits import HANDOVER_TIMEOUT_SECONDS, PAINT_TIMEOUT_SECONDS, PANEL_TIMEOUT_SECONDS
from harness.window_picture import wait_for_window_picture
from harness.links import LinkBoard, UnusableBrowser, click, link, script

DASHBOARD_PATH = "/kestrane?app=1"
MAIL_ADDRESS = "mailto:someone@example.com"
COULD_NOT_OPEN = "[kestrane] could not open "


def dashboard_board(server, other_server):
    """The paired server's dashboard: one block per kind of address the panel meets."""
    return LinkBoard(
        [
            ("same origin", link("/other")),
            ("other port", link(f"{other_server.url}/")),
            ("https same host", link(f"https://127.0.0.1:{server.port}/")),
            ("mail", link(MAIL_ADDRESS)),
            ("phone", link("tel:+123")),
            ("pop-up", script("window.open('/kestrane?app=1&popup')")),
            ("new tab", link("/other?tab", target="_blank")),
        ],
        title="Stand-in dashboard",
    )


# The page the same-origin link leads to, in colours of its own.
OTHER_BOARD = LinkBoard([("mail", link(MAIL_ADDRESS))], title="Other page", first_colour=8)


class PairedPanel:
    """A session whose user paired the stand-in server, with the panel showing its dashboard.

    A second stand-in server stands for another service on the same machine.
    """

    def __init__(self, session_name, browser=StandinBrowser):
        self.other_server = StandinServer()
        self.server = StandinServer()
        self.board = dashboard_board(self.server, self.other_server)
        self.server.dashboard_html = self.board.html()
        self.server.serve("/other", OTHER_BOARD.html())
        self._session_name = session_name
        self._browser_class = browser
        self._stack = None

    def __enter__(self):
        with contextlib.ExitStack() as stack:
            stack.enter_context(self.other_server)
            stack.enter_context(self.server)
            self.session = stack.enter_context(Session(self._session_name))
            self._show_dashboard()
            self._stack = stack.pop_all()
        return self

    def __exit__(self, *exc_info):
        self._stack.close()
        return False

    def _show_dashboard(self):
        self.browser = self._browser_class(self.session)
        self.session.settings.write({"server": self.server.url})
        self.app = self.session.start_app()
        self.server.wait_for_request(DASHBOARD_PATH, PAINT_TIMEOUT_SECONDS)
        # A second launch shows the running app's panel, focused.
        launcher = self.session.start_app()
        if launcher.wait_exit(PANEL_TIMEOUT_SECONDS) != 0:
            raise AssertionError(f"second launch failed: {launcher.stderr_text()}")
        self.panel = self.app.wait_for_panel(PANEL_TIMEOUT_SECONDS)
        self.wait_for_page(self.board, "dashboard")

    def wait_for_page(self, board, shot_name):
        wait_for_window_picture(self.session, self.panel, shot_name, board.problems,
                                PAINT_TIMEOUT_SECONDS, 0.25,
                                lambda: f"; stderr:\n{self.app.stderr_text()}")

    def click(self, board, name):
        click(self.session.x11, self.panel, board.centre(name))

    def requests(self):
        """What both stand-in servers have been asked so far."""
        return self.server.paths() + self.other_server.paths()

    def wait_for_addresses(self, count, already):
        """The addresses handed to the browser after the first `already` ones, once there are
        count of them."""

        def arrived():
            new = self.browser.addresses()[already:]
            return new if len(new) >= count else None

        return wait_until(
            arrived,
            HANDOVER_TIMEOUT_SECONDS,
            message=lambda: f"browser received {self.browser.addresses()[already:]}; "
            f"stderr:\n{self.app.stderr_text()}",
        )


class HandedOverLinksTest(unittest.TestCase):
    """Links that leave the panel's page as it is; they share one paired session."""

    @classmethod
    def setUpClass(cls):
        cls.paired = cls.enterClassContext(PairedPanel(f"{cls.__module__}.{cls.__qualname__}"))

    def click(self, name):
        self.paired.click(self.paired.board, name)

    def snapshot(self):
        """How many addresses the browser got and what the servers were asked, until now."""
        return len(self.paired.browser.addresses()), self.paired.requests()

    def assert_handed_over_alone(self, since, address, shot_name):
        """address is the one address handed over since the snapshot, and the panel did not
        move."""
        addresses_before, requests_before = since
        self.assertEqual(self.paired.wait_for_addresses(1, addresses_before), [address])
        self.assertEqual(self.paired.requests(), requests_before)
        self.assertNotIn(COULD_NOT_OPEN, self.paired.app.stderr_text())
        self.paired.wait_for_page(self.paired.board, shot_name)
        self.assertTrue(self.paired.app.is_running(), self.paired.app.stderr_text())

    def test_other_origins_and_mail_go_to_the_browser(self):
        cases = (
            ("other port", f"{self.paired.other_server.url}/"),
            ("https same host", f"https://127.0.0.1:{self.paired.server.port}/"),
            ("mail", MAIL_ADDRESS),
        )
        for name, address in cases:
            with self.subTest(name):
                since = self.snapshot()
                self.click(name)
                self.assert_handed_over_alone(since, address, "after-" + name.replace(" ", "-"))

    def test_phone_link_goes_nowhere(self):
        since = self.snapshot()
        self.click("phone")
        # The mail link, clicked next, is handed over once the phone link has been dealt with.
        self.click("mail")
        self.assert_handed_over_alone(since, MAIL_ADDRESS, "after-phone")

    def test_pop_up_goes_to_the_browser_without_a_window(self):
        since = self.snapshot()
        windows_before = self.app_windows()
        self.assertIn(self.paired.panel, windows_before)

        self.click("pop-up")

        self.assert_handed_over_alone(
            since, f"{self.paired.server.url}/kestrane?app=1&popup", "after-pop-up"
        )
        self.assertEqual(self.app_windows(), windows_before)

    def test_new_tab_link_to_the_same_origin_goes_to_the_browser(self):
        since = self.snapshot()

        self.click("new tab")

        self.assert_handed_over_alone(since, f"{self.paired.server.url}/other?tab", "after-new-tab")

    def app_windows(self):
        """The app's mapped top-level windows, whatever their title."""
        output = self.paired.session.x11.run(
            "xdotool", "search", "--onlyvisible", "--pid", str(self.paired.app.pid), check=False
        )
        return sorted(int(line) for line in output.split() if line.isdigit())


class SameOriginLinkTest(unittest.TestCase):
    def test_link_to_another_page_of_the_server_stays_in_the_panel(self):
        paired = self.enterContext(PairedPanel(self.id()))

        paired.click(paired.board, "same origin")

        paired.server.wait_for_request("/other", PAINT_TIMEOUT_SECONDS)
        paired.wait_for_page(OTHER_BOARD, "other-page")
        # The other page's mail link, clicked next, shows when the first click has been dealt
        # with: it must be the only address handed over.
        paired.click(OTHER_BOARD, "mail")
        self.assertEqual(paired.wait_for_addresses(1, 0), [MAIL_ADDRESS])
        self.assertEqual(paired.other_server.paths(), [])


class FailingHandlerTest(unittest.TestCase):
    def test_each_click_writes_one_line_when_the_browser_cannot_start(self):
        paired = self.enterContext(PairedPanel(self.id(), browser=UnusableBrowser))
        requests_before = paired.requests()
        https_address = f"https://127.0.0.1:{paired.server.port}/"

        paired.click(paired.board, "https same host")
        paired.click(paired.board, "mail")

        def failure_lines():
            lines = paired.app.stderr_text().splitlines()
            return [line for line in lines if COULD_NOT_OPEN in line]

        wait_until(
            lambda: len(failure_lines()) >= 2,
            HANDOVER_TIMEOUT_SECONDS,
            message=lambda: f"stderr:\n{paired.app.stderr_text()}",
        )
        paired.wait_for_page(paired.board, "after-failed-handover")
        lines = failure_lines()
        self.assertEqual(len(lines), 2, paired.app.stderr_text())
        for line, address in zip(lines, (https_address, MAIL_ADDRESS)):
            prefix = f"{COULD_NOT_OPEN}{address}: "
            self.assertTrue(line.startswith(prefix), line)
            self.assertTrue(line[len(prefix) :].strip(), f"no error text in {line!r}")
        self.assertEqual(paired.browser.addresses(), [])
        self.assertEqual(paired.requests(), requests_before)
        self.assertTrue(paired.app.is_running(), paired.app.stderr_text())


if __name__ == "__main__":
    unittest.main()
