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


PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024
_PRESENT = 1 << 63
_PFN_MASK = (1 << 55) - 1
# Reads of /proc/<pid>/pagemap in pieces of this many pages (8 bytes each).
_PAGEMAP_CHUNK_PAGES = 1 << 16


def kernel_pss_kib(pid):
    """The kernel's PSS: a shared page counts 1/n for each of the n processes on the whole
    machine that map it, so the figure moves with whatever else runs."""
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def _resident_mappings(pid):
    """(start, end, name) of each mapping of pid with resident pages, from /proc/<pid>/smaps."""
    mappings, current = [], None
    with open(f"/proc/{pid}/smaps", encoding="utf-8", errors="replace") as smaps:
        for line in smaps:
            first = line.split(None, 1)[0]
            if "-" in first and not first.endswith(":"):
                fields = line.split(None, 5)
                start, end = (int(part, 16) for part in fields[0].split("-"))
                name = fields[5].strip() if len(fields) > 5 else "[anonymous]"
                current = (start, end, name)
            elif first == "Rss:" and current and int(line.split()[1]) > 0:
                mappings.append(current)
    return mappings


def _frames(pid):
    """{page frame number: mapping name} of every resident page of pid (root reads frames)."""
    frames = {}
    with open(f"/proc/{pid}/pagemap", "rb", buffering=0) as pagemap:
        for start, end, name in _resident_mappings(pid):
            page = start // (PAGE_KIB * 1024)
            last = end // (PAGE_KIB * 1024)
            while page < last:
                count = min(_PAGEMAP_CHUNK_PAGES, last - page)
                pagemap.seek(page * 8)
                entries = memoryview(pagemap.read(count * 8)).cast("Q")
                for entry in entries:
                    if entry & _PRESENT and entry & _PFN_MASK:
                        frames[entry & _PFN_MASK] = name
                page += count
    return frames


def _mapping_label(name):
    """"libLLVM-15.so.1" for a library path, "[heap]"/"[anonymous]" as they are."""
    base = os.path.basename(name.split(" (deleted)")[0]) if name.startswith("/") else name
    return base or name


def memory(pids):
    """The memory of pids among themselves, from the page frames each one maps.

    A frame mapped by n of the measured processes counts 1/n for each of them, whatever else on
    the machine maps it; so the total is the distinct resident footprint of the group (every
    frame once). Returns a dict: total_kib, by_name {program: (count, KiB)}, by_mapping
    {file or kind: KiB}, kernel_pss_kib (the kernel's machine-wide figure, for comparison).
    Needs root (without CAP_SYS_ADMIN pagemap hides the frame numbers).
    """
    frames_of = {}
    for pid in pids:
        try:
            frames_of[pid] = _frames(pid)
        except OSError:
            continue
    if frames_of and not any(frames_of.values()):
        raise RuntimeError("pagemap shows no page frames: run the benchmark as root")
    sharers = {}
    for frames in frames_of.values():
        for frame in frames:
            sharers[frame] = sharers.get(frame, 0) + 1
    by_name, by_mapping = {}, {}
    for pid, frames in frames_of.items():
        kib = 0.0
        for frame, mapping in frames.items():
            share = PAGE_KIB / sharers[frame]
            kib += share
            label = _mapping_label(mapping)
            by_mapping[label] = by_mapping.get(label, 0.0) + share
        name = name_of(pid)
        count, total = by_name.get(name, (0, 0.0))
        by_name[name] = (count + 1, total + kib)
    return {
        "total_kib": len(sharers) * PAGE_KIB,
        "by_name": by_name,
        "by_mapping": by_mapping,
        "kernel_pss_kib": sum(kernel_pss_kib(pid) for pid in frames_of),
    }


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
