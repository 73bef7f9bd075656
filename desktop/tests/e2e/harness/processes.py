"""Starting and stopping the processes of a session, always by process id."""

import os
import signal
import subprocess

from .waiting import poll

STOP_GRACE_SECONDS = 3.0
# A killed process always ends, but a loaded machine may take seconds to tear a big one down.
KILLED_EXIT_SECONDS = 30.0


def spawn(argv, env, log_path, stdout=None, cwd=None, pass_fds=()):
    """Starts argv with stdin closed and its output appended to log_path.

    stdout=subprocess.PIPE keeps standard output for the caller (standard error still goes to
    the log).
    """
    with open(log_path, "ab") as log:
        return subprocess.Popen(
            argv,
            env=env,
            cwd=cwd,
            stdin=subprocess.DEVNULL,
            stdout=log if stdout is None else stdout,
            stderr=log,
            pass_fds=pass_fds,
        )


def stop(process, grace=STOP_GRACE_SECONDS):
    """Ends a child started with subprocess: SIGTERM, then SIGKILL after grace seconds."""
    if process.poll() is not None:
        return process.returncode
    process.terminate()
    try:
        return process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait(KILLED_EXIT_SECONDS)


def _state(pid):
    """The process's state letter from /proc/<pid>/stat (b"R", b"S", b"T", b"Z"...), or None."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


def is_alive(pid):
    """True while pid runs; a zombie nobody reaps counts as ended."""
    return _state(pid) not in (None, b"Z", b"X")


def pids_with_environment(entry):
    """Ids of the processes whose environment holds entry ("NAME=value"), this one excluded."""
    needle = entry.encode() + b"\0"
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as environ:
                if needle in environ.read() + b"\0" and is_alive(int(name)):
                    found.append(int(name))
        except OSError:
            continue
    return found


def kill_pids(pids, grace=STOP_GRACE_SECONDS):
    """SIGTERM to each pid, then SIGKILL to those still running after grace seconds."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        if poll(lambda: not any(is_alive(pid) for pid in pids), grace, 0.05):
            return


def web_processes(session):
    """Ids of the session's web content processes."""
    found = []
    for pid in pids_with_environment(f"KESTRANE_E2E_SESSION={session.root}"):
        try:
            with open(f"/proc/{pid}/comm", encoding="utf-8") as comm:
                if comm.read().strip().startswith("WebKitWebProces"):
                    found.append(pid)
        except OSError:
            pass
    return found


def is_stopped(pid):
    """True while the process is stopped by a signal."""
    return _state(pid) == b"T"
