"""A dashboard built on Home Assistant's own client library, and a stand-in Home Assistant that
speaks the library's WebSocket API.

The page (`ha_client_html`) is a Lit element tree fed by home-assistant-js-websocket
(`createConnection`, `createLongLivedTokenAuth`, `subscribeEntities`), the packages pinned in
`../ha_client/package-lock.json`, installed once with `npm ci` into a cache outside the clone and
served as ES modules under an import map. Its header shows the time and number of the last state
change it has drawn; it tells the server which change each frame it draws shows.

`HaServer` answers /api/websocket as Home Assistant does (auth_required, auth, auth_ok,
supported_features, subscribe_entities with the whole state and then its changes, subscribe_events,
ping and pong, a protocol-level ping every 55 s) with `entities` entities and `rate` changes per
second, and counts what the tests read: the changes sent, the protocol pongs, the frames the page
reports and the pings it sends.
"""

import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
from collections import namedtuple

from .dashboard import BACKGROUND, HEADER, UPDATES_PATH
from .images import colour_distance
from .standin_server import StandinServer
from .waiting import WaitTimeout
from .websocket import (OPCODE_CLOSE, OPCODE_PING, OPCODE_PONG, OPCODE_TEXT, frame, read_frame,
                        text_frame)

PACKAGE_FOLDER = os.path.join(os.path.dirname(__file__), "..", "ha_client")
MODULES_PATH = "/modules"
LOADED_REPORT = "/report?loaded"
HA_VERSION = "2025.1.0"
# Home Assistant's server pings every client this often (its heartbeat).
SERVER_PING_SECONDS = 55.0
ENTITIES = 60
CHANGES_PER_SECOND = 10.0
SEQUENCE_ENTITY = "sensor.kestrane_sequence"
BUSY_EVENT = "kestrane_test_busy"

# The header shows the number of the last change drawn as a row of cells, lowest bit first
# (white for 1), so that a picture of the panel tells which change it shows.
CODE_BITS = 16
CODE_LEFT = 150
CODE_TOP = 18
CODE_CELL = 6
CODE_GAP = 2
CODE_OFF = (0x01, 0x57, 0x9B)
CODE_TOLERANCE = 40

# at: time.monotonic() when the report arrived; seq: the change the frame shows.
Shown = namedtuple("Shown", "at seq visible")
PagePong = namedtuple("PagePong", "at seq")


def _cache_root():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "kestrane", "npm")


def modules_folder():
    """The node_modules folder of the pinned packages, installed with `npm ci` on first use into
    a cache keyed by the lock file (safe when runs race each other)."""
    with open(os.path.join(PACKAGE_FOLDER, "package-lock.json"), "rb") as lock:
        key = hashlib.sha256(lock.read()).hexdigest()[:16]
    target = os.path.join(_cache_root(), key)
    modules = os.path.join(target, "node_modules")
    if os.path.isdir(modules):
        return modules
    os.makedirs(_cache_root(), exist_ok=True)
    scratch = tempfile.mkdtemp(dir=_cache_root(), prefix=".install-")
    try:
        for name in ("package.json", "package-lock.json"):
            shutil.copy(os.path.join(PACKAGE_FOLDER, name), scratch)
        subprocess.run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund", "--silent"],
                       cwd=scratch, check=True, stdout=subprocess.DEVNULL)
        try:
            os.rename(scratch, target)
        except OSError:
            if not os.path.isdir(modules):
                raise
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return modules


_IMPORT_MAP = {
    "imports": {
        "lit": f"{MODULES_PATH}/lit/index.js",
        "lit/": f"{MODULES_PATH}/lit/",
        "lit-html": f"{MODULES_PATH}/lit-html/lit-html.js",
        "lit-html/": f"{MODULES_PATH}/lit-html/",
        "lit-element/": f"{MODULES_PATH}/lit-element/",
        "@lit/reactive-element": f"{MODULES_PATH}/@lit/reactive-element/reactive-element.js",
        "@lit/reactive-element/": f"{MODULES_PATH}/@lit/reactive-element/",
        "home-assistant-js-websocket":
            f"{MODULES_PATH}/home-assistant-js-websocket/dist/index.js",
    }
}

