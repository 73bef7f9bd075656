"""The Windows installer under Wine, built by build_setup.py around a stand-in program that writes
one line when it starts: silent and passive installs into the user's own folders, its Start-menu
entry and Apps & features values, the update path that ends the running program and starts the
new one, and the uninstaller."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from wine_harness import (
    APPROVED_KEY,
    PROGRAM,
    RUN_KEY,
    START_TIMEOUT_SECONDS,
    UNINSTALL_KEY,
    WINE_TIMEOUT_SECONDS,
    build_setup,
    build_standin,
    tools_missing,
    wine_prefix,
)

OLD, NEW = "0.1.2", "0.1.3"
INSTALL_DIR = r"Kestrane"
ARTIFACTS_ENV = "KESTRANE_WINE_ARTIFACTS"


@unittest.skipIf(tools_missing(), f"needs {', '.join(tools_missing())}")
class WindowsInstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = Path(cls.enterClassContext(tempfile.TemporaryDirectory(prefix="kestrane-setup-")))
        cls.setups = {version: build_setup(version, build_standin(version, work / "programs"),
                                           work / "setups")
                      for version in (OLD, NEW)}
        cls.prefix = cls.enterClassContext(wine_prefix())

    def setUp(self):
        prefix = self.prefix
        prefix.end_processes()
        prefix.reg_delete(UNINSTALL_KEY)
        prefix.reg_delete_value(RUN_KEY, "Kestrane")
        prefix.reg_delete_value(APPROVED_KEY, "Kestrane")
        for folder in (prefix.programs_dir, prefix.path / "drive_c" / "Custom", prefix.path / "drive_c" / "Elsewhere"):
            subprocess.run(["rm", "-rf", str(folder)], check=True)
        (prefix.start_menu_dir / "Kestrane.lnk").unlink(missing_ok=True)
        prefix.log.unlink(missing_ok=True)

    def install(self, version, *args):
        result = self.prefix.run(str(self.setups[version]), *args)
        self.assertEqual(result.returncode, 0, result.stderr)

    def installed_program(self):
        return self.prefix.programs_dir / INSTALL_DIR / PROGRAM

    def assert_installed(self, version, folder):
        """Files, shortcut and uninstall values of version, installed into folder (a Windows path)."""
        prefix = self.prefix
        unix_folder = prefix.unix_path(folder)
        self.assertEqual(sorted(p.name for p in unix_folder.iterdir()), [PROGRAM, "uninstall.exe"])
        shortcut = prefix.start_menu_dir / "Kestrane.lnk"
        self.assertTrue(shortcut.is_file(), list(prefix.start_menu_dir.glob("*")))
        # A shell link holds its target's path; Wine writes it in the link's ANSI form.
        self.assertIn(f"{folder}\\{PROGRAM}".encode(), shortcut.read_bytes())
        values = prefix.reg_values(UNINSTALL_KEY)
        exe, uninstaller = f"{folder}\\{PROGRAM}", f"{folder}\\uninstall.exe"
        self.assertEqual({name: data for name, (_, data) in values.items() if name != "EstimatedSize"}, {
            "DisplayName": "Kestrane",
            "DisplayVersion": version,
            "Publisher": "Kestrane",
            "DisplayIcon": f'"{exe}"',
            "InstallLocation": folder,
            "UninstallString": f'"{uninstaller}"',
            "QuietUninstallString": f'"{uninstaller}" /S',
            "NoModify": "0x1",
            "NoRepair": "0x1",
        })
        kib = sum(p.stat().st_size for p in unix_folder.iterdir()) / 1024
        size_type, size = values["EstimatedSize"]
        self.assertEqual(size_type, "REG_DWORD")
        self.assertAlmostEqual(int(size, 16), kib, delta=8)

    def windows_local_programs(self):
        return r"C:\users\{}\AppData\Local\Programs\Kestrane".format(self.prefix.user_dir.name)

    def test_a_silent_install_puts_the_program_shortcut_and_uninstall_entry_in_place(self):
        self.install(OLD, "/S")
        self.assert_installed(OLD, self.windows_local_programs())
        # Nothing is started after an install the user ran.
        self.prefix.wait_idle()
        self.assertEqual(self.prefix.started_lines(), [])
        # The installed program runs.
        program = self.prefix.start(self.windows_local_programs() + "\\" + PROGRAM)
        self.addCleanup(program.kill)
        (line,) = self.prefix.wait_for_started(1)
        self.assertTrue(line.startswith(f"started {OLD} "), line)

    def test_a_passive_install_shows_its_progress_and_asks_nothing(self):
        self.install(OLD, "/S")
        # A running program gives the installer something to wait for while its window shows.
        old = self.prefix.start(self.windows_local_programs() + "\\" + PROGRAM)
        self.prefix.wait_for_started(1)
        setup = self.prefix.start(str(self.setups[NEW]), "/P", "/UPDATE")
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                 "^Kestrane Setup"], env=self.prefix.env, capture_output=True,
                                text=True, timeout=WINE_TIMEOUT_SECONDS).stdout.split()
        self.assertTrue(window)
        self.save_screenshot("passive-progress")
        old.kill()
        self.assertEqual(setup.wait(WINE_TIMEOUT_SECONDS), 0)
        self.assert_installed(NEW, self.windows_local_programs())
        lines = self.prefix.wait_for_started(2)
        self.assertTrue(lines[1].startswith(f"started {NEW} "), lines)

    def test_a_basic_install_waits_for_the_user(self):
        setup = self.prefix.start(str(self.setups[OLD]))
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                 "^Kestrane Setup"], env=self.prefix.env, capture_output=True,
                                text=True, timeout=WINE_TIMEOUT_SECONDS).stdout.split()
        self.assertTrue(window)
        self.save_screenshot("basic-first-page")
        # The first page asks for the folder: nothing is installed while it waits.
        self.assertIsNone(setup.poll())
        self.assertIsNone(self.prefix.reg_values(UNINSTALL_KEY))
        self.assertFalse(self.installed_program().exists())
        setup.kill()
        setup.wait()

    def test_an_update_ends_the_running_program_replaces_it_and_starts_the_new_one(self):
        custom = r"C:\Custom\Kestrane"
        self.install(OLD, "/S", "/D=" + custom)
        old = self.prefix.start(custom + "\\" + PROGRAM)
        self.prefix.wait_for_started(1)
        # As the program's update starts it, after the program ended by itself.
        old.kill()
        self.assertIsNotNone(old.wait(WINE_TIMEOUT_SECONDS))
        # The program's arguments reach the new version; an installer option among them is
        # not read as one.
        with self.prefix.environment({"KESTRANE_UPDATE_PROGRAM_ARGS": '--flag "two words" /D=C:\\Elsewhere'}):
            self.install(NEW, "/S", "/UPDATE")
        # Into the folder of the installed copy, which the update does not name.
        self.assert_installed(NEW, custom)
        self.assertFalse((self.prefix.path / "drive_c" / "Elsewhere").exists())
        lines = self.prefix.wait_for_started(2)
        self.assertEqual(lines[1],
                         f'started {NEW} "{custom}\\{PROGRAM}" --flag "two words" /D=C:\\Elsewhere')

    def test_an_install_ends_a_running_copy_of_that_folder_only(self):
        self.install(OLD, "/S")
        elsewhere = self.prefix.path / "drive_c" / "Elsewhere"
        elsewhere.mkdir()
        (elsewhere / PROGRAM).write_bytes(self.installed_program().read_bytes())
        installed = self.prefix.start(self.windows_local_programs() + "\\" + PROGRAM)
        other = self.prefix.start(r"C:\Elsewhere" + "\\" + PROGRAM)
        self.prefix.wait_for_started(2)
        self.install(NEW, "/S")
        self.assertIsNotNone(installed.wait(WINE_TIMEOUT_SECONDS))
        self.assertIsNone(other.poll())
        self.assert_installed(NEW, self.windows_local_programs())
        # An install the user started does not start the program.
        self.assertEqual(len(self.prefix.started_lines()), 2)
        other.kill()

    def test_the_uninstaller_removes_what_was_installed_and_keeps_the_users_files(self):
        self.install(OLD, "/S")
        folder = self.windows_local_programs()
        self.prefix.reg_add(RUN_KEY, "Kestrane", f'"{folder}\\{PROGRAM}"')
        self.prefix.reg_add(APPROVED_KEY, "Kestrane", "enabled")
        self.prefix.reg_add(RUN_KEY, "Another", r"C:\another.exe")
        self.addCleanup(self.prefix.reg_delete_value, RUN_KEY, "Another")
        running = self.prefix.start(folder + "\\" + PROGRAM)
        self.prefix.wait_for_started(1)
        updates = self.prefix.user_dir / "AppData" / "Local" / "app.kestrane.desktop" / "updates"
        updates.mkdir(parents=True)
        (updates / "kestrane-update-0123456789abcdef01234567.exe").write_bytes(b"MZ")
        quiet = self.prefix.reg_values(UNINSTALL_KEY)["QuietUninstallString"][1]
        self.run_command_line(quiet)
        self.assertIsNotNone(running.poll())
        self.assertFalse(self.prefix.unix_path(folder).exists())
        self.assertFalse((self.prefix.start_menu_dir / "Kestrane.lnk").exists())
        self.assertIsNone(self.prefix.reg_values(UNINSTALL_KEY))
        self.assertNotIn("Kestrane", self.prefix.reg_values(RUN_KEY) or {})
        self.assertNotIn("Kestrane", self.prefix.reg_values(APPROVED_KEY) or {})
        self.assertIn("Another", self.prefix.reg_values(RUN_KEY))
        self.assertFalse(updates.exists())

        # A file of the user's in the program's folder stays, and so does the folder.
        self.install(OLD, "/S")
        notes = self.prefix.unix_path(folder) / "notes.txt"
        notes.write_text("mine")
        self.run_command_line(quiet)
        self.assertEqual(sorted(p.name for p in self.prefix.unix_path(folder).iterdir()),
                         ["notes.txt"])

    def run_command_line(self, command_line):
        """Runs a registry command line (a quoted program, then arguments) to its end."""
        program, arguments = command_line[1:].split('" ', 1)
        self.prefix.run(program, *arguments.split())
        # The uninstaller copies itself away and runs from there: done once the prefix is idle.
        self.prefix.wait_idle()

    def save_screenshot(self, name):
        folder = Path(os.environ.get(ARTIFACTS_ENV) or tempfile.gettempdir()) / self.id()
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", str(folder / f"{name}.png")],
                       env=self.prefix.env, check=True, timeout=WINE_TIMEOUT_SECONDS)


if __name__ == "__main__":
    unittest.main()
