"""The look of the app's own setup and failure pages as the tests check it. The colours the style
sheet names as custom properties in :root are read from src/app.css itself, so that a change of
palette there needs no change here; the rest are the sheet's plain values."""

import re

from .images import hex_colour
from .self_contained import REPOSITORY_ROOT

STYLE_SHEET = f"{REPOSITORY_ROOT}/src/app.css"

_ROOT_RULE = re.compile(r":root\s*\{(?P<body>[^}]*)\}")
_CUSTOM_PROPERTY = re.compile(r"(--[\w-]+)\s*:\s*([^;]+);")


def custom_properties(css):
    """The custom properties (--name: value;) declared in the sheet's :root rules, by name."""
    properties = {}
    for rule in _ROOT_RULE.finditer(re.sub(r"/\*.*?\*/", "", css, flags=re.S)):
        properties.update((name, value.strip())
                          for name, value in _CUSTOM_PROPERTY.findall(rule.group("body")))
    return properties


def _sheet_colour(properties, name):
    value = properties.get(name)
    if value is None or not re.fullmatch(r"#[0-9a-fA-F]{6}", value):
        raise ValueError(f"{STYLE_SHEET} gives {name} as {value!r}, not a #rrggbb colour")
    return hex_colour(value)


with open(STYLE_SHEET, encoding="utf-8") as _sheet:
    _PROPERTIES = custom_properties(_sheet.read())

# Text, the button's face and the error line.
INK = _sheet_colour(_PROPERTIES, "--ink")
CREAM = _sheet_colour(_PROPERTIES, "--cream")
DANGER = _sheet_colour(_PROPERTIES, "--danger")
# The button's label.
LABEL = hex_colour("#1d1a17")
# The background gradient's first colour and the one it passes through.
GRADIENT_TOP = hex_colour("#2b3f6b")
GRADIENT_THROUGH = hex_colour("#5e477d")
# The content column spans the 440 px panel minus 32 px on each side; the 64 px mark heads it.
COLUMN_LEFT, COLUMN_RIGHT = 32, 408
MARK_SIZE = 64
# The pill-shaped buttons' height.
BUTTON_HEIGHT = 46