_SCRIPT = """
import { LitElement, html, css } from "lit";
import { createConnection, createLongLivedTokenAuth, subscribeEntities }
  from "home-assistant-js-websocket";

const ICON = "M14 14.8V5a2 2 0 0 0-4 0v9.8a4 4 0 1 0 4 0ZM11 5a1 1 0 0 1 2 0v4h-2Z";

class KtCard extends LitElement {
  // As Home Assistant's own cards are, each card is handed the whole state and picks its entity;
  // each change of any entity draws every card again.
  static properties = { hass: { attribute: false }, entity: {} };
  static styles = css`
    :host { display: flex; gap: 10px; align-items: center; background: #fff; border-radius: 12px;
            padding: 12px; box-shadow: 0 1px 3px rgba(0,0,0,.2); min-height: 48px; }
    svg { width: 28px; height: 28px; fill: #44739e; flex: none; }
    .name { font-size: 14px; } .value { font-size: 20px; font-weight: 500; }
    .since { font-size: 11px; color: #555; }`;
  render() {
    const state = this.hass[this.entity];
    const value = new Intl.NumberFormat(navigator.language, { maximumFractionDigits: 1 })
      .format(Number(state.state));
    const seconds = Math.round((Date.parse(state.last_changed) - Date.now()) / 1000);
    const since = new Intl.RelativeTimeFormat(navigator.language, { numeric: "auto" })
      .format(seconds, "second");
    return html`<svg viewBox="0 0 24 24"><path d=${ICON}></path></svg>
      <div><div class="name">${state.attributes.friendly_name}</div>
      <div class="value">${value} ${state.attributes.unit_of_measurement}</div>
      <div class="since">${since}</div></div>`;
  }
}
customElements.define("kt-card", KtCard);

class KtDashboard extends LitElement {
  static properties = { entities: { state: true } };
  static styles = css`
    header { position: sticky; top: 0; z-index: 5; height: 48px; box-sizing: border-box;
             display: flex; align-items: center; padding: 0 16px; background: HEADER;
             color: #fff; font-size: 20px; }
    header time { margin-left: auto; font-size: 14px; font-variant-numeric: tabular-nums; }
    .code { position: absolute; left: CODE_LEFTpx; top: CODE_TOPpx; display: flex; }
    .code i { width: CODE_CELLpx; height: CODE_CELLpx; margin-right: CODE_GAPpx; background: CODE_OFF; }
    .code i.on { background: #fff; }
    .spacer { height: 102px; }
    .grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(190px, 1fr));
            gap: 10px; padding: 0 10px 10px; }`;
  constructor() { super(); this.entities = {}; this.seq = -1; this.framePending = false; }
  get shownSeq() {
    const sequence = this.entities["SEQUENCE"];
    return sequence ? Number(sequence.state) : -1;
  }
  render() {
    const sequence = this.entities["SEQUENCE"];
    const clock = sequence ? new Date(sequence.last_changed).toISOString().slice(11, 21) : "--";
    const cards = Object.values(this.entities).filter((e) => e.entity_id !== "SEQUENCE");
    const seq = sequence ? Number(sequence.state) : 0;
    const bits = Array.from({ length: CODE_BITS }, (_, bit) => (seq >> bit) & 1);
    return html`<header><span>Home</span>
        <span class="code">${bits.map((on) => html`<i class=${on ? "on" : ""}></i>`)}</span>
        <time>${clock} #${sequence ? sequence.state : "-"}</time></header>
      <div class="spacer"></div>
      <div class="grid">${cards.map((e) => html`<kt-card .hass=${this.entities}
        .entity=${e.entity_id}></kt-card>`)}</div>`;
  }
  updated() {
    // Told once per frame drawn: which change that frame shows.
    if (this.framePending) return;
    this.framePending = true;
    requestAnimationFrame(() => {
      this.framePending = false;
      const seq = this.shownSeq;
      if (seq !== this.seq && window.conn) {
        this.seq = seq;
        window.conn.sendMessage({ type: "kestrane_test/shown", seq, visible: !document.hidden });
      }
    });
  }
}
customElements.define("kt-dashboard", KtDashboard);

const dashboard = document.querySelector("kt-dashboard");
const auth = createLongLivedTokenAuth(location.origin, "stand-in-token");
const conn = await createConnection({ auth });
window.conn = conn;
subscribeEntities(conn, (entities) => { dashboard.entities = entities; });
conn.subscribeEvents((event) => {
  const end = performance.now() + event.data.ms;
  while (performance.now() < end) {}
  conn.sendMessage({ type: "kestrane_test/busy_over" });
}, "BUSY");
document.addEventListener("visibilitychange", () => {
  if (document.hidden) return;
  conn.ping().then(() => conn.sendMessage({ type: "kestrane_test/pong", seq: dashboard.shownSeq }));
});
"""


