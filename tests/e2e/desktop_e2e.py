#!/usr/bin/python3
"""End-to-end tests of the desktop integration: usage: desktop_e2e.py PATH/TO/kelva-cli PATH/TO/kelva.

- kelva-cli's registration of volume numbers: one MIME package, the database refreshed once, the
  user's default applications untouched.
- "kelva /uninstall" under Xvfb: no window appears, exit status 0, the volume types are gone.
- Formatting a removable disk with --format against a fake udisks2 (fake_udisks.py) on a private
  D-Bus bus that the test starts: the format call after Yes, never for a disk holding a source or a
  drive udisks2 calls fixed, and the split goes on.

Every test runs in its own temporary HOME and XDG folders and ends every process it starts.
Needs Debian's /usr/bin/python3 with python3-dbus and python3-gi (for the fake), xvfb, x11-utils
(xev), dbus, shared-mime-info, xdg-utils and libglib2.0-bin (gio, which xdg-mime uses here).
"""

import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelva_e2e  # noqa: E402  (the volume reader, the pseudo-terminal runner)
import split_e2e  # noqa: E402  (the disk prompt)
import window_e2e  # noqa: E402  (Xvfb and a private D-Bus bus, ended together)

KELVA_CLI = None  # set from argv[1]
KELVA = None  # set from argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 30
VOLUME_GLOB = '<glob pattern="*.s[1-9]"/>'


def type_of(env, path):
    """The MIME type the desktop gives the file, as GNOME's lookup (gio) finds it."""
    result = subprocess.run(["xdg-mime", "query", "filetype", path], capture_output=True,
                            text=True, timeout=WAIT, env=dict(env, XDG_CURRENT_DESKTOP="GNOME"))
    return result.stdout.strip()


class DesktopCase(kelva_e2e.KelvaCase):
    def data(self, *parts):
        return os.path.join(self.env["XDG_DATA_HOME"], *parts)

    def package_text(self):
        with open(self.data("mime", "packages", "kelva.xml")) as f:
            return f.read()


