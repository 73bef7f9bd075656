"""Makes a requested locale usable even where it was never generated system-wide.

GTK warns on standard error when the C library rejects LANG, and that noise would hide what the
app itself writes there. Missing locales are compiled with localedef into a per-user cache
folder once and offered to the session through LOCPATH.
"""

import os
import shutil
import subprocess
import tempfile


def _normalised(name):
    base, _, charset = name.partition(".")
    return base + ("." + charset.lower().replace("-", "") if charset else "")


def _installed_locales():
    listing = subprocess.run(["locale", "-a"], capture_output=True, text=True, check=True)
    return {_normalised(line.strip()) for line in listing.stdout.splitlines()}


def _cache_dir():
    return os.path.join(tempfile.gettempdir(), f"kestrane-e2e-locales-{os.getuid()}")


def _compile(name, cache):
    """Compiles name (e.g. "fr_FR.UTF-8") into cache/name; safe when runs race each other."""
    target = os.path.join(cache, name)
    if os.path.isdir(target):
        return
    territory, _, charset = name.partition(".")
    os.makedirs(cache, exist_ok=True)
    scratch = tempfile.mkdtemp(dir=cache, prefix=".build-")
    built = os.path.join(scratch, name)
    result = subprocess.run(
        ["localedef", "-i", territory, "-f", charset or "UTF-8", built],
        capture_output=True,
        text=True,
    )
    # localedef exits 1 for mere warnings; what counts is whether the locale was written.
    if not os.path.isfile(os.path.join(built, "LC_CTYPE")):
        raise RuntimeError(f"localedef could not build {name}: {result.stderr.strip()}")
    try:
        os.rename(built, target)
    except OSError:
        if not os.path.isdir(target):
            raise
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def locale_path_for(names):
    """The LOCPATH value that makes every locale in names usable, or None when all are installed.

    With LOCPATH set the C library looks only there, so every requested locale is compiled into
    the cache as soon as one of them is missing.
    """
    wanted = [name for name in names if name and _normalised(name) not in ("C", "POSIX", "C.utf8")]
    installed = _installed_locales()
    if all(_normalised(name) in installed for name in wanted):
        return None
    cache = _cache_dir()
    for name in wanted:
        _compile(name, cache)
    return cache