def ha_client_html():
    script = (_SCRIPT.replace("SEQUENCE", SEQUENCE_ENTITY).replace("BUSY", BUSY_EVENT)
              .replace("HEADER", "#%02x%02x%02x" % HEADER).replace("CODE_BITS", str(CODE_BITS))
              .replace("CODE_LEFT", str(CODE_LEFT)).replace("CODE_TOP", str(CODE_TOP))
              .replace("CODE_CELL", str(CODE_CELL)).replace("CODE_GAP", str(CODE_GAP))
              .replace("CODE_OFF", "#%02x%02x%02x" % CODE_OFF))
    background = "#%02x%02x%02x" % BACKGROUND
    return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>Home</title>
<meta name="viewport" content="width=device-width">
<style>body {{ margin: 0; background: {background}; color: #212121;
  font-family: Roboto, "Noto Sans", "DejaVu Sans", sans-serif; }}</style>
<script>
addEventListener("error", (e) => fetch("/report?error=" + encodeURIComponent(e.message)));
addEventListener("unhandledrejection", (e) => fetch("/report?error=" + encodeURIComponent(e.reason)));
</script>
<script type="importmap">{json.dumps(_IMPORT_MAP)}</script>
<script type="module">{script}</script>
<script>addEventListener("load", () => fetch("{LOADED_REPORT}"));</script>
</head><body><kt-dashboard></kt-dashboard></body></html>
"""


def shown_change(picture):
    """The number of the change a picture of the panel shows, or None when its header is not
    there."""
    seq = 0
    y = CODE_TOP + CODE_CELL // 2
    if picture.height <= y or picture.width <= CODE_LEFT + CODE_BITS * (CODE_CELL + CODE_GAP):
        return None
    for bit in range(CODE_BITS):
        pixel = picture.pixel(CODE_LEFT + bit * (CODE_CELL + CODE_GAP) + CODE_CELL // 2, y)
        if colour_distance(pixel, (255, 255, 255)) <= CODE_TOLERANCE:
            seq |= 1 << bit
        elif colour_distance(pixel, CODE_OFF) > CODE_TOLERANCE:
            return None
    return seq


class _Client:
    """One page's connection: what it subscribed to, and its writes kept whole."""

    def __init__(self, handler):
        self.handler = handler
        self.lock = threading.Lock()
        self.entity_subscriptions = []
        self.event_subscriptions = {}  # event type: subscription id

    def send(self, opcode, payload):
        with self.lock:
            self.handler.wfile.write(frame(opcode, payload))
            self.handler.wfile.flush()

    def send_json(self, message):
        with self.lock:
            self.handler.wfile.write(text_frame(json.dumps(message)))
            self.handler.wfile.flush()


