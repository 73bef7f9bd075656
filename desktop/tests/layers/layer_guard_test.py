#!/usr/bin/env python3
"""The layer guard against small trees: each case plants one include and expects a verdict."""

import pathlib
import tempfile
import unittest

import layer_guard

# Files every fixture tree holds, one or two per layer.
TREE = [
    "src/lib/url/url.h",
    "src/updater/manifest.h",
    "src/lib/tray.h",
    "src/lib/app.h",
    "src/main.cpp",
    "shell/window_shell.h",
    "shell/support/capability.h",
    "shell/gtk/gtk_shell.h",
    "shell/windows/panel_style.h",
    "shell/win32/win32_shell.h",
]

# (file, what it includes, whether the guard must refuse it)
CASES = [
    ("src/updater/x.cpp", "src/lib/tray.h", True),  # the update client reaching the app
    ("src/lib/url/x.cpp", "src/updater/manifest.h", True),
    ("src/lib/url/x.cpp", "shell/window_shell.h", True),
    ("shell/x.cpp", "src/lib/app.h", True),
    ("shell/support/x.cpp", "shell/gtk/gtk_shell.h", True),
    ("shell/gtk/x.cpp", "src/lib/tray.h", True),  # the backend sideways into the app
    ("shell/gtk/x.cpp", "shell/windows/panel_style.h", True),
    ("src/lib/x.cpp", "shell/support/capability.h", True),  # the app past the shell's interface
    ("src/lib/x.cpp", "shell/gtk/gtk_shell.h", True),
    ("src/updater/x.cpp", "shell/support/capability.h", True),
    ("shell/x.h", "shell/support/capability.h", True),  # the interface exposing a helper
    ("src/lib/x.cpp", "src/lib/missing.h", True),
    ("src/updater/x.cpp", "src/lib/url/url.h", False),
    ("src/updater/x.cpp", "shell/window_shell.h", False),
    ("src/lib/x.cpp", "src/updater/manifest.h", False),
    ("src/lib/x.cpp", "shell/window_shell.h", False),
    ("src/lib/x.cpp", "build_config.h", False),
    ("src/main.cpp", "src/lib/app.h", False),
    ("shell/x.cpp", "shell/support/capability.h", False),
    ("shell/support/x.h", "shell/window_shell.h", False),
    ("shell/gtk/x.cpp", "shell/support/capability.h", False),
    ("shell/windows/x.cpp", "shell/window_shell.h", False),
    ("shell/win32/x.cpp", "src/lib/tray.h", True),  # the Windows backend into the app
    ("shell/win32/x.cpp", "shell/gtk/gtk_shell.h", True),  # one backend into the other
    ("shell/gtk/x.cpp", "shell/win32/win32_shell.h", True),
    ("src/lib/x.cpp", "shell/win32/win32_shell.h", True),
    ("shell/win32/x.cpp", "shell/windows/panel_style.h", False),
    ("shell/win32/x.cpp", "shell/support/capability.h", False),
]


class LayerGuardTest(unittest.TestCase):
    def test_cases(self):
        for source, included, refused in CASES:
            with self.subTest(source=source, included=included), tempfile.TemporaryDirectory() as tmp:
                desktop = pathlib.Path(tmp)
                for name in TREE:
                    (desktop / name).parent.mkdir(parents=True, exist_ok=True)
                    (desktop / name).write_text("#pragma once\n")
                (desktop / source).parent.mkdir(parents=True, exist_ok=True)
                (desktop / source).write_text(f'#include <vector>\n#include "{included}"\n')
                found = layer_guard.violations(desktop)
                if refused:
                    self.assertTrue(any(line.startswith(source) for line in found), found)
                else:
                    self.assertEqual(found, [])

    def test_file_outside_every_layer(self):
        with tempfile.TemporaryDirectory() as tmp:
            desktop = pathlib.Path(tmp)
            (desktop / "src/other").mkdir(parents=True)
            (desktop / "src/other/x.cpp").write_text("\n")
            (desktop / "shell").mkdir()
            self.assertEqual(layer_guard.violations(desktop), ["src/other/x.cpp: belongs to no layer"])


if __name__ == "__main__":
    unittest.main()
