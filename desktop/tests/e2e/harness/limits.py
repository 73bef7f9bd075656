"""How long the end-to-end tests wait for what they watch, and how far a colour or size read from
a screenshot may stray from what the page draws. Tests import these rather than keep their own
copies; where two tests allow different amounts, each amount has its own name."""

# The app starting in the private session until its window or tray shows.
START_TIMEOUT_SECONDS = 15
# The panel mapping after the app starts.
PANEL_TIMEOUT_SECONDS = 15
# The panel mapping when a second launch asks an app that already runs to show it.
RELAUNCH_PANEL_TIMEOUT_SECONDS = 10
# A page painting its first frame in the panel; the web process starts cold, so the first paint
# can take a while (the long dashboard took over 15 s on a loaded 2-core machine).
PAINT_TIMEOUT_SECONDS = 30
# The app reaching a stand-in server.
CONNECT_TIMEOUT_SECONDS = 15
# A visible change after a click, a key or a hide (focus, mapping, colour).
CHANGE_TIMEOUT_SECONDS = 5
# A framed card reloading and painting again.
FRAME_CHANGE_TIMEOUT_SECONDS = 10
# An address reaching the stand-in browser.
HANDOVER_TIMEOUT_SECONDS = 10

# Sizes measured on a page against what its style sheet gives, in pixels.
SIZE_TOLERANCE = 4

# Colour distances: a plain background filling the window.
PLAIN_BACKGROUND_TOLERANCE = 6
# A gradient's ends and a stand-in page's flat strip.
FLAT_COLOUR_TOLERANCE = 10
# Coloured blocks, buttons and headers with text beside them.
BLOCK_COLOUR_TOLERANCE = 12
# The stand-in dashboard's header and cards in a panel screenshot.
DASHBOARD_COLOUR_TOLERANCE = 16
# The setup and failure pages, whose translucent field and mark sit on a gradient.
PAGE_ON_GRADIENT_TOLERANCE = 20
# The stand-in dashboard's finished picture: its cards, icons and text as the checks sample them.
CARD_GRID_TOLERANCE = 24

# Each wait of a test that gives all its waits one time-out (the app starting, a request
# arriving, a window showing).
STEP_TIMEOUT_SECONDS = 15
# The same for the tests that switch the desktop's colour scheme or drive the settings page's
# test page.
SLOW_STEP_TIMEOUT_SECONDS = 30
