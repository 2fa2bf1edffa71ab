#!/usr/bin/env python3
"""End-to-end tests of `kelva-cli combine`, `restore` and `list`:
usage: combine_e2e.py PATH/TO/kelva-cli [unittest args].

Volumes are made with `kelva-cli split`, or written by the tests' own volume writer where a split
would refuse them, and checked with the independent volume reader of kelva_e2e.py; every run has
its own temporary folders and settings location.
"""

import configparser
import os
import re
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kelva_e2e import (KelvaCase, PtyProgram, flip_data_byte, main, read_bytes,  # noqa: E402
                       volume_bytes, volumes_of)


def recovery_record(path):
    """(first line, {key: value} of the Errors section) of a recovery record."""
    text = read_bytes(path).decode()
    parser = configparser.ConfigParser(interpolation=None)
    parser.read_string(text)
    return text.splitlines()[0], dict(parser["Errors"])


class CombineCase(KelvaCase):
    def sources(self, sizes):
        return {name: self.source(name, size) for name, size in sizes}

    def split(self, sources, *args):
        out = self.folder("volumes")
        self.assert_exit(self.run_cli("split", *args, "-d", out, *sources.values()), 0)
        return out

    def assert_rebuilt(self, folder, sources):
        for name, path in sources.items():
            self.assertEqual(read_bytes(os.path.join(folder, name)), read_bytes(path), name)


class CombineTest(CombineCase):
    def test_solid_set_rebuilds_every_file(self):
        sources = self.sources([("a.bin", 100_000), ("empty.txt", 0), ("c.dat", 55_555)])
        out = self.split(sources, "-s", "40000", "-n", "set")
        self.assertGreaterEqual(len(volumes_of(out, "set")), 4)
        rebuilt = self.folder("rebuilt")
        # Any volume of the set stands for all of them.
        result = self.run_cli("combine", "-d", rebuilt, os.path.join(out, "set.s3"))
        self.assert_exit(result, 0)
        self.assert_rebuilt(rebuilt, sources)
        self.assertIn("3 file(s) rebuilt", result.stdout)
        self.assertFalse([name for name in os.listdir(rebuilt) if name.endswith(".qzr")])

    def test_volumes_renamed_out_of_order_still_rebuild(self):
        sources = self.sources([("big.bin", 250_000)])
        out = self.split(sources, "-s", "40000", "-n", "set")
        paths = volumes_of(out, "set")
        order = list(range(1, len(paths) + 1))
        self.rng.shuffle(order)
        for path in paths:
            os.rename(path, path + ".tmp")
        for path, number in zip(paths, order):
            os.rename(path + ".tmp", os.path.join(out, f"set.s{number}"))
        self.assertNotEqual(order, sorted(order))
        rebuilt = self.folder("rebuilt")
        self.assert_exit(self.run_cli("combine", "-q", "-d", rebuilt, os.path.join(out, "set.s1")),
                         0)
        self.assert_rebuilt(rebuilt, sources)

    def test_separate_sets_are_restored_from_their_catalog(self):
        sources = self.sources([("one.bin", 90_000), ("two.txt", 1_000), ("three.dat", 45_000)])
        out = self.split(sources, "-t", "separate", "-s", "40000", "-n", "cat")
        catalog = os.path.join(out, "cat.qzc")

        everything = self.folder("everything")
        result = self.run_cli("restore", "-d", everything, catalog)
        self.assert_exit(result, 0)
        self.assert_rebuilt(everything, sources)
        for section, name in enumerate(sources, 1):
            self.assertRegex(result.stdout, rf"\n\s+{section}\s+{re.escape(name)}\s")

        picked = self.folder("picked")
        self.assert_exit(self.run_cli("restore", "-q", "-d", picked, "--item", "3", "--item", "1",
                                      catalog), 0)
        self.assertEqual(sorted(os.listdir(picked)), ["one.bin", "three.dat"])
        self.assert_rebuilt(picked, {name: sources[name] for name in ("one.bin", "three.dat")})

    def test_restore_takes_the_set_its_catalog_names(self):
        # Monday's separate split and its catalog; Tuesday's split of a file of the same name into
        # the same folder, its volume under the same name (Monday's was kept under another).
        out = self.folder("out")
        monday = os.path.join(self.folder("monday"), "data.bin")
        tuesday = os.path.join(self.folder("tuesday"), "data.bin")
        for path in (monday, tuesday):
            with open(path, "wb") as f:
                f.write(self.rng.randbytes(70_000))
        self.assert_exit(self.run_cli("split", "-q", "-t", "separate", "-n", "week", "-d", out,
                                      monday), 0)
        os.rename(os.path.join(out, "data.s1"), os.path.join(out, "data.monday.s1"))
        self.assert_exit(self.run_cli("split", "-q", "-t", "separate", "-n", "other", "-d", out,
                                      tuesday), 0)
        catalog = os.path.join(out, "week.qzc")
        restored = self.folder("restored")
        self.assert_exit(self.run_cli("restore", "-q", "-d", restored, catalog), 0)
        self.assertEqual(read_bytes(os.path.join(restored, "data.bin")), read_bytes(monday))

        # Monday's volume gone: refused, naming both sets, nothing written.
        os.remove(os.path.join(out, "data.monday.s1"))
        again = self.folder("again")
        refused = self.run_cli("restore", "-q", "-d", again, catalog)
        self.assert_exit(refused, 1)
        self.assertIn("The catalog names the set of " + os.path.join(out, "data.s1") + " split ",
                      refused.stderr)
        self.assertIn("data.s1 belongs to another set, split ", refused.stderr)
        self.assertEqual(os.listdir(again), [])

    def test_refused_command_lines_exit_2(self):
        sources = self.sources([("one.bin", 9_000), ("two.bin", 9_000)])
        out = self.split(sources, "-t", "separate", "-n", "cat")
        plain = sources["one.bin"]
        rebuilt = self.folder("rebuilt")
        cases = [
            ("plain file", ["combine", "-d", rebuilt, plain], "not volumes of a set"),
            ("catalog to combine", ["combine", "-d", rebuilt, os.path.join(out, "cat.qzc")],
             "restore"),
            ("volume to restore", ["restore", "-d", rebuilt, os.path.join(out, "one.s1")],
             "combine"),
            ("no such item", ["restore", "-d", rebuilt, "--item", "5",
                              os.path.join(out, "cat.qzc")], "--item 5"),
            ("no volumes", ["combine", "-d", rebuilt], "no volumes"),
        ]
        for label, args, hint in cases:
            with self.subTest(label):
                result = self.run_cli(*args)
                self.assert_exit(result, 2)
                self.assertIn(hint, result.stderr)
        self.assertEqual(os.listdir(rebuilt), [])


