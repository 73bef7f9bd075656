"""Points the e2e harness at the built app and a folder for the benchmarks' screenshots."""

import os
import sys
import tempfile

from . import REPO_ROOT

PAGES_DIR = os.path.join(REPO_ROOT, "src")
DEFAULT_BINARY = os.path.join(REPO_ROOT, "build", "kestrane-desktop")
BINARY_ENV = "KESTRANE_BINARY"
ARTIFACTS_ENV = "KESTRANE_E2E_ARTIFACTS"


def prepare(binary=None):
    """binary (else $KESTRANE_BINARY, else build/kestrane-desktop) is what sessions start."""
    if binary:
        os.environ[BINARY_ENV] = os.path.abspath(binary)
    os.environ.setdefault(BINARY_ENV, DEFAULT_BINARY)
    os.environ.setdefault(
        ARTIFACTS_ENV, os.path.join(tempfile.gettempdir(), "kestrane-bench-artifacts")
    )


def prepared_binary(binary=None):
    """prepare(binary), then the binary sessions start; None (with a hint) when it is not built."""
    prepare(binary)
    path = os.environ[BINARY_ENV]
    if not os.access(path, os.X_OK):
        print(f"{path} is not built: cd {REPO_ROOT} && cmake --build build", file=sys.stderr)
        return None
    return path


def artifacts_root():
    return os.environ[ARTIFACTS_ENV]


def use_binary(path):
    """Sessions started from now on run path."""
    os.environ[BINARY_ENV] = os.path.abspath(path)


def checked_binary(path):
    """path when it is an executable, else None with a hint on stderr."""
    if path and os.access(path, os.X_OK):
        return os.path.abspath(path)
    print(f"{path} is not an executable", file=sys.stderr)
    return None


def measured_builds(binary=None, baseline=None):
    """The builds a run measures by name: "app", prepared_binary(binary), and "baseline" when one
    is given; None (with a hint) when one of them is not an executable."""
    app = prepared_binary(binary)
    if not app:
        return None
    builds = {"app": app}
    if baseline:
        builds["baseline"] = checked_binary(baseline)
        if not builds["baseline"]:
            return None
    return builds
