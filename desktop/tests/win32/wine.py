"""Windows programs under Wine for the tests: a prefix of a test class's own and a program whose
standard error is read line by line as it comes, with waits that wake on each new line."""

import os
import shutil
import subprocess
import tempfile
import threading
import time


class WinePrefix:
    """A fresh Wine prefix, made for a session's display and removed with everything it ran."""

    def __init__(self, session):
        self.session = session
        self.path = tempfile.mkdtemp(prefix="kestrane-wine-")
        self.env = dict(session.env)
        self.env.update(
            WINEPREFIX=self.path,
            WINEDEBUG="-all",
            # No offer to install Mono or Gecko, which the tests do not need.
            WINEDLLOVERRIDES="mscoree,mshtml=",
        )
        subprocess.run(["wineboot", "--init"], env=self.env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        subprocess.run(["wineserver", "--kill"], env=self.env, check=False, timeout=60)
        shutil.rmtree(self.path, ignore_errors=True)

    def folder(self, name):
        """A new folder for one program, with its Windows path (Wine's Z: drive is /)."""
        path = tempfile.mkdtemp(prefix=name + "-", dir=self.path)
        return path


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineProgram:
    """A Windows program started with wine; its standard input takes the test's lines."""

    def __init__(self, prefix, exe, args, log_path):
        self.lines = []
        self._changed = threading.Condition()
        self._log = open(log_path, "w", encoding="utf-8")
        self.process = subprocess.Popen(
            ["wine", exe, *args], env=prefix.env, cwd=os.path.dirname(exe),
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True, encoding="utf-8", errors="replace", bufsize=1)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stderr:
            line = line.rstrip("\r\n")
            self._log.write(line + "\n")
            self._log.flush()
            with self._changed:
                self.lines.append(line)
                self._changed.notify_all()
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    _ended = False

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait_for(self, predicate, timeout, after=0):
        """Index of the first line from index `after` on that satisfies predicate (a string
        means a line equal to it); waits for more lines as they come."""
        test = (lambda line: line == predicate) if isinstance(predicate, str) else predicate
        deadline = time.monotonic() + timeout
        with self._changed:
            seen = after
            while True:
                for index in range(seen, len(self.lines)):
                    if test(self.lines[index]):
                        return index
                seen = len(self.lines)
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self._ended:
                    shown = "\n".join(self.lines[after:][-40:])
                    raise AssertionError(
                        f"no line {predicate!r} after line {after} within {timeout:g} s; "
                        f"the program wrote:\n{shown}")
                self._changed.wait(remaining)

    def sync(self, name, timeout):
        """Index of the double's echo of a second mark, sent once the first one came back:
        every command sent before, and the work it posted to the program's main thread (a
        command's reply), has been carried out by then."""
        self.send(f"mark {name}")
        first = self.wait_for(f"[webview2-double] mark {name}", timeout)
        self.send(f"mark {name} again")
        return self.wait_for(f"[webview2-double] mark {name} again", timeout, first)

    def between(self, start, end):
        with self._changed:
            return list(self.lines[start:end])

    def wait_exit(self, timeout):
        return self.process.wait(timeout)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(30)
        try:
            self.process.stdin.close()
        except OSError:
            pass
        self._reader.join(30)
        self.process.stderr.close()
        self._log.close()
