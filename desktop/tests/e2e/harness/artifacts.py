"""Where tests leave files for people to look at (screenshots, app logs)."""

import os
import re
import shutil
import tempfile

ARTIFACTS_ENV = "KESTRANE_E2E_ARTIFACTS"


def artifacts_root():
    configured = os.environ.get(ARTIFACTS_ENV)
    if configured:
        return os.path.abspath(configured)
    return os.path.join(tempfile.gettempdir(), "kestrane-e2e-artifacts")


def fresh_artifacts_dir(name):
    """An empty folder for one session, named after it; files from an earlier run are dropped."""
    safe_name = re.sub(r"[^A-Za-z0-9_.-]+", "_", name).strip("._") or "session"
    path = os.path.join(artifacts_root(), safe_name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path