class HaServer(StandinServer):
    """The stand-in Home Assistant: the page at /kestrane, its modules, and the WebSocket API."""

    def __init__(self, entities=ENTITIES, rate=CHANGES_PER_SECOND,
                 ping_seconds=SERVER_PING_SECONDS, port=0):
        super().__init__(ha_client_html(), port)
        self.serve_folder(MODULES_PATH, modules_folder())
        self.serve_websocket(UPDATES_PATH, self._session)
        self._entity_count = entities
        self._rate = rate
        self._ping_seconds = ping_seconds
        self._clients = []
        self.seq = 0
        self.changes_sent = 0
        self.messages_sent = 0
        self.pongs = 0
        self.pings = []  # time.monotonic() of each ping the page sent
        self.page_pongs = []
        self.shown = []
        self.busy_over = []
        self._pusher = None

    def start(self):
        super().start()
        self._pusher = threading.Thread(target=self._push_changes, daemon=True)
        self._pusher.start()

    def stop(self):
        super().stop()
        if self._pusher:
            self._pusher.join()

    # What the tests read.

    def shown_since(self, since):
        with self._changed:
            return [report for report in self.shown if report.at >= since]

    def wait_until(self, predicate, timeout, what):
        """Waits for predicate() (called under the server's lock) to hold."""
        with self._changed:
            if self._changed.wait_for(predicate, timeout):
                return
        raise WaitTimeout(f"{what} within {timeout:g} s; frames reported: {self.shown[-5:]}")

    def wait_for_page(self, timeout):
        """Waits until the page has drawn a frame with the current state."""
        self.wait_until(lambda: self.shown and self.shown[-1].seq > 0, timeout,
                        "the page drew no state")

    def ask_busy(self, milliseconds):
        """Has the page's main thread busy for milliseconds, as a long task of a page would."""
        for client in list(self._clients):
            subscription = client.event_subscriptions.get(BUSY_EVENT)
            if subscription is not None:
                self._send(client, {"id": subscription, "type": "event", "event": {
                    "event_type": BUSY_EVENT, "data": {"ms": milliseconds},
                    "origin": "LOCAL", "time_fired": "2025-01-01T00:00:00+00:00",
                    "context": {"id": "busy", "parent_id": None, "user_id": None}}})

    # The server's side.

    def _entity_ids(self):
        return [f"sensor.room_{index}" for index in range(self._entity_count)]

    def _value(self, index, seq):
        return f"{18 + (index + seq) % 9}.{seq % 10}"

    def _whole_state(self):
        now = time.time()
        state = {entity: {"s": self._value(index, self.seq), "lc": now, "c": f"c{index}",
                          "a": {"friendly_name": f"Room {index + 1}",
                                "unit_of_measurement": "°C"}}
                 for index, entity in enumerate(self._entity_ids())}
        state[SEQUENCE_ENTITY] = {"s": str(self.seq), "lc": now, "c": "seq",
                                  "a": {"friendly_name": "Sequence"}}
        return state

    def _send(self, client, message):
        try:
            client.send_json(message)
        except (OSError, ValueError):
            return  # the page closed this connection (its file is closed too)
        with self._changed:
            self.messages_sent += 1

    def _push_changes(self):
        entities = self._entity_ids()
        next_at = time.monotonic()
        while not self._stopping.wait(max(0.0, next_at - time.monotonic())):
            next_at += 1.0 / self._rate
            with self._changed:
                self.seq += 1
                seq = self.seq
                self.changes_sent += 1
                self._changed.notify_all()
            index = seq % len(entities)
            now = time.time()
            change = {"c": {entities[index]: {"+": {"s": self._value(index, seq), "lc": now,
                                                    "c": f"c{seq}"}},
                            SEQUENCE_ENTITY: {"+": {"s": str(seq), "lc": now, "c": f"s{seq}"}}}}
            for client in list(self._clients):
                for subscription in client.entity_subscriptions:
                    self._send(client, {"id": subscription, "type": "event", "event": change})

    def _pinger(self, client, closed):
        while not closed.wait(self._ping_seconds):
            try:
                client.send(OPCODE_PING, b"heartbeat")
            except (OSError, ValueError):
                return

    def _session(self, handler):
        client = _Client(handler)
        closed = threading.Event()
        threading.Thread(target=self._pinger, args=(client, closed), daemon=True).start()
        try:
            self._send(client, {"type": "auth_required", "ha_version": HA_VERSION})
            while not self._stopping.is_set():
                opcode, payload = read_frame(handler.rfile)
                if opcode == OPCODE_CLOSE:
                    break
                if opcode == OPCODE_PING:
                    client.send(OPCODE_PONG, payload)
                elif opcode == OPCODE_PONG:
                    with self._changed:
                        self.pongs += 1
                        self._changed.notify_all()
                elif opcode == OPCODE_TEXT:
                    self._answer(client, json.loads(payload))
        except (OSError, EOFError, ValueError):
            pass  # the page went away
        finally:
            closed.set()
            if client in self._clients:
                self._clients.remove(client)

    def _answer(self, client, message):
        kind = message.get("type")
        ident = message.get("id")
        at = time.monotonic()
        if kind == "auth":
            self._send(client, {"type": "auth_ok", "ha_version": HA_VERSION})
            self._clients.append(client)
            return
        if kind == "ping":
            with self._changed:
                self.pings.append(at)
                self._changed.notify_all()
            self._send(client, {"id": ident, "type": "pong"})
            return
        with self._changed:
            if kind == "kestrane_test/shown":
                self.shown.append(Shown(at, message.get("seq"), message.get("visible")))
            elif kind == "kestrane_test/pong":
                self.page_pongs.append(PagePong(at, message.get("seq")))
            elif kind == "kestrane_test/busy_over":
                self.busy_over.append(at)
            self._changed.notify_all()
        self._send(client, {"id": ident, "type": "result", "success": True, "result": None})
        if kind == "subscribe_entities":
            with self._changed:
                whole = self._whole_state()
            self._send(client, {"id": ident, "type": "event", "event": {"a": whole}})
            client.entity_subscriptions.append(ident)
        elif kind == "subscribe_events":
            client.event_subscriptions[message.get("event_type")] = ident
