"""The load of the machine while a benchmark runs: others share it, and figures move with it."""

import os
import threading

SAMPLE_SECONDS = 5.0


class Recorder:
    """Samples /proc/loadavg (the 1-minute load) and the busy share of all CPUs while entered."""

    def __init__(self):
        self._loads = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._cpu_before = None
        self._cpu_after = None

    def __enter__(self):
        self._cpu_before = _cpu_times()
        self._thread.start()
        return self

    def __exit__(self, *exc_info):
        self._stop.set()
        self._thread.join()
        self._cpu_after = _cpu_times()
        return False

    def _run(self):
        while True:
            self._loads.append(os.getloadavg()[0])
            if self._stop.wait(SAMPLE_SECONDS):
                break

    def summary(self):
        """"1-min load 6.1 (4.2–9.8) on 15 CPUs, all CPUs 38 % busy"."""
        loads = sorted(self._loads) or [os.getloadavg()[0]]
        middle = loads[len(loads) // 2]
        busy = ""
        if self._cpu_before and self._cpu_after:
            total = self._cpu_after[0] - self._cpu_before[0]
            idle = self._cpu_after[1] - self._cpu_before[1]
            if total > 0:
                busy = f", all CPUs {100 * (total - idle) / total:.0f} % busy"
        return (f"1-min load {middle:.1f} ({loads[0]:.1f}–{loads[-1]:.1f}) "
                f"on {os.cpu_count()} CPUs{busy}")


def _cpu_times():
    """(all jiffies, idle + iowait jiffies) from the first line of /proc/stat."""
    with open("/proc/stat", encoding="ascii") as stat:
        fields = [int(value) for value in stat.readline().split()[1:]]
    return sum(fields[:8]), fields[3] + fields[4]