class RegistrationTest(DesktopCase):
    def setUp(self):
        super().setUp()
        # update-mime-database as found on PATH, counting its runs.
        self.runs = os.path.join(self.root, "refreshes.log")
        tools = self.folder("tools")
        real = shutil.which("update-mime-database")
        if real is None:
            self.skipTest("update-mime-database (shared-mime-info) is not installed")
        wrapper = os.path.join(tools, "update-mime-database")
        with open(wrapper, "w") as f:
            f.write(f"#!/bin/sh\necho \"$@\" >> '{self.runs}'\nexec '{real}' \"$@\"\n")
        os.chmod(wrapper, 0o755)
        self.env["PATH"] = tools + os.pathsep + self.env["PATH"]

    def refreshes(self):
        if not os.path.exists(self.runs):
            return 0
        with open(self.runs) as f:
            return len(f.read().splitlines())

    def test_no_package_before_the_users_yes(self):
        source = self.source("a.bin", 5000)
        for answer in (None, False):
            if answer is not None:
                self.answer_desktop_question(open_files=answer, send_to=True)
            out = self.folder(f"out-{answer}")
            self.assert_exit(self.run_cli("split", "-s", "1000", "--block", "512", "-d", out,
                                          source), 0)
            self.assertFalse(os.path.exists(self.data("mime")), answer)
            self.assertEqual(self.refreshes(), 0)

    def test_a_split_to_volume_30_leaves_one_package(self):
        self.answer_desktop_question()
        # 918 bytes of data in each volume of 1000, after the records.
        source = self.source("big.bin", 27_000)
        out = self.folder("out")
        self.assert_exit(self.run_cli("split", "-s", "1000", "--block", "512", "-n", "big", "-d",
                                      out, source), 0)
        self.assertEqual(len(kelva_e2e.volumes_of(out, "big")), 30)
        self.assertEqual(os.listdir(self.data("mime", "packages")), ["kelva.xml"])
        self.assertIn(VOLUME_GLOB, self.package_text())
        self.assertEqual(self.refreshes(), 1)
        # kelva-cli alone never names a desktop entry: no defaults, no entry.
        self.assertFalse(os.path.exists(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list")))
        self.assertFalse(os.path.exists(self.data("applications")))
        if shutil.which("xdg-mime") and shutil.which("gio"):
            self.assertEqual(type_of(self.env, os.path.join(out, "big.s30")),
                             "application/x-kelvavol")

        # Higher volume numbers later are covered already: nothing written, nothing refreshed.
        more = self.source("more.bin", 36_000)
        self.assert_exit(self.run_cli("split", "-s", "1000", "--block", "512", "-n", "more", "-d",
                                      out, more), 0)
        self.assertEqual(len(kelva_e2e.volumes_of(out, "more")), 40)
        self.assertEqual(self.refreshes(), 1)


class UninstallTest(DesktopCase):
    def test_kelva_uninstall_ends_without_a_window(self):
        self.answer_desktop_question()
        out = self.folder("out")
        source = self.source("a.bin", 5000)
        self.assert_exit(self.run_cli("split", "-s", "1000", "--block", "512", "-d", out, source),
                         0)
        self.assertIn(VOLUME_GLOB, self.package_text())

        desktop = window_e2e.Desktop(self.folder("desktop"))
        self.addCleanup(desktop.stop)
        desktop.env.update(self.env)
        desktop.start()
        # Every window made on the screen shows here as a CreateNotify.
        events = open(os.path.join(self.root, "xev.log"), "w+")
        self.addCleanup(events.close)
        desktop._start(["xev", "-root", "-event", "substructure"], stdout=events,
                       stderr=subprocess.DEVNULL)
        time.sleep(1)

        for switch in ("/uninstall", "--uninstall"):
            kelva = desktop.run([KELVA, switch], subprocess.DEVNULL)
            self.assertEqual(kelva.wait(timeout=WAIT), 0, switch)
        # --help and --version print and end like any program started from a terminal: no
        # window, and no display needed at all.
        for switch, printed in (("--help", "Usage: kelva"), ("-h", "Usage: kelva"),
                                ("--version", "kelva 2.03")):
            shown = subprocess.run([KELVA, switch], env=desktop.env, capture_output=True,
                                   text=True, timeout=WAIT)
            self.assertEqual(shown.returncode, 0, switch)
            self.assertTrue(shown.stdout.startswith(printed), shown.stdout)
            headless = {k: v for k, v in desktop.env.items()
                        if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            self.assertEqual(subprocess.run([KELVA, switch], env=headless, capture_output=True,
                                            timeout=WAIT).returncode, 0, switch)
        time.sleep(0.5)
        events.seek(0)
        self.assertNotIn("CreateNotify", events.read())
        package = self.package_text()
        self.assertNotIn("*.s", package)
        self.assertIn('<glob pattern="*.qzr"/>', package)
        # The answer is forgotten: the next start asks again.
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "Tavik Software", "Kelvane.conf")) as f:
            self.assertNotIn("OpenFiles", f.read())

        # The watch sees windows: kelva started plainly makes its own.
        kelva = desktop.run([KELVA], subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT
        seen = ""
        while "CreateNotify" not in seen and time.monotonic() < deadline:
            time.sleep(0.2)
            events.seek(0)
            seen = events.read()
        os.killpg(kelva.pid, signal.SIGTERM)
        kelva.wait(timeout=WAIT)
        self.assertIn("CreateNotify", seen)


QUESTION = rb"Format the disk in drive (\S+)\? Everything on it will be erased\.[^\[]*\[y/n\] "


class FormatTest(DesktopCase):
    """A tmpfs (or /dev/shm) listed in KELVA_REMOVABLE is the disk; the fake udisks2 offers the
    block device of that file system and records what it is asked to do."""

    def setUp(self):
        super().setUp()
        if not shutil.which("dbus-daemon"):
            self.skipTest("dbus-daemon is not installed")
        self.drive = self.removable_drive()
        self.env["KELVA_REMOVABLE"] = self.drive
        self.processes = []
        self.addCleanup(self.stop_processes)
        bus = self.start(["dbus-daemon", "--config-file=" + self.bus_config(), "--nofork",
                          "--print-address"])
        self.address = self.read_line(bus, "dbus-daemon")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.address
        self.calls = os.path.join(self.root, "calls.log")

    def removable_drive(self):
        if os.geteuid() == 0:
            drive = self.folder("disk")
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2M", "tmpfs", drive],
                                     capture_output=True)
            if mounted.returncode == 0:
                self.addCleanup(subprocess.run, ["umount", "-l", drive], capture_output=True)
                return drive
        if os.path.ismount("/dev/shm") and os.access("/dev/shm", os.W_OK):
            return "/dev/shm"
        self.skipTest("no file system of its own to play the disk (tmpfs needs root)")

    def bus_config(self):
        path = os.path.join(self.root, "bus.conf")
        with open(path, "w") as f:
            f.write(window_e2e.BUS_CONFIG.format(folder=self.folder("bus")))
        return path

    def start(self, argv, env=None):
        process = subprocess.Popen(argv, env=env or self.env, start_new_session=True,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def read_line(self, process, what):
        line = process.stdout.readline().decode().strip()
        if not line:
            self.fail(f"{what} did not start")
        return line

    def stop_processes(self):
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
            process.stdout.close()

    def fake_udisks(self, removable):
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=self.address)
        fake = self.start(["/usr/bin/python3", os.path.join(HERE, "fake_udisks.py"), self.calls,
                           str(os.stat(self.drive).st_dev), "1" if removable else "0"], env)
        self.assertEqual(self.read_line(fake, "the fake udisks2"), "ready")

    def recorded(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as f:
            return [json.loads(line)["method"] for line in f]

    def split(self, source, answer, extra=()):
        """Splits onto the disk at a terminal: Enter at each disk prompt, `answer` to each
        format question. Returns (exit status, number of questions, output)."""
        destination = os.path.join(self.drive, os.path.basename(self.root))
        self.addCleanup(shutil.rmtree, destination, ignore_errors=True)
        program = kelva_e2e.PtyProgram(["split", "--format", *extra, "-s", "100000", "-n", "set",
                                        "-d", destination, source], self.root, self.env)
        self.addCleanup(program.close)
        questions = 0
        position = 0
        either = rb"(" + split_e2e.DISK_PROMPT + rb")|(" + QUESTION + rb")"
        while (match := program.wait_for(either, position)) is not None:
            position = match.end()
            if match.group(1):
                program.send("\n")
            else:
                questions += 1
                self.assertEqual(match.group(5).decode().rstrip("/"), self.drive)
                program.send(answer + "\n")
        status = program.finish()
        if status == 0:
            rebuilt = kelva_e2e.rebuild(kelva_e2e.volumes_of(destination, "set"))
            self.assertEqual(rebuilt, {os.path.basename(source): kelva_e2e.read_bytes(source)})
        return status, questions, program.text()

    def test_the_users_typed_yes_formats_a_fresh_disk_even_with_yes(self):
        # The disk stays in the drive: at "Insert disk 2" it holds volume 1 of this very split,
        # and is not offered again.
        self.fake_udisks(removable=True)
        status, questions, output = self.split(self.source("a.bin", 250_000), "y", ["--yes"])
        self.assertEqual(status, 0, output)
        self.assertEqual(questions, 1, output)
        self.assertIn("Label: KELVATEST", output)
        self.assertIn("In use: ", output)
        self.assertEqual(self.recorded(), ["GetManagedObjects", "Unmount", "Format", "Mount"])
        with open(self.calls) as f:
            formats = [json.loads(line) for line in f if '"Format"' in line]
        self.assertEqual(formats[0]["arguments"], ["vfat", {"label": "KELVATEST"}])
        self.assertEqual(output.count("which this split wrote. It is not formatted."), 2, output)

    def test_no_leaves_the_disk_as_it_is(self):
        self.fake_udisks(removable=True)
        status, questions, output = self.split(self.source("a.bin", 150_000), "n")
        self.assertEqual(status, 0, output)
        self.assertEqual(questions, 1, output)
        self.assertEqual(self.recorded(), ["GetManagedObjects"])

    def test_yes_and_the_stored_option_never_answer_the_format_question(self):
        # The stored option offers the format and --yes answers everything it may: the question
        # still waits for the user, whose No leaves the disk as it is.
        self.fake_udisks(removable=True)
        self.assert_exit(self.run_cli("options", "set", "format", "on"), 0)
        status, questions, output = self.split(self.source("a.bin", 50_000), "n", ["--yes"])
        self.assertEqual(status, 0, output)
        self.assertEqual(questions, 1, output)
        self.assertNotIn("(--yes)", output.split("Everything on it will be erased.")[1][:400])
        self.assertEqual(self.recorded(), ["GetManagedObjects"])

    def test_a_disk_holding_a_source_is_never_formatted(self):
        self.fake_udisks(removable=True)
        source = os.path.join(self.drive, os.path.basename(self.root) + "-source.bin")
        self.addCleanup(os.remove, source)
        with open(source, "wb") as f:
            f.write(self.rng.randbytes(150_000))
        status, questions, output = self.split(source, "y")
        self.assertEqual(status, 0, output)
        self.assertEqual(questions, 0, output)
        self.assertEqual(self.recorded(), [])
        self.assertIn("which this split reads. It is not formatted.", output)

    def test_a_drive_udisks_calls_fixed_is_never_formatted(self):
        self.fake_udisks(removable=False)
        status, questions, output = self.split(self.source("a.bin", 150_000), "y")
        self.assertEqual(status, 0, output)
        self.assertEqual(questions, 0, output)
        # Disk 2 still holds volume 1: udisks2 is not even asked about it.
        self.assertEqual(self.recorded(), ["GetManagedObjects"])
        self.assertEqual(output.count("is not a removable drive"), 1, output)

    def test_a_fixed_destination_never_reaches_udisks(self):
        self.fake_udisks(removable=True)
        del self.env["KELVA_REMOVABLE"]
        out = self.folder("out")
        result = self.run_cli("split", "--format", "--yes", "-s", "100000", "-d", out,
                              self.source("a.bin", 150_000))
        self.assert_exit(result, 0)
        self.assertEqual(self.recorded(), [])
        self.assertNotIn("Format the disk", result.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    KELVA_CLI = os.path.abspath(sys.argv.pop(1))
    KELVA = os.path.abspath(sys.argv.pop(1))
    kelva_e2e.KELVA = KELVA_CLI
    unittest.main(verbosity=2)
