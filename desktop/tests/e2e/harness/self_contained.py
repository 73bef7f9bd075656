"""Keeps the tests from reading anything that sits beside the repository: a fresh clone has
nothing there, so a test that needs such a file fails here first instead of on a user's
machine. An audit hook refuses every file opened for reading in the repository's parent folder
but outside the repository, except under the folders the run was pointed at (the build folder
and the like, named by KESTRANE_* variables), the temporary folder, Python's own search path and
hidden entries of the parent (a clone in the home folder still reads ~/.local and ~/.cache)."""

import os
import sys
import tempfile

REPOSITORY_ROOT = os.path.realpath(
    os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))


def _inside(path, folder):
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


def given_folders(environment):
    """The folders of the absolute paths in KESTRANE_* variables (a file's own folder)."""
    folders = []
    for name, value in environment.items():
        if name.startswith("KESTRANE_") and os.path.isabs(value):
            path = os.path.realpath(value)
            folders.append(path if os.path.isdir(path) else os.path.dirname(path))
    return folders


def reads_beside(path, repository, allowed):
    """Whether reading path reads a file beside repository (in its parent folder, outside it,
    not a hidden entry of the parent and outside every allowed folder of the parent)."""
    parent = os.path.dirname(repository)
    if not _inside(path, parent) or _inside(path, repository):
        return False
    if os.path.relpath(path, parent).split(os.sep)[0].startswith("."):
        return False
    # A folder that holds the parent (the temporary folder, for a clone in /tmp/clones/) would let
    # everything through: only the parent itself and folders inside it count.
    return not any(_inside(path, folder) and _inside(folder, parent) for folder in allowed)


def _opens_for_reading(mode, flags):
    if isinstance(mode, str):
        return not any(letter in mode for letter in "wax+")
    return flags & (os.O_WRONLY | os.O_RDWR) == 0


def install():
    if os.path.dirname(REPOSITORY_ROOT) == os.sep:
        return  # a clone at the top of the file system: its neighbours are the system itself
    allowed = given_folders(os.environ) + [os.path.realpath(tempfile.gettempdir())]
    allowed += [os.path.realpath(entry) for entry in sys.path if os.path.isabs(entry)]

    def refuse_reads_beside(event, arguments):
        if event != "open" or not arguments or isinstance(arguments[0], int):
            return
        path, mode, flags = (list(arguments) + [None, 0])[:3]
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        if not _opens_for_reading(mode, flags or 0):
            return
        full = os.path.realpath(os.path.abspath(path))
        if reads_beside(full, REPOSITORY_ROOT, allowed):
            raise PermissionError(f"a test read {full}, beside the repository {REPOSITORY_ROOT}: "
                                  "everything the tests need must be in the repository")

    sys.addaudithook(refuse_reads_beside)
