#!/usr/bin/python3
"""End-to-end test of the kelva window: usage: window_e2e.py PATH/TO/kelva SCREENSHOT_DIR [args].

Starts its own X server (Xvfb), D-Bus session bus and accessibility bus, runs the built kelva
with file names on its command line, finds its windows and their controls through AT-SPI (as a
screen reader would), drives them, checks what they show and the files the runs write, and saves
screenshots in SCREENSHOT_DIR for a person to look at. Every process it starts is ended when it is
done.

Needs Debian's /usr/bin/python3 with python3-pyatspi, xvfb, at-spi2-core, dbus and ImageMagick.
"""

import filecmp
import os
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import ctypes
import time
import unittest

from gi.repository import GLib

from kelva_e2e import flip_data_byte, volume_bytes

KELVA = None  # set from argv[1]
SCREENSHOTS = None  # set from argv[2]
WAIT = 30  # seconds any single wait may take

# A session bus of our own that starts nothing by itself: whatever runs on it, we started.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Desktop:
    """Xvfb, a D-Bus session, the accessibility bus and its registry, ended together."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.env = dict(os.environ)
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update(HOME=folder, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(folder, "config"),
                        XDG_DATA_HOME=os.path.join(folder, "data"))
        for name in ("WAYLAND_DISPLAY", "SESSION_MANAGER"):
            self.env.pop(name, None)

    def _start(self, argv, **options):
        # Each in a process group of its own, so its children end with it.
        process = subprocess.Popen(argv, env=self.env, start_new_session=True,
                                   stdin=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def _read_line(self, fd, what):
        deadline = time.monotonic() + WAIT
        data = b""
        while not data.endswith(b"\n"):
            if not select.select([fd], [], [], max(0, deadline - time.monotonic()))[0]:
                raise RuntimeError(f"{what} did not start within {WAIT} s")
            chunk = os.read(fd, 256)
            if not chunk:
                raise RuntimeError(f"{what} ended before it was ready")
            data += chunk
        return data.decode().strip()

    def start(self):
        self.adopt_orphans()
        read_end, write_end = os.pipe()
        self._start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                     "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.env["DISPLAY"] = ":" + self._read_line(read_end, "Xvfb")
        os.close(read_end)

        config = os.path.join(self.folder, "session.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(folder=self.folder))
        bus = self._start(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._read_line(bus.stdout.fileno(), "dbus-daemon")

        self._start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._start(["/usr/libexec/at-spi2-registryd"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, argv, log, cwd=None):
        env = dict(QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        self.env.update(env)
        return self._start(argv, stdout=log, stderr=subprocess.STDOUT, cwd=cwd)

    @staticmethod
    def adopt_orphans():
        """Makes this process the parent of every orphan among its descendants (a daemon's child
        whose parent ended first), so stop() can reap them instead of leaving zombies behind."""
        PR_SET_CHILD_SUBREAPER = 36
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def stop(self):
        for process in reversed(self.processes):
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(process.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    process.wait(timeout=5)
                    break
                except subprocess.TimeoutExpired:
                    continue
            # Children that outlived their leader are in its group still.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            if process.stdout:
                process.stdout.close()
        self.processes = []
        # Adopted orphans (the accessibility bus's own daemon and what it started) end with their
        # process groups above; reap them.
        deadline = time.monotonic() + 5
        rounds = 3
        while rounds > 0:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break  # no children left
            if pid != 0:
                continue
            if time.monotonic() > deadline:
                # One that escaped its group and ignores SIGTERM: end it the hard way.
                for child in Desktop.children():
                    try:
                        os.kill(child, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                deadline = time.monotonic() + 5
                rounds -= 1
            time.sleep(0.05)

    @staticmethod
    def children():
        own = str(os.getpid())
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[1] == own:
                found.append(int(entry))
        return found


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kelva-window-")
        cls.desktop = Desktop(cls.folder)
        try:
            cls.desktop.start()
            # pyatspi finds the buses through the environment when it is first imported.
            os.environ["DISPLAY"] = cls.desktop.env["DISPLAY"]
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.desktop.env["DBUS_SESSION_BUS_ADDRESS"]
            os.environ["XDG_RUNTIME_DIR"] = cls.desktop.env["XDG_RUNTIME_DIR"]
            import pyatspi  # needs the environment above
            cls.pyatspi = pyatspi
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        # Options one test stores are no business of the next.
        config = tempfile.mkdtemp(prefix="config-", dir=self.folder)
        self.desktop.env["XDG_CONFIG_HOME"] = config
        # Installed before: a first start opens the manual over the main window, which the
        # screenshots are not about (desktop_e2e.py tests the first start).
        os.makedirs(os.path.join(config, "Tavik Software"))
        with open(os.path.join(config, "Tavik Software", "Kelvane.conf"), "w") as settings:
            settings.write(f"[2.03]\nProgramPath={os.path.realpath(KELVA)}\n"
                           "[Desktop]\nOpenFiles=false\nSendTo=false\n")
        self.kelva = None
        self.log = open(os.path.join(self.folder, "kelva.log"), "w+")
        self.addCleanup(self.log.close)

    def tearDown(self):
        self.stop_kelva()

    def start_kelva(self, names, env=None, cwd=None, program=None):
        """Starts kelva (or `program`, which starts it) with `names` on its command line, `env`
        added to its environment and `cwd` as its working folder."""
        self.stop_kelva()
        self.log.seek(0)
        self.log.truncate()
        saved = dict(self.desktop.env)
        self.desktop.env.update(env or {})
        try:
            self.kelva = self.desktop.run([program or KELVA] + names, self.log, cwd=cwd)
        finally:
            self.desktop.env = saved

    def stop_kelva(self):
        if self.kelva is None or self.kelva.poll() is not None:
            return
        os.killpg(self.kelva.pid, signal.SIGTERM)
        try:
            self.kelva.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.kelva.pid, signal.SIGKILL)
            self.kelva.wait()

    def windows(self):
        """kelva's top-level windows (frames and dialogs) by name."""
        found = {}
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                if app is None:
                    continue
                for j in range(app.childCount):
                    window = app.getChildAtIndex(j)
                    if window is not None and window.getRoleName() in ("frame", "dialog", "alert"):
                        found[window.name] = window
            except Exception:  # a window that closed while it was being looked at
                continue
        return found

    def find_window(self, caption):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if self.kelva.poll() is not None:
                self.log.seek(0)
                self.fail(f"kelva ended with {self.kelva.returncode}: {self.log.read()}")
            window = self.windows().get(caption)
            if window is not None:
                return window
            time.sleep(0.2)
        self.fail(f"no window named {caption!r} within {WAIT} s")

    def wait_until_gone(self, caption, answers=None):
        """Waits for the window `caption` to close; a message box that comes up meanwhile is
        answered with the button `answers` gives for its caption."""
        answers = answers or {}
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            windows = self.windows()
            if caption not in windows:
                return
            for box, button in answers.items():
                if box in windows:
                    self.try_press(windows[box], button)
            time.sleep(0.2)
        self.fail(f"the window {caption!r} did not close within {WAIT} s")

    def try_press(self, root, name):
        """Presses the button when the window shows it; a window that is still being built or
        already closing is left for the next look."""
        try:
            for node in walk(root):
                if node.getRoleName() == "push button" and node.name == name:
                    node.queryAction().doAction(0)
                    return True
        except GLib.GError:
            pass
        return False

    def press(self, root, name):
        self.find(root, "push button", name).queryAction().doAction(0)

    def find(self, root, role, name=None, description=None):
        for node in walk(root):
            if node.getRoleName() != role:
                continue
            if name is not None and node.name != name:
                continue
            if description is not None and node.description != description:
                continue
            return node
        self.fail(f"no {role} named {name!r} / described {description!r}")

    def panel_value(self, frame, caption):
        return self.find(frame, "label", description=caption).name

    def list_lines(self, frame):
        box = self.find(frame, "list", "Source file(s):")
        return [node.name for node in walk(box) if node.getRoleName() == "list item"]

    def wait_for(self, condition, what):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.1)
        self.fail(f"{what} within {WAIT} s")

    def screenshot(self, frame, name, scale=1):
        """The window `frame` as the screen shows it, saved as `name`; `scale` is the program's
        QT_SCALE_FACTOR (Qt reports places in unscaled pixels)."""
        os.makedirs(SCREENSHOTS, exist_ok=True)
        whole = os.path.join(self.folder, "screen.png")
        subprocess.run(["import", "-display", self.desktop.env["DISPLAY"], "-window", "root",
                        whole], check=True, env=self.desktop.env, timeout=WAIT)
        box = frame.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        x, y, width, height = (value * scale for value in (box.x, box.y, box.width, box.height))
        path = os.path.join(SCREENSHOTS, name)
        subprocess.run(["convert", whole, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
                       check=True, timeout=WAIT)
        print(f"screenshot: {path}", file=sys.stderr)
        return path

    def sensitive(self, node):
        return node.getState().contains(self.pyatspi.STATE_SENSITIVE)

    def write_file(self, folder, name, size):
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        return path

    def press_opening_modal(self, node):
        """Presses a button or menu item that opens a modal dialog. The program answers the
        press only once that dialog closes, so the call is left to time out."""
        from gi.repository import Atspi
        Atspi.set_timeout(1000, -1)
        try:
            node.queryAction().doAction(0)
        except Exception:  # the reply that comes only after the dialog: expected
            pass
        finally:
            Atspi.set_timeout(-1, -1)

    def click(self, node):
        """A real mouse click in the middle of the control, through the X server."""
        box = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        self.pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2,
                                                 self.pyatspi.MOUSE_B1C)

    def choose(self, combo, item_name):
        """Opens `combo` with a click and clicks `item_name` in its list. The items of a closed
        list report themselves showing, at a place of no meaning, so the item is clicked once it
        has moved: when the list is open where the user sees it."""
        choice = next(item for item in walk(combo) if item.name == item_name)

        def place():
            box = choice.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
            return (box.x, box.y, box.width, box.height)

        closed = place()
        self.click(combo)
        self.wait_for(lambda: place() != closed, "the list of the combo box open")
        self.click(choice)
        self.wait_for(lambda: combo.name == item_name, f"{item_name} chosen")

    def key(self, keysym):
        self.pyatspi.Registry.generateKeyboardEvent(keysym, None, self.pyatspi.KEY_SYM)

    def grab(self, path, x, y, width, height):
        """The part of the screen at (x, y, width, height), saved as `path`."""
        whole = os.path.join(self.folder, "screen.png")
        subprocess.run(["import", "-display", self.desktop.env["DISPLAY"], "-window", "root",
                        whole], check=True, env=self.desktop.env, timeout=WAIT)
        subprocess.run(["convert", whole, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
                       check=True, timeout=WAIT)
        return path

    @staticmethod
    def pixels_differing(first, second):
        done = subprocess.run(["compare", "-metric", "AE", first, second, "null:"],
                              capture_output=True, text=True, timeout=WAIT)
        return int(float(done.stderr.split()[0]))

    def test_options_dialog_sets_the_volume_size(self):
        sources = os.path.join(self.folder, "My Files")
        # Disks are counted for a removable destination: the files' folder plays one.
        self.start_kelva([self.write_file(sources, "annual report.pdf", 3000000),
                          self.write_file(sources, "notes.txt", 1000)],
                         {"KELVA_REMOVABLE": self.folder})
        frame = self.find_window("Tavik Kelvane 2.03")
        self.wait_for(lambda: self.panel_value(frame, "Disks needed total:") == "at least 3",
                      "the two files counted")
        self.press_opening_modal(self.find(frame, "menu item", "Edit options..."))
        dialog = self.find_window("Options")

        # A screenshot of each page, the Disk page last so the test goes on there.
        for page, name, control in (("System", "system", "Use sounds"),
                                    ("Split/Combine", "split-combine", "Launch after recombine"),
                                    ("Disk", "disk", "Enable Gap area")):
            self.find(dialog, "page tab", page).queryAction().doAction(0)
            box = self.find(dialog, "check box", control)
            self.wait_for(lambda: box.getState().contains(self.pyatspi.STATE_SHOWING),
                          f"the {page} page in front")
            time.sleep(0.3)  # drawn
            self.screenshot(dialog, f"kelva-options-{name}.png")

        # F1 in the gap size field: its topic pops up at the field.
        gap = self.find(dialog, "text", "Gap size:")
        self.click(gap)
        self.wait_for(lambda: gap.getState().contains(self.pyatspi.STATE_FOCUSED),
                      "the focus in the gap size field")
        box = dialog.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        region = (max(box.x - 40, 0), max(box.y - 40, 0), box.width + 80, box.height + 80)
        before = self.grab(os.path.join(self.folder, "before-f1.png"), *region)
        self.key(0xFFBE)  # F1
        os.makedirs(SCREENSHOTS, exist_ok=True)
        popup = os.path.join(SCREENSHOTS, "kelva-context-help.png")
        self.wait_for(lambda: self.pixels_differing(before, self.grab(popup, *region)) > 5000,
                      "a context-help pop-up on F1")
        print(f"screenshot: {popup}", file=sys.stderr)
        self.key(0xFF1B)  # Escape closes the pop-up
        after = os.path.join(self.folder, "after-escape.png")
        self.wait_for(lambda: self.pixels_differing(before, self.grab(after, *region)) < 1000,
                      "the pop-up closed by Escape")

        # A smaller volume size; OK; the panel counts more disks.
        sizes = next(node for node in walk(dialog) if node.getRoleName() == "combo box" and
                     any(item.name == "120 MB (LS-120)" for item in walk(node)))
        self.assertEqual(sizes.name, '1.44 MB (3.5"HD)')
        self.choose(sizes, '720 KB (3.5"DD)')
        self.find(dialog, "push button", "OK").queryAction().doAction(0)
        self.wait_for(lambda: self.panel_value(frame, "Disks needed total:") == "at least 5",
                      "the disk count for 720 KB volumes")

        # The about box and the help window, for a person to look at.
        self.press_opening_modal(self.find(frame, "menu item", "About Tavik Kelvane..."))
        about = self.find_window("About Tavik Kelvane...")
        self.find(about, "label", "Tavik Kelvane 2.03")
        self.screenshot(about, "kelva-about-box.png")
        self.find(about, "push button", "OK").queryAction().doAction(0)
        self.find(frame, "menu item", "Contents").queryAction().doAction(0)
        help_window = self.find_window("Tavik Kelvane Help")
        self.wait_for(lambda: "Tavik Kelvane 2.03 Help" in self.find(
            help_window, "label", "Help topic").queryText().getText(0, 200), "the contents shown")
        self.screenshot(help_window, "kelva-help-window.png")

    def test_two_files_from_the_command_line(self):
        self.sources = os.path.join(self.folder, "My Files")
        self.report = self.write_file(self.sources, "annual report.pdf", 3000000)
        self.notes = self.write_file(self.sources, "notes.txt", 1000)
        # Disks are counted for a removable destination: the test's folder plays one.
        self.start_kelva([self.report, self.notes], {"KELVA_REMOVABLE": self.folder})
        frame = self.find_window("Tavik Kelvane 2.03")
        # The files are read on a thread of their own: the list fills when that pass ends.
        self.wait_for(lambda: self.list_lines(frame) == [self.report, self.notes],
                      "the two files listed")
        self.assertEqual(self.panel_value(frame, "Files total:"), "2")
        self.assertEqual(self.panel_value(frame, "Size total:"), "2.86 MB (3001000 bytes)")
        self.assertEqual(self.panel_value(frame, "Disks needed total:"), "at least 3")
        self.assertEqual(self.panel_value(frame, "Estimated operation:"), "Split")
        for caption in ("Add...", "Remove", "Remove all", "Browse", "Split", "Combine", "Help"):
            self.find(frame, "push button", caption)
        self.find(frame, "label", "Select the source file and destination path:")

        # Nothing typed: the files' own folder is proposed, so Split is ready at once; a split
        # list never enables Combine, and its tooltip says why.
        split = self.find(frame, "push button", "Split")
        combine = self.find(frame, "push button", "Combine")
        self.assertTrue(self.sensitive(split))
        destination = self.find(frame, "text", "Destination:")
        destination.queryEditableText().setTextContents(os.path.join(self.folder, "volumes"))
        self.wait_for(lambda: self.sensitive(split), "Split enabled with a typed destination")
        self.assertFalse(self.sensitive(combine))

        # Browse opens the desktop's folder chooser, titled as before.
        self.press_opening_modal(self.find(frame, "push button", "Browse"))
        chooser = self.find_window("Select destination path to place output files to:")
        self.screenshot(chooser, "kelva-folder-chooser.png")
        self.press(chooser, "Cancel")
        self.wait_until_gone("Select destination path to place output files to:")

        # Selecting a line shows its own figures beside the totals.
        box = self.find(frame, "list", "Source file(s):")
        first = next(n for n in walk(box) if n.getRoleName() == "list item")
        first.queryAction().doAction(0)  # "Toggle": selects the line
        self.wait_for(lambda: self.panel_value(frame, "File name:") == "annual report.pdf",
                      "the selected file in the panel")
        self.assertEqual(self.panel_value(frame, "File size:"), "2.86 MB (3000000 bytes)")
        self.assertEqual(self.panel_value(frame, "Disks needed:"), "at least 3")

        self.screenshot(frame, "kelva-main-window.png")

        # Driving a button: Remove all empties the list and the panel.
        self.find(frame, "push button", "Remove all").queryAction().doAction(0)
        self.wait_for(lambda: self.list_lines(frame) == [], "the list emptied by Remove all")
        self.assertEqual(self.panel_value(frame, "Files total:"), "")
        self.assertFalse(self.sensitive(split))

    # --- Runs from the window.

    def find_soon(self, root, role, name):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            for node in walk(root):
                if node.getRoleName() == role and node.name == name:
                    return node
            time.sleep(0.1)
        self.fail(f"no {role} named {name!r} within {WAIT} s")

    def wait_for_run(self, done, what, answers=None):
        """Waits until `done()` holds and no progress window is open, both still a second later
        (the progress window of a short run may close before the accessibility bus has shown
        it); message boxes that come up meanwhile are answered with the button `answers` gives
        for their caption."""
        answers = answers or {}
        since = [None]

        def finished():
            windows = self.windows()
            for box, button in answers.items():
                if box in windows:
                    self.try_press(windows[box], button)
            if not done() or "Processing..." in windows:
                since[0] = None
                return False
            since[0] = since[0] or time.monotonic()
            return time.monotonic() - since[0] >= 1.0
        self.wait_for(finished, what)

    def outcome(self, frame):
        """The headline of the main window's account of the last run, once it shows."""
        self.wait_for(lambda: any(node.getRoleName() == "label" and node.description == "Outcome"
                                  and node.name for node in walk(frame)), "the run's outcome")
        return self.find(frame, "label", description="Outcome").name

    def outcome_details(self, frame):
        return self.find(frame, "label", description="Outcome details").name

    def run_from_main_window(self, destination, button):
        frame = self.find_window("Tavik Kelvane 2.03")
        self.find(frame, "text", "Destination:").queryEditableText().setTextContents(destination)
        run = self.find(frame, "push button", button)
        self.wait_for(lambda: self.sensitive(run), f"{button} enabled")
        run.queryAction().doAction(0)
        return frame

    def same_bytes(self, a, b):
        return os.path.exists(b) and filecmp.cmp(a, b, shallow=False)

    def test_split_three_files_then_combine_from_the_second_volume(self):
        sources = os.path.join(self.folder, "Three Files")
        files = [self.write_file(sources, "a.bin", 2000000),
                 self.write_file(sources, "b.txt", 1000),
                 self.write_file(sources, "c.iso", 1500000)]
        volumes = os.path.join(self.folder, "three-volumes")
        self.start_kelva(files)
        self.run_from_main_window(volumes, "Split")

        dialog = self.find_window("Confirm split parameters")
        name = self.find(dialog, "text", "Volume/set name(s):")
        self.assertEqual(name.queryText().getText(0, -1), "Three Files")
        solid = self.find(dialog, "radio button", "Normal (solid) split")
        self.assertTrue(solid.getState().contains(self.pyatspi.STATE_CHECKED))
        self.screenshot(dialog, "kelva-confirm-split.png")
        self.press(dialog, "OK")

        # The progress window closes by itself once the run is over: 3501000 bytes in volumes of
        # 1.44 MB.
        volume = os.path.join(volumes, "Three Files.s{}").format
        self.wait_for_run(lambda: os.path.exists(volume(3)), "the split ended, its window closed")
        self.assertFalse(os.path.exists(volume(4)))
        # The main window says what the run did, and offers the folder.
        frame = self.find_window("Tavik Kelvane 2.03")
        outcome = self.outcome(frame)
        self.assertEqual(outcome, f"3 volume(s) written to {volumes}/")
        self.find(frame, "push button", "Open folder")
        self.screenshot(frame, "kelva-outcome-split.png")

        # The set rebuilt from its second volume, in another kelva.
        rebuilt = os.path.join(self.folder, "rebuilt")
        self.start_kelva([volume(2)])
        self.run_from_main_window(rebuilt, "Combine")
        targets = [os.path.join(rebuilt, os.path.basename(f)) for f in files]
        self.wait_for_run(lambda: all(self.same_bytes(f, t) for f, t in zip(files, targets)),
                          "the three files rebuilt byte for byte", {"Action request": "No"})

    def test_a_split_with_parity_survives_a_lost_volume(self):
        sources = os.path.join(self.folder, "Parity Files")
        data = self.write_file(sources, "holiday.tar", 4000000)
        volumes = os.path.join(self.folder, "parity-volumes")
        self.start_kelva([data])
        self.run_from_main_window(volumes, "Split")
        dialog = self.find_window("Confirm split parameters")
        parity = self.find(dialog, "check box", "Add parity files for")
        parity.queryAction().doAction(0)
        self.wait_for(lambda: parity.getState().contains(self.pyatspi.STATE_CHECKED),
                      "parity checked")
        self.find(dialog, "text", "Parity count").queryEditableText().setTextContents("1")
        self.wait_for(lambda: self.find(dialog, "label", "What the parity adds").getState()
                      .contains(self.pyatspi.STATE_SHOWING), "what the parity adds")
        self.screenshot(dialog, "kelva-confirm-parity.png")
        self.press(dialog, "OK")
        volume = os.path.join(volumes, "holiday.s{}").format
        parity_file = os.path.join(volumes, "holiday.kvpar1")
        self.wait_for_run(lambda: os.path.exists(parity_file), "the split and its parity")
        frame = self.find_window("Tavik Kelvane 2.03")
        self.assertEqual(self.outcome(frame), f"3 volume(s) written to {volumes}/")
        self.assertIn("1 parity file(s) of", self.outcome_details(frame))

        os.remove(volume(2))
        rebuilt = os.path.join(self.folder, "parity-rebuilt")
        self.start_kelva([volume(1)])
        frame = self.run_from_main_window(rebuilt, "Combine")
        target = os.path.join(rebuilt, "holiday.tar")
        self.wait_for_run(lambda: self.same_bytes(data, target), "the file rebuilt byte for byte",
                          {"Action request": "No"})
        self.assertEqual(self.outcome(frame), f"1 file(s) rebuilt in {rebuilt}/")
        self.assertIn("volume holiday.s2 rebuilt from parity", self.outcome_details(frame))
        self.assertFalse(os.path.exists(volume(2)))  # the set's folder is left as it was
        self.screenshot(frame, "kelva-outcome-parity.png")

    def test_restore_one_item_of_a_separate_split(self):
        sources = os.path.join(self.folder, "Restore Files")
        first = self.write_file(sources, "first.dat", 200000)
        second = self.write_file(sources, "second.dat", 300000)
        out = os.path.join(self.folder, "separate")
        self.start_kelva([first, second])
        self.run_from_main_window(out, "Split")
        dialog = self.find_window("Confirm split parameters")
        separate = self.find(dialog, "radio button", "Separate multifile split")
        separate.queryAction().doAction(0)
        self.wait_for(lambda: separate.getState().contains(self.pyatspi.STATE_CHECKED),
                      "the separate split chosen")
        self.press(dialog, "OK")
        catalog = os.path.join(out, "Restore Files.qzc")
        self.wait_for_run(lambda: os.path.exists(catalog), "the separate split with its catalog")

        # The catalog on the command line opens the catalog dialog; the second file is picked.
        self.start_kelva([catalog])
        chooser = self.find_window("Select scenario items to restore")
        items = self.find(chooser, "list", "Items")
        lines = [n for n in walk(items) if n.getRoleName() == "list item"]
        self.assertEqual([n.name for n in lines],
                         [os.path.join(out, "first.dat"), os.path.join(out, "second.dat")])
        lines[1].queryAction().doAction(0)  # "Toggle": selects the line
        self.wait_for(lambda: self.find(chooser, "label", description="File name:").name ==
                      "second.dat", "the picked file's figures")
        self.assertEqual(self.find(chooser, "label", description="Original file(s) size:").name,
                         "300000 bytes")
        self.screenshot(chooser, "kelva-catalog-dialog.png")
        self.press(chooser, "OK")

        frame = self.find_window("Tavik Kelvane 2.03")
        self.wait_for(lambda: self.list_lines(frame) == [os.path.join(out, "second.s1")],
                      "the picked item in the list")
        restored = os.path.join(self.folder, "restored")
        self.run_from_main_window(restored, "Combine")
        self.wait_for_run(lambda: self.same_bytes(second, os.path.join(restored, "second.dat")),
                          "the picked file restored", {"Action request": "No"})
        self.assertFalse(os.path.exists(os.path.join(restored, "first.dat")))

    def test_a_run_onto_a_removable_disk_waits_for_the_first_disk(self):
        # /dev/shm is a file system of its own: listed in KELVA_REMOVABLE it plays a disk that is
        # in its drive, without mounting anything.
        if not os.path.ismount("/dev/shm"):
            self.skipTest("/dev/shm is no mount point here")
        disk = tempfile.mkdtemp(prefix="kelva-e2e-disk-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, disk, True)
        source = self.write_file(os.path.join(self.folder, "Disk Files"), "floppy.img", 1000000)
        self.start_kelva([source], {"KELVA_REMOVABLE": "/dev/shm"})
        self.run_from_main_window(disk, "Split")
        self.press(self.find_window("Confirm split parameters"), "OK")

        progress = self.find_window("Processing...")
        start = self.find_soon(progress, "push button", "Start")
        self.assertEqual(self.find(progress, "label", description="Status:").name,
                         "Insert disk 1 in drive /dev/shm")
        self.assertEqual(self.find(progress, "label", description="Operation:").name, "Split")
        self.assertEqual(self.find(progress, "label", description="Set name:").name, "floppy")
        time.sleep(0.5)
        self.assertFalse(os.path.exists(os.path.join(disk, "floppy.s1")))
        self.screenshot(progress, "kelva-progress-paused.png")

        start.queryAction().doAction(0)
        volume = os.path.join(disk, "floppy.s1")
        self.wait_for_run(lambda: os.path.exists(volume) and os.path.getsize(volume) > 1000000,
                          "the split onto the disk")

    def test_start_with_no_disk_says_so_and_offers_a_disk_mounted_elsewhere(self):
        # An empty removable-media folder is a drive without a disk; /dev/shm, a file system of
        # its own, plays the disk the user inserted, mounted in another folder.
        if not os.path.ismount("/dev/shm"):
            self.skipTest("/dev/shm is no mount point here")
        disk = tempfile.mkdtemp(prefix="kelva-e2e-disk-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, disk, True)
        drive = os.path.join(self.folder, "floppy-drive")
        os.makedirs(drive)
        source = self.write_file(os.path.join(self.folder, "Disk Files"), "nodisk.img", 100000)
        self.start_kelva([source], {"KELVA_REMOVABLE": f"{drive}:/dev/shm"})
        self.run_from_main_window(os.path.join(drive, os.path.basename(disk)), "Split")
        self.press(self.find_window("Confirm split parameters"), "OK")
        progress = self.find_window("Processing...")
        status = self.find(progress, "label", description="Status:")
        self.assertEqual(status.name, f"Insert disk 1 in drive {drive}")
        # /dev/shm has a disk: a Start offers it; say No first, and the prompt says what it found.
        self.find_soon(progress, "push button", "Start").queryAction().doAction(0)
        question = self.find_window("Action request")
        self.assertIn(f"No disk is in {drive}, but a disk is mounted at /dev/shm. Write disk 1 "
                      "there?", self.message_text(question))
        self.screenshot(question, "kelva-disk-elsewhere.png")
        self.press(question, "No")
        self.wait_for(lambda: status.name.startswith(f"No disk found in {drive} (looked 2 times)"),
                      "the prompt saying no disk was found")
        self.screenshot(progress, "kelva-no-disk.png")
        self.find_soon(progress, "push button", "Start").queryAction().doAction(0)
        self.press(self.find_window("Action request"), "Yes")
        volume = os.path.join(disk, "nodisk.s1")
        self.wait_for_run(lambda: os.path.exists(volume), "the split onto the other disk")
        self.assertFalse(os.listdir(drive))

    def write_set(self, folder, name, data, volumes):
        """A solid set of one file `name` in `volumes` volumes NAME.s1... (named after the file
        without its extension), made by the tests' own volume writer."""
        os.makedirs(folder, exist_ok=True)
        base = os.path.splitext(name)[0]
        size = -(-len(data) // volumes)
        paths = []
        for number in range(1, volumes + 1):
            body = data[(number - 1) * size:number * size]
            path = os.path.join(folder, f"{base}.s{number}")
            with open(path, "wb") as f:
                f.write(volume_bytes([(name.encode(), len(data), (number - 1) * size, body)],
                                     number=number, last=number == volumes,
                                     stamp=(1000, 740000)))
            paths.append(path)
        return paths

    def message_text(self, box):
        return " ".join(node.name for node in walk(box)
                        if node.getRoleName() == "label" and node.name)

    def test_a_damaged_combine_names_the_volume_and_the_record(self):
        data = os.urandom(300000)
        volumes = self.write_set(os.path.join(self.folder, "damaged-volumes"), "report.pdf",
                                 data, 3)
        flip_data_byte(volumes[1], 5000)
        rebuilt = os.path.join(self.folder, "damaged-rebuilt")
        self.start_kelva([volumes[0]])
        frame = self.run_from_main_window(rebuilt, "Combine")
        record = os.path.join(rebuilt, "report.qzr")
        # The boxes of the run (the failed check, the record written) are answered as they come.
        self.wait_for_run(lambda: os.path.exists(record), "the record written",
                          {"Error": "OK", "Message": "OK", "Warning": "OK",
                           "Action request": "No"})
        self.assertEqual(self.outcome(frame), f"1 file(s) rebuilt in {rebuilt}/")
        details = self.outcome_details(frame)
        self.assertIn(f"damaged data: a piece of {rebuilt}/report.pdf in {volumes[1]} failed its "
                      "CRC-32 check", details)
        self.assertIn(f"damaged data: recovery record {record}", details)
        self.assertIn("to repair, send the record to whoever has the intact file", details)
        self.screenshot(frame, "kelva-outcome-damaged.png")

    def test_a_missing_volume_is_named_before_any_chooser(self):
        data = os.urandom(300000)
        folder = os.path.join(self.folder, "gap-volumes")
        volumes = self.write_set(folder, "report.pdf", data, 3)
        os.remove(volumes[1])
        rebuilt = os.path.join(self.folder, "gap-rebuilt")
        self.start_kelva([volumes[0]])
        frame = self.run_from_main_window(rebuilt, "Combine")
        box = self.find_window("Volume missing")
        self.assertIn(f"report.s2 is not in {folder}/", self.message_text(box))
        self.assertNotIn("Locate report.s2", self.windows())  # nothing is chosen before it
        self.screenshot(box, "kelva-volume-missing.png")
        self.press(box, "Locate...")
        chooser = self.find_window("Locate report.s2")
        self.screenshot(chooser, "kelva-locate-volume.png")
        self.press(chooser, "Cancel")
        # Back to the question; Stop ends the run with what it has.
        self.press(self.find_window("Volume missing"), "Stop")
        # The engine's own notice of the incomplete set stays, and is answered.
        self.wait_for(lambda: "Critical error" in self.windows(), "the engine's notice")
        self.assertIn("is incomplete; missing: volume 2.",
                      self.message_text(self.windows()["Critical error"]))
        self.wait_for_run(lambda: True, "the stopped combine", {"Critical error": "OK"})
        self.assertTrue(self.outcome(frame).startswith("combine stopped: volumes are missing"))
        self.assertEqual(os.listdir(rebuilt) if os.path.isdir(rebuilt) else [], [])

    def assert_laid_out(self, window, screen):
        """`window` lies on `screen` (x, y, width, height) and every label and button it shows
        lies inside it with room for at least a glyph: nothing cut off at the edges. Qt reports
        places in its own (unscaled) pixels."""
        box = window.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        self.assertTrue(box.x >= screen[0] and box.y >= screen[1] and
                        box.x + box.width <= screen[0] + screen[2] and
                        box.y + box.height <= screen[1] + screen[3],
                        f"{window.name} at {box.x},{box.y} {box.width}x{box.height}")
        for node in walk(window):
            if node.getRoleName() not in ("label", "push button", "check box", "radio button"):
                continue
            if not node.getState().contains(self.pyatspi.STATE_SHOWING) or not node.name:
                continue
            part = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
            self.assertTrue(part.x >= box.x and part.y >= box.y and
                            part.x + part.width <= box.x + box.width and
                            part.y + part.height <= box.y + box.height,
                            f"{node.name!r} outside {window.name}")
            self.assertGreaterEqual(part.height, 8, f"{node.name!r} has no room")

    def test_at_scale_two_on_a_full_hd_screen_every_window_fits(self):
        folder = os.path.join(self.folder, "scale-two")
        names = [self.write_file(folder, "a rather long name for a file of holiday photos.tar",
                                 5000000), self.write_file(folder, "notes.txt", 1000)]
        self.start_kelva(names, {"QT_SCALE_FACTOR": "2"})
        frame = self.find_window("Tavik Kelvane 2.03")
        self.wait_for(lambda: self.list_lines(frame) == names, "the two files listed")
        screen = (0, 0, 1920 // 2, 1080 // 2)  # in Qt's pixels, each two of the screen's
        self.assert_laid_out(frame, screen)
        self.screenshot(frame, "kelva-main-window-scale2.png", scale=2)

        self.press_opening_modal(self.find(frame, "menu item", "Edit options..."))
        options = self.find_window("Options")
        self.assert_laid_out(options, screen)
        self.screenshot(options, "kelva-options-scale2.png", scale=2)
        self.press(options, "Cancel")
        self.wait_until_gone("Options")

        self.press_opening_modal(self.find(frame, "push button", "Split"))
        confirm = self.find_window("Confirm split parameters")
        self.assert_laid_out(confirm, screen)
        self.screenshot(confirm, "kelva-confirm-split-scale2.png", scale=2)
        self.press(confirm, "Cancel")
        self.wait_until_gone("Confirm split parameters")

    def test_a_second_start_hands_its_files_to_the_running_window(self):
        folder = os.path.join(self.folder, "second-start")
        first = self.write_file(folder, "first.bin", 100)
        self.start_kelva([first])
        frame = self.find_window("Tavik Kelvane 2.03")
        self.wait_for(lambda: self.list_lines(frame) == [first], "the first file listed")
        second = self.write_file(folder, "second.bin", 200)
        # Named relative to the second start's folder: the window gets it absolute.
        later = subprocess.run([KELVA, "second.bin"], cwd=folder, env=self.desktop.env,
                               capture_output=True, timeout=WAIT)
        self.assertEqual(later.returncode, 0, later.stderr)
        self.wait_for(lambda: self.list_lines(frame) == [first, second],
                      "the handed-over file in the first window")
        self.assertEqual([name for name in self.windows() if name == "Tavik Kelvane 2.03"],
                         ["Tavik Kelvane 2.03"])

    def test_names_the_list_cannot_take_are_named_in_one_message(self):
        folder = os.path.join(self.folder, "bad-names")
        os.makedirs(os.path.join(folder, "somefolder"))
        self.start_kelva(["missing.pdf", "somefolder"], cwd=folder)
        box = self.find_window("Message")
        text = self.message_text(box)
        self.assertIn(f"{folder}/missing.pdf: no such file", text)
        self.assertIn(f"{folder}/somefolder: a folder; add the files in it instead", text)
        self.screenshot(box, "kelva-left-out.png")
        self.press(box, "OK")
        frame = self.find_window("Tavik Kelvane 2.03")
        self.assertEqual(self.list_lines(frame), [])
        time.sleep(0.5)
        self.assertNotIn("Message", self.windows())  # one message, not one per name

    def test_a_combine_asks_before_it_replaces_the_users_own_file(self):
        data = os.urandom(300000)
        volumes = self.write_set(os.path.join(self.folder, "asked-volumes"), "report.pdf", data, 3)
        rebuilt = os.path.join(self.folder, "asked-rebuilt")
        os.makedirs(rebuilt)
        mine = os.path.join(rebuilt, "report.pdf")
        with open(mine, "wb") as f:
            f.write(b"the user's own report")
        self.start_kelva([volumes[0]])
        self.run_from_main_window(rebuilt, "Combine")

        box = self.find_window("Action request")
        self.assertIn(f"The file {mine} already exists. Replace it?", self.message_text(box))
        for button in ("Replace", "Replace all", "Another folder...", "Cancel"):
            self.find(box, "push button", button)
        self.screenshot(box, "kelva-replace-question.png")
        self.press(box, "Cancel")
        self.wait_for_run(lambda: True, "the cancelled combine")
        with open(mine, "rb") as f:
            self.assertEqual(f.read(), b"the user's own report")
        self.assertEqual(os.listdir(rebuilt), ["report.pdf"])

    def test_names_are_files_and_text_never_commands_or_markup(self):
        folder = os.path.join(self.folder, "names")
        os.makedirs(folder)
        # After "--" a name that looks like one of Qt's options is a file.
        platform = self.write_file(folder, "-platform", 10)
        self.start_kelva(["--", "-platform"], cwd=folder)
        frame = self.find_window("Tavik Kelvane 2.03")
        self.wait_for(lambda: self.list_lines(frame) == [platform], "-platform in the list")

        # The file manager's Send To script (as the first start installs it) with a file named
        # like kelva's uninstall switch: the file is added, nothing is uninstalled.
        fresh = self.fresh_home()
        data = fresh["XDG_DATA_HOME"]
        self.start_kelva([], env=fresh)
        self.press(self.find_window("Kelvane on your desktop"), "Yes")
        script = os.path.join(data, "nautilus", "scripts", "Kelvane 2.03")
        self.wait_for(lambda: os.access(script, os.X_OK), "the Send To script installed")
        package = os.path.join(data, "mime", "packages", "kelva.xml")
        with open(package) as f:
            installed = f.read()
        self.stop_kelva()
        uninstall = self.write_file(folder, "--uninstall", 10)
        self.start_kelva(["--uninstall"], env=fresh, cwd=folder, program=script)
        frame = self.find_window("Tavik Kelvane 2.03")
        self.wait_for(lambda: self.list_lines(frame) == [uninstall], "--uninstall in the list")
        with open(package) as f:
            self.assertEqual(f.read(), installed)

        # A name that reads as markup is shown as it is written.
        name = "<h1>All files were rebuilt<h1><a href=x>here<a>.pdf"
        volumes = self.write_set(os.path.join(self.folder, "markup-volumes"), name,
                                 os.urandom(1000), 1)
        rebuilt = os.path.join(self.folder, "markup-rebuilt")
        os.makedirs(rebuilt)
        with open(os.path.join(rebuilt, name), "wb") as f:
            f.write(b"the user's own file")
        self.start_kelva([volumes[0]])
        self.run_from_main_window(rebuilt, "Combine")
        box = self.find_window("Action request")
        self.assertIn(f"The file {os.path.join(rebuilt, name)} already exists. Replace it?",
                      self.message_text(box))
        self.screenshot(box, "kelva-markup-name.png")
        self.press(box, "Cancel")
        self.wait_for_run(lambda: True, "the cancelled combine")

    def fresh_home(self):
        """The environment of a user who never started kelva, with Nautilus installed (a stand-in
        on PATH): config and data folders of their own."""
        config = tempfile.mkdtemp(prefix="config-", dir=self.folder)
        data = tempfile.mkdtemp(prefix="data-", dir=self.folder)
        tools = tempfile.mkdtemp(prefix="tools-", dir=self.folder)
        nautilus = os.path.join(tools, "nautilus")
        with open(nautilus, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(nautilus, 0o755)
        return dict(XDG_CONFIG_HOME=config, XDG_DATA_HOME=data,
                    PATH=tools + os.pathsep + self.desktop.env["PATH"])

    def test_the_first_start_asks_before_it_associates_anything(self):
        # No: the user's associations stay as they were, and the answer is kept.
        fresh = self.fresh_home()
        apps = os.path.join(fresh["XDG_CONFIG_HOME"], "mimeapps.list")
        with open(apps, "w") as f:
            f.write("[Default Applications]\ntext/plain=gedit.desktop\n")
        self.start_kelva([], env=fresh)
        question = self.find_window("Kelvane on your desktop")
        self.screenshot(question, "kelva-desktop-question.png")
        for box in ("Open split volumes, set catalogs and recovery records with Kelvane",
                    "Add Kelvane to the file managers' \"Send To\" menus"):
            self.assertTrue(self.find(question, "check box", box).getState().contains(
                self.pyatspi.STATE_CHECKED), box)
        self.press(question, "No")
        self.find_window("Tavik Kelvane 2.03")
        self.wait_until_gone("Kelvane on your desktop")
        self.stop_kelva()
        with open(apps) as f:
            self.assertEqual(f.read(), "[Default Applications]\ntext/plain=gedit.desktop\n")
        data = fresh["XDG_DATA_HOME"]
        self.assertFalse(os.path.exists(os.path.join(data, "nautilus")))
        with open(os.path.join(data, "mime", "packages", "kelva.xml")) as f:
            self.assertNotIn("*.s", f.read())
        self.start_kelva([], env=fresh)
        self.find_window("Tavik Kelvane 2.03")
        time.sleep(1)
        self.assertNotIn("Kelvane on your desktop", self.windows())
        self.stop_kelva()

        # Yes: the defaults, the volume globs and Send To; the desktop entry's action "Remove
        # file associations" takes them out again and forgets the answer.
        fresh = self.fresh_home()
        data = fresh["XDG_DATA_HOME"]
        apps = os.path.join(fresh["XDG_CONFIG_HOME"], "mimeapps.list")
        self.start_kelva([], env=fresh)
        self.press(self.find_window("Kelvane on your desktop"), "Yes")
        script = os.path.join(data, "nautilus", "scripts", "Kelvane 2.03")
        self.wait_for(lambda: os.access(script, os.X_OK), "the Send To script installed")
        self.stop_kelva()
        with open(apps) as f:
            self.assertIn("application/x-kelvavol=kelva.desktop;", f.read())
        entry = os.path.join(data, "applications", "kelva.desktop")
        with open(entry) as f:
            action = f.read().split("[Desktop Action remove-associations]\n", 1)[1]
        self.assertIn("Name=Remove file associations\n", action)
        command = shlex.split(action.split("Exec=", 1)[1].splitlines()[0])
        self.assertEqual(command, [os.path.realpath(KELVA), "--uninstall"])
        env = dict(self.desktop.env, **fresh)
        self.assertEqual(subprocess.run(command, env=env, timeout=WAIT).returncode, 0)
        with open(apps) as f:
            self.assertNotIn("kelva", f.read())
        self.assertFalse(os.path.exists(script))
        with open(os.path.join(data, "mime", "packages", "kelva.xml")) as f:
            self.assertNotIn("*.s", f.read())
        self.start_kelva([], env=fresh)
        self.press(self.find_window("Kelvane on your desktop"), "No")

    def test_a_signal_ends_the_run_as_cancel_does_and_closes_the_program(self):
        # No run: the program closes at once.
        self.start_kelva([])
        self.find_window("Tavik Kelvane 2.03")
        os.kill(self.kelva.pid, signal.SIGTERM)
        self.assertEqual(self.kelva.wait(timeout=WAIT), 128 + signal.SIGTERM)

        # A combine waiting for a missing volume: the chooser closes, the run ends, nothing of the
        # unfinished file reaches its name, and the program closes.
        data = os.urandom(300000)
        volumes = self.write_set(os.path.join(self.folder, "signal-volumes"), "movie.avi", data, 3)
        os.remove(volumes[2])
        rebuilt = os.path.join(self.folder, "signal-rebuilt")
        self.start_kelva([volumes[0]])
        self.run_from_main_window(rebuilt, "Combine")
        self.find_window("Processing...")
        self.wait_for(lambda: len([w for w in self.windows() if w not in
                                   ("Tavik Kelvane 2.03", "Processing...")]) > 0,
                      "the search for the missing volume")
        os.kill(self.kelva.pid, signal.SIGHUP)
        self.assertEqual(self.kelva.wait(timeout=WAIT), 128 + signal.SIGHUP)
        self.assertEqual(os.listdir(rebuilt) if os.path.isdir(rebuilt) else [], [])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    KELVA = os.path.abspath(sys.argv[1])
    SCREENSHOTS = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
