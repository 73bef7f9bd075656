"""A stand-in default web browser and mail client: records the addresses GIO hands it."""

import os
import stat

DESKTOP_FILE = "kestrane-standin-browser.desktop"
SCHEMES = ("http", "https", "mailto")

RECORDS = "records"
EXITS_NONZERO = "exits-nonzero"
CANNOT_START = "cannot-start"


class StandinBrowser:
    """Registers itself as the session user's default handler for http, https and mailto.

    behaviour: RECORDS appends each address to a file; EXITS_NONZERO records and then exits 3
    (GIO still counts that as a successful launch); CANNOT_START points Exec at a program that
    does not exist, so a launch through GIO fails.
    """

    def __init__(self, session, behaviour=RECORDS):
        if behaviour not in (RECORDS, EXITS_NONZERO, CANNOT_START):
            raise ValueError(f"unknown behaviour {behaviour!r}")
        folder = os.path.join(session.root, "standin-browser")
        os.makedirs(folder, exist_ok=True)
        self.log_path = os.path.join(folder, "addresses.log")
        recorder = os.path.join(folder, "record-address")
        exit_status = 3 if behaviour == EXITS_NONZERO else 0
        with open(recorder, "w", encoding="utf-8") as script:
            script.write(
                "#!/bin/sh\n"
                f"printf '%s\\n' \"$1\" >> '{self.log_path}'\n"
                f"exit {exit_status}\n"
            )
        os.chmod(recorder, os.stat(recorder).st_mode | stat.S_IXUSR)
        program = os.path.join(folder, "missing-browser") if behaviour == CANNOT_START else recorder
        self._register(session, program)

    @staticmethod
    def _register(session, program):
        applications = os.path.join(session.data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        mime_types = "".join(f"x-scheme-handler/{scheme};" for scheme in SCHEMES)
        with open(os.path.join(applications, DESKTOP_FILE), "w", encoding="utf-8") as entry:
            entry.write(
                "[Desktop Entry]\n"
                "Type=Application\n"
                "Name=Stand-in Browser\n"
                f"Exec={program} %u\n"
                f"MimeType={mime_types}\n"
                "NoDisplay=true\n"
            )
        defaults = "".join(f"x-scheme-handler/{scheme}={DESKTOP_FILE}\n" for scheme in SCHEMES)
        added = defaults.replace(".desktop\n", ".desktop;\n")
        mimeapps = os.path.join(session.config_home, "mimeapps.list")
        with open(mimeapps, "w", encoding="utf-8") as mime:
            mime.write(f"[Default Applications]\n{defaults}\n[Added Associations]\n{added}")

    def addresses(self):
        """Every address handed over so far, oldest first."""
        try:
            with open(self.log_path, encoding="utf-8") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []
