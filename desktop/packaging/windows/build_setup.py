#!/usr/bin/env python3
"""Builds the Windows installer Kestrane_<version>_x64-setup.exe with makensis.

    build_setup.py --version 0.1.2 --icon icon.ico --out DIR PROGRAM [FILE...]

PROGRAM is the program (kestrane-desktop.exe); the other files are shipped beside it. The
installer removes exactly the files it shipped when it is uninstalled.
"""

import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCRIPT = HERE / "installer.nsi"
PRODUCT = "Kestrane"
IDENTIFIER = "app.kestrane.desktop"
PUBLISHER = "Kestrane"
SEMVER = re.compile(r"^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$")
# What NSIS takes inside a quoted string without another meaning.
PLAIN_PATH = re.compile(r'^[^"$`\r\n]+$')


def setup_name(version):
    return f"{PRODUCT}_{version}_x64-setup.exe"


def numeric_version(version):
    """The four numbers of a Windows version resource: the release's three, then 0."""
    match = SEMVER.match(version)
    if not match:
        raise ValueError(f"not a semantic version: {version}")
    numbers = [int(part) for part in match.groups()[:3]]
    if any(number > 65535 for number in numbers):
        raise ValueError(f"a Windows version number is at most 65535: {version}")
    return ".".join(str(number) for number in numbers) + ".0"


def nsis_path(path):
    text = str(Path(path).resolve())
    if not PLAIN_PATH.match(text):
        raise ValueError(f"unsupported character in path: {text}")
    return text


def files_include(files):
    """The installer's File lines and the uninstaller's Delete lines, by file name."""
    names = [Path(f).name for f in files]
    if len(set(n.lower() for n in names)) != len(names):
        raise ValueError(f"two shipped files share a name: {names}")
    install = "".join(f'  File "{nsis_path(f)}"\n' for f in files)
    remove = "".join(f'  Delete "$INSTDIR\\{name}"\n' for name in names)
    return (f"!macro KESTRANE_INSTALL_FILES\n{install}!macroend\n"
            f"!macro KESTRANE_REMOVE_FILES\n{remove}!macroend\n")


def build(version, icon, out_dir, program, extra_files=(), makensis="makensis"):
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    setup = out_dir / setup_name(version)
    files = [Path(program), *map(Path, extra_files)]
    with tempfile.TemporaryDirectory(prefix="kestrane-nsis-") as work:
        include = Path(work) / "files.nsh"
        include.write_text(files_include(files))
        defines = {
            "VERSION": version,
            "VERSION_NUMERIC": numeric_version(version),
            "PRODUCT": PRODUCT,
            "IDENTIFIER": IDENTIFIER,
            "PUBLISHER": PUBLISHER,
            "MAIN_EXE": Path(program).name,
            "ICON": nsis_path(icon),
            "OUTFILE": nsis_path(out_dir) + "/" + setup.name,
        }
        command = [makensis, "-V2", "-NOCD", *(f"-D{key}={value}" for key, value in defines.items()),
                   f"-X!include \"{nsis_path(include)}\"", str(SCRIPT)]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return setup


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--icon", required=True, type=Path)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--makensis", default="makensis")
    parser.add_argument("program", type=Path)
    parser.add_argument("files", nargs="*", type=Path)
    args = parser.parse_args()
    try:
        setup = build(args.version, args.icon, args.out, args.program, args.files, args.makensis)
    except (ValueError, subprocess.CalledProcessError) as error:
        print(f"build_setup: {error}", file=sys.stderr)
        sys.exit(1)
    print(setup)


if __name__ == "__main__":
    main()
