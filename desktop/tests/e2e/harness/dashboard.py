"""The stand-in dashboard: a page shaped like a real Home Assistant dashboard, for the tests and
benchmarks of the panel.

What real dashboards have and a panel must cope with: a sticky header with a clock that ticks
every second, a long grid of custom-element cards (shadow DOM, inline SVG icons) that scrolls the
whole document, a native <select>, a date input, a text field with validation, a <dialog>, an
iframe (as camera cards use, of another origin when frame_origin is given), links of every kind
the navigation policy meets, a button whose handler calls window.open after an await (as "open
URL" card actions do), and, with live_updates, card values pushed over a WebSocket the way Home
Assistant's /api/websocket pushes state changes (StandinServer.serve_updates answers it). heavy
gives a page of many cards, each with a history graph and an animation.

The controls a test clicks sit at fixed places at the top of the page (FIXED), so tests can
click them by position. `python3 -m harness.dashboard OUT.html [--cards N] [--heavy]` writes the
page to look at."""

import argparse
import html
import json

# The page's own background colour (its --bg), what the panel shows where no card is.
BACKGROUND = (0xFA, 0xFA, 0xFA)
# Its header's colour (--primary), the first thing at the top of the panel.
HEADER = (0x03, 0xA9, 0xF4)
HEADER_HEIGHT = 48
SHORT_CARDS = 2
CARDS = 80
HEAVY_CARDS = 400
# Where the page sends its WebSocket; StandinServer.serve_updates answers there.
UPDATES_PATH = "/api/websocket"
# The address the "Open history" button opens 1.5 s after a click.
DELAYED_OPEN_PATH = "/history?from=button"
# A port nobody serves on loopback: the default target of the link to another origin.
UNSERVED_ORIGIN = "http://127.0.0.1:9"

FIXED = {  # element id: (x, y) of its centre, in CSS pixels inside the page
    "mode": (100, 74),  # native <select>
    "day": (290, 74),  # <input type=date>
    "open-later": (100, 122),  # window.open after an await
    "more": (290, 122),  # opens a <dialog>
}

_KINDS = ("light", "sensor", "climate", "switch")
_ICON_PATHS = {
    "light": "M12 2a7 7 0 0 0-4 12.7V17h8v-2.3A7 7 0 0 0 12 2Zm-3 17h6v2H9Z",
    "sensor": "M14 14.8V5a2 2 0 0 0-4 0v9.8a4 4 0 1 0 4 0ZM11 5a1 1 0 0 1 2 0v4h-2Z",
    "climate": "M12 7a5 5 0 1 1 0 10 5 5 0 0 1 0-10ZM11 1h2v4h-2Zm0 18h2v4h-2ZM1 11h4v2H1Zm18 0h4v2h-4Z",
    "switch": "M7 6h10a6 6 0 0 1 0 12H7A6 6 0 0 1 7 6Zm10 2a4 4 0 1 0 0 8 4 4 0 0 0 0-8Z",
}

_STYLE = """
:root { --primary: #03a9f4; --card: #ffffff; --bg: #fafafa; --icon: #44739e;
        --text: #212121; font-family: Roboto, "Noto Sans", "DejaVu Sans", sans-serif; }
body { margin: 0; background: var(--bg); color: var(--text); }
header { position: sticky; top: 0; z-index: 5; height: 48px; box-sizing: border-box;
         display: flex; align-items: center; padding: 0 16px; background: var(--primary);
         color: #fff; font-size: 20px; }
header time { margin-left: auto; font-size: 14px; font-variant-numeric: tabular-nums; }
.controls { position: absolute; top: 56px; left: 0; right: 0; height: 88px; padding: 0 10px;
            display: grid; grid-template-columns: 180px 180px; gap: 8px 10px; }
.controls > * { height: 36px; box-sizing: border-box; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(190px, 1fr)); gap: 8px;
        padding: 104px 8px 16px; }
ha-card { display: flex; flex-direction: column; gap: 6px; min-height: 110px; padding: 12px;
          box-sizing: border-box; background: var(--card); border-radius: 12px;
          box-shadow: 0 2px 2px rgba(0, 0, 0, .14), 0 1px 5px rgba(0, 0, 0, .12);
          transition: box-shadow .2s; }
ha-card:hover { box-shadow: 0 4px 8px rgba(0, 0, 0, .2); }
ha-card svg.icon { fill: var(--icon); }
ha-card .state { font-size: 22px; }
ha-card svg.history { stroke: var(--icon); fill: none; stroke-width: 1; }
ha-card .busy { width: 12px; height: 12px; border-radius: 50%;
                border: 2px solid #81d4fa; border-top-color: transparent;
                animation: turn 1s linear infinite; }
@keyframes turn { to { transform: rotate(360deg); } }
.toggle input { display: none; }
.toggle i { display: inline-block; position: relative; width: 36px; height: 14px;
            border-radius: 7px; background: #bdbdbd; }
.toggle input:checked + i { background: #81d4fa; }
footer { padding: 8px 16px 24px; }
footer a { margin-right: 12px; }
footer input:invalid { outline: 2px solid #db4437; }
"""

_SCRIPT = """
customElements.define("ha-card", class extends HTMLElement {
  constructor() {
    super();
    this.attachShadow({mode: "open"}).innerHTML = "<slot></slot>";
  }
});
const clock = document.getElementById("clock");
const tick = () => { clock.textContent = new Date().toLocaleTimeString(); };
tick();
setInterval(tick, 1000);
document.getElementById("more").addEventListener("click",
  () => document.getElementById("dialog").showModal());
document.getElementById("open-later").addEventListener("click", async () => {
  await new Promise(resolve => setTimeout(resolve, 1500));
  window.open(DELAYED_OPEN_PATH);
});
"""

