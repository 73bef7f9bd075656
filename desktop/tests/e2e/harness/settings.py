"""The app's settings file of a session's user."""

import json
import os

APP_ID = "app.kestrane.desktop"


class SettingsFile:
    def __init__(self, data_home):
        self.path = os.path.join(data_home, APP_ID, "settings.json")

    def exists(self):
        return os.path.exists(self.path)

    def write(self, value):
        """Stores value: a dict is written as JSON, a str as it is (to plant corrupt files)."""
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        text = value if isinstance(value, str) else json.dumps(value, indent=2)
        with open(self.path, "w", encoding="utf-8") as out:
            out.write(text)

    def read_text(self):
        """The file's text, or None when there is no file."""
        try:
            with open(self.path, encoding="utf-8") as source:
                return source.read()
        except FileNotFoundError:
            return None

    def read(self):
        """The parsed file, or None when there is no file; corrupt JSON raises ValueError."""
        text = self.read_text()
        return None if text is None else json.loads(text)