class SourceKindTest(CombineCase):
    def test_pipes_and_devices_are_refused_as_not_regular_files(self):
        sources = self.sources([("a.bin", 9_000)])
        out = self.split(sources, "-n", "set")
        pipe = os.path.join(self.root, "src", "pipe.bin")
        os.mkfifo(pipe)
        device = os.path.join(self.root, "src", "device.bin")
        os.symlink("/dev/null", device)
        dest = self.folder("dest")
        wildcard = os.path.join(self.root, "src", "*.bin")
        cases = [
            ("pipe named for a split", ["split", "-d", dest, pipe], pipe),
            ("device named for a split", ["split", "-d", dest, device], device),
            ("pipe matched by a wildcard", ["split", "-d", dest, wildcard], device),
            ("pipe named for a combine", ["combine", "-d", dest, os.path.join(out, "set.s1"), pipe],
             pipe),
            ("pipe named for a restore", ["restore", "-d", dest, pipe], pipe),
        ]
        for label, args, name in cases:
            with self.subTest(label):
                result = self.run_cli(*args)
                self.assert_exit(result, 2)
                self.assertIn(f"not a regular file: {name}", result.stderr)
        self.assertEqual(os.listdir(dest), [])

    def test_names_from_volumes_never_drive_the_terminal(self):
        # A split refuses such a name, so the hostile volume is written by hand.
        name = b"evil\x1b]0;owned\x07\x1b[2J.txt"
        data = self.rng.randbytes(5_000)
        volume = os.path.join(self.folder("volumes"), "set.s1")
        with open(volume, "wb") as f:
            f.write(volume_bytes([(name, len(data), 0, data)]))
        listed = self.run_cli("list", volume)
        self.assert_exit(listed, 3)  # list agrees with combine: such a set cannot be rebuilt
        self.assertIn("evil\\x1B]0;owned\\x07\\x1B[2J.txt  file size 4.88 KB (5000 bytes)", listed.stdout)
        combined = self.run_cli("combine", "-d", self.folder("rebuilt"), volume)
        self.assert_exit(combined, 1)  # not a plain file name: refused, and named
        self.assertIn("evil\\x1B]0;owned\\x07\\x1B[2J.txt", combined.stderr)
        for result in (listed, combined):
            self.assertNotIn("\x1b", result.stdout + result.stderr)
            self.assertNotIn("\x07", result.stdout + result.stderr)


