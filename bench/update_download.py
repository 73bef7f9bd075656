#!/usr/bin/python3
"""Peak memory of the app while it downloads and verifies a large update package.

A test release of the app (scripts/release --test-pages, a throw-away key, an endpoint on a
loopback HTTPS server under a test CA) is started in the e2e harness's private X session; its
driver page asks for the settings and then calls check_update, which downloads a signed package
of --size-mib MiB (a kestrane-desktop package made by dpkg-deb around a file of random bytes, its
data uncompressed) and verifies it. Right before check_update the kernel's
high-water mark of the process is reset (/proc/PID/clear_refs, which needs root or the same user)
and its resident size read; after the check the high-water mark is read again. The growth is
what the download cost; the goal is the package's size plus 16 MiB. Nothing is installed.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path
from unittest import mock

REPO_ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO_ROOT / "desktop" / "tests" / "e2e"))

from harness import Session  # noqa: E402
from harness.app import BINARY_ENV  # noqa: E402
from harness.bridge_driver import DriverServer  # noqa: E402
from harness.releases import (  # noqa: E402
    BUILD_DIR_ENV,
    MANIFEST_PATH,
    SigningKey,
    TestCA,
    UpdateEndpoint,
    make_release,
)

VERSION = "99.0.0"
RUNNING = "0.1.2"
OVERHEAD_GOAL_MIB = 16
CHECK_TIMEOUT_SECONDS = 300
MIB = 1024 * 1024


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-mib", type=int, default=100, help="package size (default 100)")
    parser.add_argument("--build-dir", default=str(REPO_ROOT / "build"),
                        help="the build tree scripts/release builds the test release in")
    return parser.parse_args()


def make_package(work, size_mib):
    """A package of this application, VERSION, for this machine, of about size_mib MiB."""
    root = work / "big"
    (root / "DEBIAN").mkdir(parents=True)
    architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                  text=True, check=True).stdout.strip()
    (root / "DEBIAN" / "control").write_text(
        f"Package: kestrane-desktop\nVersion: {VERSION}\nArchitecture: {architecture}\n"
        "Maintainer: bench <bench@example.com>\nDescription: a large test package\n")
    (root / "usr" / "share" / "kestrane-bench").mkdir(parents=True)
    (root / "usr" / "share" / "kestrane-bench" / "random").write_bytes(os.urandom(size_mib * MIB))
    package = work / "big.deb"
    subprocess.run(["dpkg-deb", "-Znone", "--root-owner-group", "--build", str(root), str(package)],
                   check=True, capture_output=True)
    return package


def status_kib(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise RuntimeError(f"no {field} for process {pid}")


def main():
    arguments = parse_arguments()
    os.environ[BUILD_DIR_ENV] = str(Path(arguments.build_dir).resolve())
    os.environ.setdefault("KESTRANE_E2E_ARTIFACTS",
                          os.path.join(tempfile.gettempdir(), "kestrane-bench-artifacts"))
    with tempfile.TemporaryDirectory(prefix="kestrane-bench-update-") as folder:
        work = Path(folder)
        ca = TestCA(work / "ca")
        key = SigningKey(work / "keys")
        with UpdateEndpoint(ca.localhost) as endpoint:
            print("building the test release ...", file=sys.stderr)
            make_release(RUNNING, key, ca, endpoint.port, work / "release", 60)
            program = (Path(arguments.build_dir) / "variants" / "kestrane-desktop-release-test" /
                       "kestrane-desktop")
            package = make_package(work, arguments.size_mib)
            url = f"https://localhost:{endpoint.port}/big.deb"
            manifest = {"version": VERSION, "platforms": {"linux-x86_64-deb": {
                "url": url, "signature": key.signature_of(package, VERSION)}}}
            endpoint.files = {MANIFEST_PATH: json.dumps(manifest).encode(),
                              "/big.deb": package.read_bytes()}
            package_size = package.stat().st_size
            package.unlink()

            figures = {}
            app_box = {}

            def before_check():
                # Runs between get_settings and check_update.
                pid = app_box["app"].pid
                if "baseline" not in figures:
                    Path(f"/proc/{pid}/clear_refs").write_text("5")
                    figures["baseline"] = status_kib(pid, "VmRSS")

            with Session("bench-update-download") as session, \
                    DriverServer([{"command": "get_settings"}, {"command": "check_update"}],
                                 observe=before_check) as driver:
                session.settings.write({"server": driver.url})
                with mock.patch.dict(os.environ, {BINARY_ENV: str(program)}):
                    app = app_box["app"] = session.start_app()
                _, checked = driver.wait_for_reports(CHECK_TIMEOUT_SECONDS)
                peak = status_kib(app.pid, "VmHWM")
                after = status_kib(app.pid, "VmRSS")
                if checked.outcome.get("value") != {"state": "ready", "version": VERSION}:
                    print(f"check_update: {checked.outcome}\n{app.stderr_text()}", file=sys.stderr)
                    return 1

    size_mib = package_size / MIB
    growth_mib = (peak - figures["baseline"]) / 1024
    goal_mib = size_mib + OVERHEAD_GOAL_MIB
    print(f"package                     {size_mib:8.1f} MiB")
    print(f"resident before the check   {figures['baseline'] / 1024:8.1f} MiB")
    print(f"peak during the check       {peak / 1024:8.1f} MiB")
    print(f"resident after (pending)    {after / 1024:8.1f} MiB")
    print(f"peak growth                 {growth_mib:8.1f} MiB  (goal <= {goal_mib:.1f} MiB: "
          f"{'met' if growth_mib <= goal_mib else 'NOT met'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
