"""Memory the app gives back once the panel is hidden: the pages of libraries that its processes
load but no longer use (LLVM and Mesa's GL driver in the web process, the speech voices of flite
in the app and the web process) leave the processes' resident memory, read from /proc; the same
processes go on, and the panel shown again shows the dashboard and answers keys."""

import os
import unittest

from harness import Session, StandinServer, processes, wait_until
from harness.dashboard_page import LOADED_REPORT, dashboard_html, dashboard_problems
from harness.limits import CHANGE_TIMEOUT_SECONDS, START_TIMEOUT_SECONDS
from harness.tray import Tray

# The libraries the app uses only while a process starts, or never, by their file names.
IDLE_PREFIXES = ("libLLVM", "libz3.", "libflite", "libgallium")
IDLE_SUFFIXES = ("_dri.so",)
# What may stay resident of their clean pages: a page a running thread touched meanwhile.
STAYS_KIB = 512
# The web process loads LLVM through Mesa's driver: tens of MiB while nothing drops them.
SIZEABLE_KIB = 4096
DROP_TIMEOUT_SECONDS = 10
KEY_REPORT = "/report?key"

# Reports each key the page gets, with how many speech voices it finds (flite's, whose pages
# were dropped: reading them brings them back).
KEY_REPORTER = """
addEventListener("keydown", event => {
  const voices = "speechSynthesis" in window ? speechSynthesis.getVoices().length : "none";
  fetch(`/report?key=${event.key}&voices=${voices}`);
});
"""


def idle_library(path):
    name = os.path.basename(path.removesuffix(" (deleted)"))
    return ".so" in name and (name.startswith(IDLE_PREFIXES) or name.endswith(IDLE_SUFFIXES))


def idle_library_kib(pid):
    """(mapped, clean resident) KiB of pid's mappings of idle libraries, from its smaps; clean:
    not writable, nothing private-dirty or anonymous (the loader's relocations stay)."""
    mapped = clean = 0
    mapping = None

    def count():
        nonlocal mapped, clean
        if mapping and idle_library(mapping["path"]):
            mapped += mapping.get("Size", 0)
            if ("w" not in mapping["perms"] and not mapping.get("Private_Dirty")
                    and not mapping.get("Anonymous")):
                clean += mapping.get("Rss", 0)

    with open(f"/proc/{pid}/smaps", encoding="utf-8", errors="replace") as smaps:
        for line in smaps:
            fields = line.split(None, 5)
            if "-" in fields[0] and not fields[0].endswith(":"):
                count()
                mapping = {"perms": fields[1], "path": fields[5].strip() if len(fields) > 5 else ""}
            elif fields[0].endswith(":") and len(fields) > 1 and fields[1].isdigit():
                mapping[fields[0][:-1]] = int(fields[1])
    count()
    return mapped, clean


class IdleLibraryPagesTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(Session(self.id()))
        self.server = self.enterContext(StandinServer(dashboard_html(extra_script=KEY_REPORTER)))
        self.session.settings.write({"server": self.server.url})
        self.app = self.session.start_app()
        self.tray = Tray(self.session, self.app)
        self.tray.wait_for_icon(START_TIMEOUT_SECONDS)
        self.server.wait_for_request(LOADED_REPORT, START_TIMEOUT_SECONDS)

    def show(self):
        self.tray.click()
        return self.app.wait_for_focused_panel(CHANGE_TIMEOUT_SECONDS)

    def hide(self):
        self.tray.click()
        wait_until(lambda: not self.app.panel_windows(), CHANGE_TIMEOUT_SECONDS,
                   message="the panel still shows after a click on the icon")

    def wait_for_dashboard(self, panel):
        wait_until(lambda: not dashboard_problems(self.session.x11.screenshot(window=panel)),
                   CHANGE_TIMEOUT_SECONDS, 0.1,
                   lambda: "the shown panel lacks the dashboard: "
                   f"{dashboard_problems(self.session.x11.screenshot(window=panel))}")

    def test_the_hidden_panel_drops_idle_library_pages_and_its_page_still_works(self):
        self.wait_for_dashboard(self.show())
        self.hide()
        [page] = processes.web_processes(self.session)
        mapped, _ = idle_library_kib(page)
        if mapped < SIZEABLE_KIB:
            self.skipTest(f"the web process maps only {mapped} KiB of LLVM, Mesa and flite")

        figures = {}

        def dropped():
            figures.update({"app": idle_library_kib(self.app.pid), "web": idle_library_kib(page)})
            return all(clean <= STAYS_KIB for _, clean in figures.values())

        wait_until(dropped, DROP_TIMEOUT_SECONDS, 0.2,
                   lambda: f"idle library pages still resident (mapped, clean KiB): {figures}")

        # The same processes go on: the page shows again and answers keys at once.
        self.wait_for_dashboard(self.show())
        seen = len(self.server.paths())
        self.session.x11.run("xdotool", "key", "k")
        report = wait_until(
            lambda: next((path for path in self.server.paths()[seen:]
                          if path.startswith(KEY_REPORT)), None),
            CHANGE_TIMEOUT_SECONDS, 0.05,
            lambda: f"the page answered no key; stderr:\n{self.app.stderr_text()}")
        self.assertIn("key=k", report)
        self.assertEqual(processes.web_processes(self.session), [page])
        self.assertTrue(self.app.is_running())
        self.session.screenshot("shown-again")


if __name__ == "__main__":
    unittest.main()