class DamageTest(CombineCase):
    def setUp(self):
        super().setUp()
        self.sources_ = self.sources([("data.bin", 150_000)])
        self.out = self.split(self.sources_, "-s", "40000", "-n", "set")

    def test_damaged_piece_is_recorded_once_per_combine(self):
        damaged = volumes_of(self.out, "set")[1]
        piece_range = "%d,%d" % flip_data_byte(damaged, 1234)
        rebuilt = self.folder("rebuilt")
        record = os.path.join(rebuilt, "data.qzr")
        expected = {"1": piece_range}
        for run in (1, 2):
            with self.subTest(run=run):
                # The second run replaces the file the first one rebuilt: with --force.
                result = self.run_cli("combine", "--force", "-d", rebuilt,
                                      os.path.join(self.out, "set.s1"))
                self.assert_exit(result, 3)
                first_line, errors = recovery_record(record)
                self.assertEqual(first_line, "[Kelvane Recovery]")
                self.assertEqual(errors, expected)
                self.assertIn(record, result.stdout)
                expected[str(run + 1)] = piece_range
        # Everything but the damaged piece is as it was.
        data = read_bytes(os.path.join(rebuilt, "data.bin"))
        original = read_bytes(self.sources_["data.bin"])
        offset, size = map(int, piece_range.split(","))
        self.assertEqual(len(data), len(original))
        self.assertEqual(data[:offset] + data[offset + size:],
                         original[:offset] + original[offset + size:])

    def test_list_checks_every_piece(self):
        volumes = volumes_of(self.out, "set")
        result = self.run_cli("list", volumes[-1])
        self.assert_exit(result, 0)
        for number, path in enumerate(volumes, 1):
            self.assertIn(f"volume {number}  {path}", result.stdout)
        self.assertEqual(result.stdout.count("  ok\n"), len(volumes))
        self.assertNotIn("warning", result.stdout)

        flip_data_byte(volumes[2], 0)
        result = self.run_cli("list", volumes[0])
        self.assert_exit(result, 3)
        self.assertEqual(result.stdout.count("CRC FAILED"), 1)

        os.remove(volumes[1])
        result = self.run_cli("list", volumes[0])
        self.assert_exit(result, 3)
        self.assertRegex(result.stdout, r"warning: volume 2 missing")

        self.assert_exit(self.run_cli("list", self.sources_["data.bin"]), 2)
        self.assert_exit(self.run_cli("list"), 2)

    def test_missing_volume_without_a_terminal_is_missing_data_and_named(self):
        os.remove(volumes_of(self.out, "set")[1])
        rebuilt = self.folder("rebuilt")
        result = self.run_cli("combine", "-d", rebuilt, os.path.join(self.out, "set.s1"))
        self.assert_exit(result, 3)
        self.assertRegex(result.stderr, r"volume\S* 2\b")
        self.assertIn("no terminal", result.stderr)

    def test_ctrl_c_leaves_no_partial_file_and_says_so(self):
        os.remove(volumes_of(self.out, "set")[2])
        rebuilt = self.folder("rebuilt")
        program = PtyProgram(["combine", "-d", rebuilt, os.path.join(self.out, "set.s1")],
                             self.root, self.env)
        self.addCleanup(program.close)
        match = program.wait_for(rb"Path of another volume of the set, or its folder "
                                 rb"\(empty to cancel\): ", 0)
        self.assertIsNotNone(match, program.text())
        os.killpg(program.process.pid, signal.SIGINT)  # what Ctrl+C at the terminal does
        self.assertEqual(program.finish(), 130, program.text())
        partial = os.path.join(rebuilt, "data.bin")
        self.assertIn("kelva-cli: stopped by SIGINT (Ctrl+C)", program.text())
        self.assertIn(f"not rebuilt, nothing of it kept: {partial}", program.text())
        self.assertFalse(os.path.exists(partial))
        self.assertEqual(os.listdir(rebuilt), [f for f in os.listdir(rebuilt)
                                               if not f.startswith(".kelva-")])

    def test_missing_volume_is_found_where_the_user_points(self):
        elsewhere = self.folder("elsewhere")
        moved = volumes_of(self.out, "set")[1]
        shutil.move(moved, elsewhere)
        rebuilt = self.folder("rebuilt")
        program = PtyProgram(["combine", "-d", rebuilt, os.path.join(self.out, "set.s1")],
                             self.root, self.env)
        self.addCleanup(program.close)
        match = program.wait_for(rb"Path of another volume of the set, or its folder "
                                 rb"\(empty to cancel\): ", 0)
        self.assertIsNotNone(match, program.text())
        program.send(elsewhere + "\n")
        self.assertEqual(program.finish(), 0, program.text())
        self.assert_rebuilt(rebuilt, self.sources_)


if __name__ == "__main__":
    main("combine_e2e.py PATH/TO/kelva-cli [unittest options]")
