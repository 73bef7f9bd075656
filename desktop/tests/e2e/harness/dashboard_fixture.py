"""The shared stand-in Home Assistant dashboard (fixtures/dashboard beside the repository)."""

import os
import subprocess
import sys
import tempfile

REPOSITORY = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
GENERATOR = os.path.join(REPOSITORY, "..", "shared", "fixtures", "dashboard", "make_dashboard.py")


def dashboard_available():
    return os.path.exists(GENERATOR)


def standin_dashboard(extra_html="", cards=80):
    """The generated dashboard page, with extra_html (e.g. a test's script) at the end of its body."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "dashboard.html")
        subprocess.run([sys.executable, GENERATOR, out, "--cards", str(cards)], check=True)
        with open(out, encoding="utf-8") as source:
            page = source.read()
    head, body_end, tail = page.rpartition("</body>")
    if not body_end:
        raise RuntimeError(f"{GENERATOR} wrote a page without </body>")
    return head + extra_html + body_end + tail
