#!/usr/bin/env python3
"""Fails when a quoted include in desktop/ runs against the layers the build links.

Usage: layer_guard.py [desktop folder]

Each source file belongs to one layer by its folder; it may include its own layer's headers and
those of the layers named for it below. The rules mirror the libraries of desktop/CMakeLists.txt.
"""

import pathlib
import re
import sys

# Layer of a path relative to desktop/, first match wins.
LAYERS = [
    (re.compile(r"src/lib/url/"), "url"),
    (re.compile(r"src/updater/"), "update_client"),
    (re.compile(r"src/lib/"), "app"),
    (re.compile(r"src/main\.cpp$"), "entry"),
    (re.compile(r"shell/gtk/"), "gtk"),
    (re.compile(r"shell/win32/"), "win32"),
    (re.compile(r"shell/windows/"), "windows"),
    (re.compile(r"shell/support/"), "shell_support"),
    (re.compile(r"shell/[^/]+$"), "shell"),
]

# Headers the build writes, by the layer they belong to.
GENERATED = {"build_config.h": "app"}

# What each layer may include besides itself.
ALLOWED = {
    "url": set(),
    "shell": {"shell_support"},
    "shell_support": {"shell"},
    "windows": {"shell", "shell_support"},
    "update_client": {"url", "shell"},
    "app": {"url", "update_client", "shell"},
    "gtk": {"shell", "shell_support"},
    "win32": {"shell", "shell_support", "windows"},
    "entry": {"app"},
}

# Folders whose files the guard reads; the tests may include any layer.
CHECKED = ["src", "shell"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(relative):
    for pattern, layer in LAYERS:
        if pattern.match(relative):
            return layer
    return None


def violations(desktop):
    found = []
    for folder in CHECKED:
        for path in sorted((desktop / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            source = path.relative_to(desktop).as_posix()
            source_layer = layer_of(source)
            if source_layer is None:
                found.append(f"{source}: belongs to no layer")
                continue
            for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
                if included in GENERATED:
                    target_layer = GENERATED[included]
                elif (desktop / included).is_file():
                    target_layer = layer_of(included)
                else:
                    found.append(f"{source}: includes {included}, which is no file of the tree")
                    continue
                # A header of the shell's interface holds exactly what the app may use.
                if source_layer == "shell" and source.endswith(".h") and target_layer != "shell":
                    found.append(f"{source}: the shell's interface includes {included} ({target_layer})")
                elif target_layer != source_layer and target_layer not in ALLOWED[source_layer]:
                    found.append(f"{source} ({source_layer}): includes {included} ({target_layer})")
    return found


def main():
    desktop = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2])
    found = violations(desktop.resolve())
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
