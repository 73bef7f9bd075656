"""Reading Debian packages and the files they ship, for the package tests."""

import os
import subprocess
import xml.etree.ElementTree as ElementTree
from collections import namedtuple

PACKAGE_ENV = "KESTRANE_PACKAGE"
SCREENSHOT_FOLDER = os.path.join("desktop", "packaging", "screenshots")

Metainfo = namedtuple("Metainfo", "releases launchable screenshots")


def source_dir():
    return os.environ["KESTRANE_SOURCE_DIR"]


def built_package():
    """The path of the .deb that `make package` built."""
    path = os.environ.get(PACKAGE_ENV)
    if not path or not os.path.isfile(path):
        raise RuntimeError(f"{PACKAGE_ENV}={path!r} is no file; build it with `make package`")
    return path


def deb822_stanzas(text):
    """The paragraphs of a Debian control-style text as dicts; a continued field keeps its
    lines joined by line feeds, each without its leading space."""
    stanzas, fields, name = [], {}, None
    for line in text.splitlines() + [""]:
        if not line.strip():
            if fields:
                stanzas.append(fields)
            fields, name = {}, None
        elif line[0] in " \t":
            fields[name] += "\n" + line[1:]
        else:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return stanzas


def control_fields(package):
    output = subprocess.run(["dpkg-deb", "-f", package], check=True, capture_output=True, text=True)
    return deb822_stanzas(output.stdout)[0]


def package_paths(package):
    """The absolute paths of the regular files and links the package holds."""
    listing = subprocess.run(["dpkg-deb", "-c", package], check=True, capture_output=True,
                             text=True).stdout
    paths = []
    for line in listing.splitlines():
        mode, name = line.split()[0], line.split(None, 5)[5].split(" -> ")[0]
        if not mode.startswith("d"):
            paths.append(os.path.normpath("/" + name))
    return paths


def metainfo(path):
    root = ElementTree.parse(path).getroot()
    return Metainfo(
        releases=[release.get("version") for release in root.iter("release")],
        launchable=root.findtext("launchable"),
        screenshots=[image.text for image in root.iter("image")],
    )


def semver_of(debian_version):
    """0.2.0~beta.1 -> 0.2.0-beta.1: the semantic version a package version was made from."""
    return debian_version.replace("~", "-", 1)


def screenshot_source(url):
    """The file in the source tree that the release publishes at a screenshot's address."""
    return os.path.join(source_dir(), SCREENSHOT_FOLDER, url.rsplit("/", 1)[-1])
