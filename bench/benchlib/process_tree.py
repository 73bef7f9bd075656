"""Figures of a process and everything it started, read from /proc."""

import os
import time

CLOCK_TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def _stat_fields(pid):
    """The fields of /proc/<pid>/stat after the command name (field 3 onwards)."""
    with open(f"/proc/{pid}/stat", "rb") as stat:
        return stat.read().rsplit(b")", 1)[1].split()


def _parents():
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                parents[int(name)] = int(_stat_fields(name)[1])
            except (OSError, IndexError):
                continue
    return parents


def with_descendants(roots):
    """roots and every live process below them (by parent pid), roots first."""
    children = {}
    for pid, parent in _parents().items():
        children.setdefault(parent, []).append(pid)
    found = []
    pending = [pid for pid in roots if os.path.exists(f"/proc/{pid}")]
    while pending:
        pid = pending.pop(0)
        if pid not in found:
            found.append(pid)
            pending.extend(sorted(children.get(pid, ())))
    return found


def _command_line(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
        return cmdline.read().decode(errors="replace").split("\0")


def pids_of_program_mentioning(program_dir, text):
    """Processes run from program_dir whose arguments mention text (helpers that detach)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            executable = os.readlink(f"/proc/{name}/exe")
            arguments = _command_line(name)
        except OSError:
            continue
        if executable.startswith(program_dir + "/") and any(text in part for part in arguments):
            found.append(int(name))
    return found


def name_of(pid):
    """The program's file name, with its role for multi-process programs (chromium renderer)."""
    try:
        # Chromium rewrites its command line into one space-separated string.
        arguments = " ".join(_command_line(pid)).split()
    except OSError:
        return "?"
    name = os.path.basename(arguments[0]) if arguments and arguments[0] else "?"
    role = next((part.split("=", 1)[1] for part in arguments if part.startswith("--type=")), None)
    return f"{name} {role}" if role else name


def pss_kib(pid):
    """Proportional set size: shared pages count in proportion to how many processes map them."""
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def memory(pids):
    """(total PSS in KiB, {name: (count, PSS in KiB)}) over pids."""
    by_name = {}
    for pid in pids:
        count, kib = by_name.get(name_of(pid), (0, 0))
        by_name[name_of(pid)] = (count + 1, kib + pss_kib(pid))
    return sum(kib for _, kib in by_name.values()), by_name


def cpu_ticks(pid):
    """utime + stime of the process, plus those of its children it has already reaped.

    Counting reaped children keeps a sum over a process tree steady when a child ends: its time
    moves into the parent's figures.
    """
    try:
        fields = _stat_fields(pid)
    except OSError:
        return 0
    # Fields 14-17 of the file (utime, stime, cutime, cstime); the list starts at field 3.
    return sum(int(value) for value in fields[11:15])


def cpu_ticks_by_pid(pids):
    return {pid: cpu_ticks(pid) for pid in pids}


def cpu_ms_between(before, after):
    """CPU milliseconds used between two cpu_ticks_by_pid snapshots.

    A process missing from before started in between, so all of its time counts.
    """
    ticks = sum(value - before.get(pid, 0) for pid, value in after.items())
    return ticks * 1000 / CLOCK_TICKS_PER_SECOND


def _process_cpu_clock(pid):
    """Linux's clock id for the CPU time of process pid, as clock_getcpuclockid(3) makes it."""
    return ((~pid) << 3) | 2


def cpu_ns_by_pid(pids):
    """Nanoseconds of CPU each process's threads have used, dead threads included.

    Finer than the clock ticks of /proc/<pid>/stat; a process that ended is left out.
    """
    used = {}
    for pid in pids:
        try:
            used[pid] = time.clock_gettime_ns(_process_cpu_clock(pid))
        except OSError:
            continue
    return used


def cpu_ms_between_ns(before, after):
    """Like cpu_ms_between, for two cpu_ns_by_pid snapshots."""
    return sum(value - before.get(pid, 0) for pid, value in after.items()) / 1e6
