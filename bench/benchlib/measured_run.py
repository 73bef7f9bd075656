"""What a benchmark of the app's builds sets up before its first session."""

import contextlib
import sys

from . import environment, load
from .xprobe import built_helper


@contextlib.contextmanager
def measured_run(binary, baseline, xprobe_for=None):
    """Yields (builds, machine, helper) while the machine's load is recorded: the builds by name
    (environment.measured_builds), the load's recorder and the built xprobe; None, with a hint on
    stderr, when a build or xprobe is missing; xprobe_for, what the hint says xprobe is for."""
    builds = environment.measured_builds(binary, baseline)
    if not builds:
        yield None
        return
    with load.Recorder() as machine, built_helper() as (helper, why_not):
        if helper is None:
            purpose = f" for {xprobe_for}" if xprobe_for else ""
            print(f"xprobe is needed{purpose}: {why_not}", file=sys.stderr)
            yield None
            return
        yield builds, machine, helper
