"""Polling helpers: the app and its web process start asynchronously, so tests wait for states."""

import time


class WaitTimeout(AssertionError):
    """Raised when an awaited state did not appear in time; unittest reports it as a failure."""


def poll(predicate, timeout, interval=0.1):
    """Calls predicate until it returns a truthy value or timeout seconds pass.

    Returns that value, or None when time ran out. The predicate is always called at least once,
    and once more at the deadline, so a zero or tiny timeout still samples the current state.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return None
        time.sleep(min(interval, remaining))


def wait_until(predicate, timeout, interval=0.1, message=None):
    """Like poll, but raises WaitTimeout when the state never appears.

    message may be a string or a callable producing one (evaluated only on failure, so it can
    describe the state that was seen instead).
    """
    value = poll(predicate, timeout, interval)
    if value:
        return value
    text = message() if callable(message) else message
    raise WaitTimeout(f"timed out after {timeout:g} s: {text or 'condition not met'}")
