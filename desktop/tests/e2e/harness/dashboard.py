"""The shared stand-in dashboard: a page shaped like a real Home Assistant dashboard (sticky
header, a long card grid, a native <select>, a date input, a delayed window.open), written by
the generator that lives beside the repository in ../shared/fixtures/dashboard/."""

import ast
import os
import subprocess
import sys
import tempfile

REPOSITORY_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
GENERATOR = os.path.join(REPOSITORY_ROOT, "..", "shared", "fixtures", "dashboard",
                         "make_dashboard.py")
# The page's own background colour (its --bg), what the panel shows where no card is.
BACKGROUND = (0xFA, 0xFA, 0xFA)
# Its header's colour (--primary), the first thing at the top of the panel.
HEADER = (0x03, 0xA9, 0xF4)
HEADER_HEIGHT = 48
SHORT_CARDS = 2


def dashboard_available():
    return os.path.exists(GENERATOR)


def dashboard_html(cards=None, other_origin=None, extra_html=""):
    """The page's HTML; cards sets the length of its grid (80 cards, several screens, unless
    given), other_origin the address of its link to another origin, extra_html (e.g. a test's
    script) goes at the end of its body."""
    with tempfile.TemporaryDirectory(prefix="kestrane-dashboard-") as folder:
        out = os.path.join(folder, "dashboard.html")
        argv = [sys.executable, GENERATOR, out]
        if cards is not None:
            argv += ["--cards", str(cards)]
        if other_origin is not None:
            argv += ["--other-origin", other_origin]
        subprocess.run(argv, check=True, capture_output=True, timeout=30)
        with open(out, encoding="utf-8") as page:
            html = page.read()
    if not extra_html:
        return html
    head, body_end, tail = html.rpartition("</body>")
    if not body_end:
        raise RuntimeError(f"{GENERATOR} wrote a page without </body>")
    return head + extra_html + body_end + tail


def fixed_places():
    """{element id: (x, y)} of the controls at fixed places at the top of the page, in CSS
    pixels inside the page, as the generator declares them."""
    with open(GENERATOR, encoding="utf-8") as source:
        tree = ast.parse(source.read())
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(
            isinstance(target, ast.Name) and target.id == "FIXED" for target in node.targets
        ):
            return ast.literal_eval(node.value)
    raise RuntimeError(f"{GENERATOR} declares no FIXED places")