# Each message is one state change: {"card": index, "state": "21.4"}.
_UPDATES_SCRIPT = """
(() => {
  const states = document.querySelectorAll("ha-card .state");
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const socket = new WebSocket(`${scheme}//${location.host}UPDATES_PATH`);
  socket.addEventListener("message", event => {
    const change = JSON.parse(event.data);
    const state = states[change.card % states.length];
    if (state) state.textContent = change.state;
  });
})();
"""


def _history(index):
    """A day of readings as a small line graph, as history cards draw them."""
    points = " ".join(f"{x},{20 - (x * (index + 7) % 37) / 2:.1f}" for x in range(0, 180, 2))
    return (f'<svg class="history" viewBox="0 0 180 24" width="100%" height="24">'
            f'<polyline points="{points}"/></svg><span class="busy"></span>')


def _card(index, heavy):
    kind = _KINDS[index % len(_KINDS)]
    checked = " checked" if index % 3 else ""
    extra = _history(index) if heavy else ""
    return (f'<ha-card data-kind="{kind}" id="card-{index}">'
            f'<svg class="icon" viewBox="0 0 24 24" width="28" height="28">'
            f'<path d="{_ICON_PATHS[kind]}"/></svg>'
            f'<b>{kind.title()} {index}</b><span class="state">{18 + index % 9}.{index % 10}</span>'
            f'{extra}<label class="toggle"><input type="checkbox"{checked}><i></i></label>'
            f'</ha-card>')


def _camera(frame_origin):
    source = html.escape(f"{frame_origin}/camera") if frame_origin else "about:blank"
    return (f'<iframe id="camera" title="Camera" src="{source}" width="320" height="180" '
            f'style="border: 0; background: #222"></iframe>')


def dashboard_html(cards=None, other_origin=None, extra_html="", frame_origin=None,
                   live_updates=False, heavy=False):
    """The page's HTML.

    cards sets the length of its grid (80 cards, several screens, unless given; 400 when heavy),
    other_origin the origin its link to another origin points at, extra_html (e.g. a test's
    script) goes at the end of its body, frame_origin the origin whose /camera page its camera
    card frames (nothing is framed without it), live_updates opens its WebSocket to
    UPDATES_PATH, heavy adds a history graph and an animation to every card."""
    count = cards if cards is not None else HEAVY_CARDS if heavy else CARDS
    grid = "\n".join(_card(index, heavy) for index in range(count))
    other = html.escape(other_origin or UNSERVED_ORIGIN)
    script = _SCRIPT.replace("DELAYED_OPEN_PATH", json.dumps(DELAYED_OPEN_PATH))
    if live_updates:
        script += _UPDATES_SCRIPT.replace("UPDATES_PATH", UPDATES_PATH)
    return f"""<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Home – Kestrane</title>
<style>{_STYLE}</style></head>
<body>
<header>Home<time id="clock"></time></header>
<div class="controls">
  <select id="mode" aria-label="Mode"><option>Heat</option><option>Cool</option><option>Off</option></select>
  <input id="day" type="date" aria-label="Day" value="2026-12-20">
  <button id="open-later">Open history</button>
  <button id="more">More info</button>
</div>
<main class="grid">
{grid}
</main>
<footer>
  <a id="same-origin" href="/config">Settings</a>
  <a id="other-origin" href="{other}/docs">Docs</a>
  <a id="mail" href="mailto:support@example.com">Mail</a>
  <a id="blank" href="/history" target="_blank">History</a>
  <form onsubmit="return false"><input id="name" required minlength="3" placeholder="Name">
  <button id="save">Save</button></form>
  {_camera(frame_origin)}
</footer>
<dialog id="dialog"><p>Living room</p>
<button id="close" onclick="this.closest('dialog').close()">Close</button></dialog>
<script>{script}</script>
{extra_html}</body></html>
"""


def camera_html():
    """The page a camera card frames from another origin: a picture that changes every second."""
    return """<!doctype html>
<html><head><meta charset="utf-8"><title>Camera</title>
<style>html, body { margin: 0; height: 100%; background: #263238; color: #eceff1;
font: 14px sans-serif; } p { margin: 0; padding: 8px; }</style></head>
<body><p>Front door <span id="stamp"></span></p><canvas id="view" width="320" height="150"></canvas>
<script>
const view = document.getElementById("view").getContext("2d");
const stamp = document.getElementById("stamp");
let frame = 0;
const draw = () => {
  frame += 1;
  view.fillStyle = `hsl(${(frame * 37) % 360} 30% 40%)`;
  view.fillRect(0, 0, 320, 150);
  stamp.textContent = new Date().toLocaleTimeString();
};
draw();
setInterval(draw, 1000);
</script></body></html>
"""


def fixed_places():
    """{element id: (x, y)} of the controls at fixed places at the top of the page, in CSS
    pixels inside the page (multiply by the scale factor for screen pixels)."""
    return dict(FIXED)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Writes the stand-in dashboard.")
    parser.add_argument("out")
    parser.add_argument("--cards", type=int)
    parser.add_argument("--other-origin")
    parser.add_argument("--frame-origin")
    parser.add_argument("--live-updates", action="store_true")
    parser.add_argument("--heavy", action="store_true")
    arguments = parser.parse_args()
    with open(arguments.out, "w", encoding="utf-8") as out:
        out.write(dashboard_html(arguments.cards, arguments.other_origin,
                                 frame_origin=arguments.frame_origin,
                                 live_updates=arguments.live_updates, heavy=arguments.heavy))
