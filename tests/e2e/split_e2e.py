#!/usr/bin/env python3
"""End-to-end tests of `kelva-cli split`: usage: split_e2e.py PATH/TO/kelva-cli [unittest args].

Each test runs the program in its own temporary folders (XDG_CONFIG_HOME, XDG_DATA_HOME and HOME
included, so stored options and file-type registration never touch the user's) and reads the
volumes back with a reader of its own, independent of the program's code.
"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kelva_e2e import (GAP, SEPARATE, SOLID, KelvaCase, PtyProgram, main,  # noqa: E402
                       read_bytes, volumes_of)


class SplitTest(KelvaCase):
    def test_solid_split_rebuilds_every_file(self):
        sources = {name: self.source(name, size)
                   for name, size in [("a.bin", 100_000), ("empty.txt", 0), ("c.dat", 55_555)]}
        out = self.folder("out")
        result = self.run_cli("split", "-s", "40000", "-n", "set", "-d", out, *sources.values())
        self.assert_exit(result, 0)
        expected = {name: read_bytes(path) for name, path in sources.items()}
        paths = self.assert_set(out, "set", SOLID, expected)
        self.assertGreaterEqual(len(paths), 4)
        for path in paths:
            self.assertLessEqual(os.path.getsize(path), 40000, path)

    def test_separate_split_makes_a_set_per_file_and_a_catalog(self):
        sources = {name: self.source(name + ".bin", size)
                   for name, size in [("one", 70_000), ("two", 1_000)]}
        out = self.folder("out")
        result = self.run_cli("split", "-t", "separate", "-s", "30000", "-n", "cat", "-d", out,
                              *sources.values())
        self.assert_exit(result, 0)
        for name, path in sources.items():
            self.assert_set(out, name, SEPARATE, {name + ".bin": read_bytes(path)})
        with open(os.path.join(out, "cat.qzc"), "rb") as f:
            self.assertTrue(f.read().startswith(b"[Kelvane Scenario]\r\n"))

    def test_bad_command_lines_exit_2(self):
        good = self.source("f.bin", 10)
        out = self.folder("out")
        cases = [
            ("unknown option", ["split", "--no-such-option", "-d", out, good]),
            ("missing file", ["split", "-d", out, os.path.join(self.root, "missing.bin")]),
            ("no destination", ["split", good]),
            ("bad size", ["split", "-s", "abc", "-d", out, good]),
            ("set name with a path", ["split", "-n", "a/b", "-d", out, good]),
        ]
        for label, args in cases:
            with self.subTest(label):
                self.assert_exit(self.run_cli(*args), 2)
        self.assertEqual(os.listdir(out), [])


class NoTerminalTest(KelvaCase):
    def test_an_existing_volume_is_replaced_only_with_force_or_yes(self):
        source = self.source("f.bin", 5000)
        out = self.folder("out")
        stale = os.path.join(out, "f.s1")
        with open(stale, "wb") as f:
            f.write(b"stale" * 10_000)
        refused = self.run_cli("split", "-s", "1M", "-n", "f", "-d", out, source)
        self.assert_exit(refused, 1)
        self.assertIn(f"The file {stale} already exists. Replace it? [y/n/a] no (no terminal; "
                      "--force replaces it)", refused.stderr)
        self.assertIn(f"{stale} already exists and was not replaced", refused.stderr)
        self.assertEqual(read_bytes(stale), b"stale" * 10_000)
        for flag in ("--force", "--yes"):
            with self.subTest(flag):
                with open(stale, "wb") as f:
                    f.write(b"stale" * 10_000)
                result = self.run_cli("split", flag, "-s", "1M", "-n", "f", "-d", out, source)
                self.assert_exit(result, 0)
                self.assertIn(f"[y/n/a] all ({flag})", result.stderr)
                # What the user's own flag agreed to is a notice: -q leaves it out.
                with open(stale, "wb") as f:
                    f.write(b"stale" * 10_000)
                quiet = self.run_cli("split", flag, "-q", "-s", "1M", "-n", "f", "-d", out,
                                     source)
                self.assert_exit(quiet, 0)
                self.assertEqual(quiet.stderr, "")
                self.assert_set(out, "f", SOLID, {"f.bin": read_bytes(source)})

    def test_a_new_set_never_mixes_with_an_older_one_of_its_name(self):
        out = self.folder("out")
        big = self.source("report.pdf", 100_000)
        self.assert_exit(self.run_cli("split", "-q", "-s", "20000", "-d", out, big), 0)
        older = volumes_of(out, "report")
        self.assertEqual(len(older), 6)
        small = self.source("report.pdf", 30_000)  # the same name, another file

        refused = self.run_cli("split", "-s", "20000", "-d", out, small)
        self.assert_exit(refused, 1)
        self.assertIn(f"holds 6 volume(s) of another set named report (report.s1 ... report.s6). "
                      "Remove them before the split? [y/n] no (no terminal", refused.stderr)
        self.assertIn("nothing was written", refused.stderr)
        self.assertEqual(volumes_of(out, "report"), older)

        # A volume of the old set left beside a new one is named as such by test and list.
        elsewhere = self.folder("elsewhere")
        self.assert_exit(self.run_cli("split", "-q", "-s", "20000", "-d", elsewhere, small), 0)
        os.replace(os.path.join(out, "report.s6"), os.path.join(elsewhere, "report.s6"))
        tested = self.run_cli("test", os.path.join(elsewhere, "report.s1"))
        self.assert_exit(tested, 0)
        self.assertIn("report.s6 here is a volume of another set of the same name", tested.stdout)

        replaced = self.run_cli("split", "--force", "-s", "20000", "-d", out, small)
        self.assert_exit(replaced, 0)
        self.assertIn("[y/n] yes (--force)", replaced.stderr)
        self.assert_set(out, "report", SOLID, {"report.pdf": read_bytes(small)})

        # A separate split: each file's set is looked for under its own name.
        separate = self.folder("separate")
        other = self.source("notes.txt", 30_000)
        split = ["split", "-t", "separate", "-s", "20000", "-n", "both", "-d", separate, other]
        self.assert_exit(self.run_cli(*split), 0)
        again = self.run_cli(*split[:-1], small, other)
        self.assert_exit(again, 1)
        self.assertIn("volume(s) of another set named notes", again.stderr)
        self.assertFalse(os.path.exists(os.path.join(separate, "report.s1")))

    def test_a_source_name_no_set_could_carry_is_refused(self):
        # Combine, list and the stub refuse such a name in a volume: the split refuses the source.
        for label, name, shown in [("escape sequence", "evil\x1b]0;owned\x07.txt",
                                    "evil\\x1B]0;owned\\x07.txt"),
                                   ("backslash", "back\\slash.bin", "back\\slash.bin")]:
            with self.subTest(label):
                source = self.source(name, 5000)
                out = self.folder("out-" + label.replace(" ", "-"))
                result = self.run_cli("split", "-n", "set", "-d", out, source)
                self.assert_exit(result, 1)
                self.assertIn("Cannot split " + os.path.dirname(source) + "/" + shown, result.stderr)
                self.assertNotIn("\x1b", result.stdout + result.stderr)
                self.assertNotIn("\x07", result.stdout + result.stderr)
                self.assertEqual(os.listdir(out), [])

    def test_move_deletes_the_sources_only_with_yes(self):
        # --trash alone is a move too: it asks the same question. A move the stored options ask
        # for is announced, and --yes never answers it: only a --move typed for this run.
        cases = [([], ["--move"], True, "[y/n] no (no terminal; the file stays)"),
                 ([], ["--move", "--yes"], False, "[y/n] yes (--yes to --move)"),
                 ([], ["--trash"], True, "[y/n] no (no terminal; the file stays)"),
                 (["move"], ["--yes"], True,
                  "[y/n] no (the stored option 'move' asked; --yes answers only --move)"),
                 (["move"], ["--move", "--yes"], False, "[y/n] yes (--yes to --move)"),
                 (["move"], ["--no-move", "--yes"], True, None)]
        for stored, extra, kept, answer in cases:
            with self.subTest(stored=stored, extra=extra):
                self.run_cli("options", "reset")
                for name in stored:
                    self.assert_exit(self.run_cli("options", "set", name, "on"), 0)
                source = self.source("m.bin", 3000)
                out = self.folder("out-" + "-".join(stored + extra))
                result = self.run_cli("split", *extra, "-n", "m", "-d", out, source)
                self.assert_exit(result, 0)
                if answer is None:
                    self.assertNotIn("Delete file", result.stderr)
                else:
                    self.assertIn(f"Delete file {source}? {answer}", result.stderr)
                announced = "stored option: delete the sources after the split"
                self.assertEqual(announced in result.stderr, stored != [] and extra == ["--yes"])
                self.assertEqual(os.path.exists(source), kept)
                self.assertEqual(len(volumes_of(out, "m")), 1)
        self.run_cli("options", "reset")


DISK_PROMPT = rb"Insert disk (\d+) in drive (\S+) and press Enter \(or type c to cancel\): "


class RemovableDiskTest(KelvaCase):
    """A tmpfs mounted on a folder listed in KELVA_REMOVABLE plays a removable disk."""

    DISK_SIZE = 400 * 1024

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs as a removable disk needs root")
        self.drive = self.folder("drive")
        self.addCleanup(self.unmount_all)
        try:
            self.insert_disk()
        except subprocess.CalledProcessError as error:
            self.skipTest(f"cannot mount a tmpfs here: {error.stderr.strip()}")
        self.env["KELVA_REMOVABLE"] = self.drive

    def insert_disk(self):
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={self.DISK_SIZE}", "tmpfs",
                        self.drive], check=True, capture_output=True, text=True)

    def eject_disk(self):
        subprocess.run(["umount", self.drive], check=True, capture_output=True, text=True)

    def unmount_all(self):
        while os.path.ismount(self.drive):
            if subprocess.run(["umount", self.drive], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", self.drive], capture_output=True)
                break

    def start(self, *args):
        program = PtyProgram(["split", *args], self.root, self.env)
        self.addCleanup(program.close)
        return program

    def swap_disk(self, name):
        """Keeps a copy of what the disk in the drive holds and puts in a fresh, empty disk."""
        folder = self.folder(name)
        for entry in os.listdir(self.drive):
            shutil.copy(os.path.join(self.drive, entry), folder)
        self.eject_disk()
        self.insert_disk()
        return [os.path.join(folder, entry) for entry in os.listdir(folder)]

    def test_volumes_span_fresh_disks_and_rebuild_the_file(self):
        source = self.source("big.bin", 1_000_000)
        # Volumes limited by -s, and volumes limited by the disk's room with and without the gap.
        cases = [(["-s", "300000"], GAP), (["-s", "1M"], GAP), (["-s", "1M", "--no-gap"], 0)]
        for case, (args, gap) in enumerate(cases):
            with self.subTest(args=args):
                # Each case starts on a fresh disk, whatever the case before left behind.
                self.swap_disk(f"case{case}-before")
                program = self.start(*args, "-n", "big", "-d", self.drive, source)
                try:
                    prompts = []
                    disks = []  # what the drive held at each prompt and at the end, in order
                    position = 0
                    while (match := program.wait_for(DISK_PROMPT, position)) is not None:
                        position = match.end()
                        prompts.append(int(match.group(1)))
                        self.assertEqual(match.group(2).decode().rstrip("/"), self.drive)
                        disks.append(self.swap_disk(f"case{case}-disk{len(disks)}"))
                        program.send("\n")
                    status = program.finish()
                    disks.append(self.swap_disk(f"case{case}-disk{len(disks)}"))
                finally:
                    program.close()
                self.assertEqual(status, 0, program.text())
                self.assertEqual(prompts, list(range(1, len(prompts) + 1)), program.text())
                self.assertGreaterEqual(len(prompts), 3, program.text())

                # Each volume lies on one disk, the disks hold them in order, and each disk keeps
                # the gap free.
                names = []
                used = []
                for volumes in disks:
                    used.append(sum(os.path.getsize(path) for path in volumes))
                    names += sorted((os.path.basename(path) for path in volumes),
                                    key=lambda name: int(name.rsplit(".s", 1)[1]))
                self.assertEqual(names, [f"big.s{n}" for n in range(1, len(names) + 1)])
                self.assertLessEqual(max(used) + gap, self.DISK_SIZE, used)
                if gap == 0:
                    self.assertGreater(max(used), self.DISK_SIZE - GAP, f"--no-gap: {used}")
                collected = self.folder(f"case{case}-collected")
                for path in sum(disks, []):
                    shutil.copy(path, collected)
                self.assert_set(collected, "big", SOLID, {"big.bin": read_bytes(source)})

    def test_c_at_the_disk_prompt_cancels(self):
        source = self.source("big.bin", 1_000_000)
        program = self.start("-s", "300000", "-n", "big", "-d", self.drive, source)
        match = program.wait_for(DISK_PROMPT, 0)
        self.assertIsNotNone(match, program.text())
        program.send("c\n")
        self.assertEqual(program.finish(), 1, program.text())
        self.assertIsNone(re.search(DISK_PROMPT, program.output[match.end():]), program.text())


if __name__ == "__main__":
    main("split_e2e.py PATH/TO/kelva-cli [unittest options]")
