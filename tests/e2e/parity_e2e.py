#!/usr/bin/env python3
"""End-to-end tests of parity files through kelva-cli: split --parity, a combine that rebuilds
lost and damaged volumes, repair, and the refusals: usage: parity_e2e.py PATH/TO/kelva-cli.

The parity files are read here only as far as their documented header goes (magic, shard count);
every rebuilt volume is compared byte for byte with the one the split wrote.
"""

import json
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelva_e2e  # noqa: E402
from kelva_e2e import KelvaCase, main, read_bytes, volumes_of  # noqa: E402


def parity_files(folder, set_name):
    prefix = set_name + ".kvpar"
    return sorted((name for name in os.listdir(folder) if name.startswith(prefix)),
                  key=lambda name: int(name[len(prefix):]))


class ParityTest(KelvaCase):
    def split(self, size, *args, name="data.bin"):
        self.data = self.source(name, size)
        self.out = os.path.join(self.root, "out")
        result = self.run_cli("split", "-q", "-s", "100K", "-d", self.out, *args, self.data)
        self.assert_exit(result, 0)
        self.volumes = volumes_of(self.out, os.path.splitext(name)[0])
        self.originals = {path: read_bytes(path) for path in self.volumes}
        return result

    def damage(self, path, offset):
        with open(path, "r+b") as f:
            f.seek(offset)
            byte = f.read(1)
            f.seek(offset)
            f.write(bytes([byte[0] ^ 0x40]))

    def test_split_writes_parity_files_the_format_describes(self):
        result = self.run_cli("split", "-s", "100K", "--parity", "20%", "-d",
                              os.path.join(self.root, "out"), self.source("data.bin", 1_000_000))
        self.assert_exit(result, 0)
        out = os.path.join(self.root, "out")
        volumes = volumes_of(out, "data")
        files = parity_files(out, "data")
        # 20 % of 10 volumes is 2, rounded up.
        self.assertEqual(len(volumes), 10)
        self.assertEqual(files, ["data.kvpar1", "data.kvpar2"])
        self.assertIn("2 parity file(s) of", result.stdout)
        self.assertIn("any 2 lost or damaged volume(s) of a set can be rebuilt", result.stdout)
        header = read_bytes(os.path.join(out, files[1]))[:24]
        magic, version, n, stripes, stripe, shard = struct.unpack_from("<8sHHIII", header)
        self.assertEqual((magic, version, n, stripes, stripe, shard),
                         (b"KVPARITY", 1, 2, 1, 0, 1))
        # Readers of the volume format pass them over: list and combine see the set alone.
        self.assert_exit(self.run_cli("test", volumes[0]), 0)

    def test_a_combine_rebuilds_lost_and_damaged_volumes(self):
        self.split(1_000_000, "--parity", "2")
        os.remove(self.volumes[0])                      # the first volume
        os.remove(self.volumes[-1])                     # the last: it says it is the last
        result = self.run_cli("combine", "-d", os.path.join(self.root, "back"), self.volumes[4])
        self.assert_exit(result, 0)
        self.assertIn("volume data.s1 rebuilt from parity", result.stdout)
        self.assertIn("volume data.s10 rebuilt from parity", result.stdout)
        self.assertEqual(read_bytes(os.path.join(self.root, "back", "data.bin")),
                         read_bytes(self.data))
        # The set's folder is as it was: nothing written there, no private folder left behind.
        self.assertEqual(sorted(os.listdir(self.out)),
                         sorted([os.path.basename(p) for p in self.volumes[1:-1]] +
                                parity_files(self.out, "data")))
        self.assertEqual(os.listdir(os.path.join(self.root, "back")), ["data.bin"])

        # A lost volume whose rebuild meets damage in another volume of the same rows: every
        # block is then checked and both are mended.
        shutil.rmtree(os.path.join(self.root, "back"))
        self.restore(self.volumes[-1])
        self.damage(self.volumes[2], 500)
        result = self.run_cli("combine", "-d", os.path.join(self.root, "back"), self.volumes[4])
        self.assert_exit(result, 0)
        self.assertIn("volume data.s1 rebuilt from parity", result.stdout)
        self.assertIn("1 damaged block(s) of data.s3 repaired from parity", result.stdout)
        self.assertEqual(read_bytes(os.path.join(self.root, "back", "data.bin")),
                         read_bytes(self.data))

    def test_damage_in_volumes_that_are_all_there_is_mended_as_the_combine_reads(self):
        # A set that looks whole is not read ahead: its blocks are checked as the combine reads
        # them. Three damaged volumes, at most two in any 64 KiB row, are mended.
        self.split(1_000_000, "--parity", "2")
        for path in self.volumes[1:4]:
            self.damage(path, 70_000 if path == self.volumes[3] else 500)
        back = os.path.join(self.root, "back")
        result = self.run_cli("combine", "-d", back, self.volumes[4])
        self.assert_exit(result, 0)
        for name in ("data.s2", "data.s3", "data.s4"):
            self.assertIn(f"1 damaged block(s) of {name} repaired from parity", result.stdout)
        self.assertEqual(read_bytes(os.path.join(back, "data.bin")), read_bytes(self.data))
        self.assertNotEqual(read_bytes(self.volumes[1]), self.originals[self.volumes[1]])
        # Three in one row are more than the parity mends: the combine names the command.
        self.damage(self.volumes[4], 500)
        shutil.rmtree(back)
        result = self.run_cli("combine", "-d", back, self.volumes[4])
        self.assert_exit(result, 3)
        self.assertIn("can mend its damaged volumes: kelva-cli repair", result.stdout)
        # repair mends the volumes themselves.
        self.damage(self.volumes[4], 500)
        self.assert_exit(self.run_cli("repair", "--force", self.volumes[0]), 0)
        for path in self.volumes:
            self.assertEqual(read_bytes(path), self.originals[path], path)

    def restore(self, path):
        with open(path, "wb") as f:
            f.write(self.originals[path])

    def test_beyond_the_parity_nothing_is_published_and_the_shortfall_is_named(self):
        self.split(1_000_000, "--parity", "1")
        os.remove(self.volumes[2])
        os.remove(self.volumes[5])
        back = os.path.join(self.root, "back")
        result = self.run_cli("combine", "-d", back, self.volumes[0])
        self.assert_exit(result, 3)
        self.assertIn("1 more parity volume(s) would have been needed", result.stdout)
        self.assertEqual(os.listdir(back) if os.path.isdir(back) else [], [])
        repair = self.run_cli("repair", self.volumes[0])
        self.assert_exit(repair, 3)
        self.assertIn("data.s3, data.s6", repair.stderr)

    def test_repair_rewrites_lost_volumes_and_damaged_ones_with_consent(self):
        self.split(600_000, "--parity", "2")
        os.remove(self.volumes[1])
        self.damage(self.volumes[3], 1000)
        # Without a terminal and without --force the damaged volume stays; the lost one returns.
        kept = self.run_cli("repair", self.volumes[0])
        self.assert_exit(kept, 3)
        self.assertIn("volume 2 rebuilt from parity", kept.stdout)
        self.assertEqual(read_bytes(self.volumes[1]), self.originals[self.volumes[1]])
        self.assertNotEqual(read_bytes(self.volumes[3]), self.originals[self.volumes[3]])
        self.assertIn("no terminal; --force replaces it", kept.stderr)
        forced = self.run_cli("repair", "--force", self.volumes[0])
        self.assert_exit(forced, 0)
        self.assertIn("volume 4 repaired from parity", forced.stdout)
        for path in self.volumes:
            self.assertEqual(read_bytes(path), self.originals[path], path)
        again = self.run_cli("repair", self.volumes[0])
        self.assert_exit(again, 0)
        self.assertIn("are intact", again.stderr)

    def test_a_damaged_or_foreign_parity_file_is_passed_over(self):
        self.split(400_000, "--parity", "1")
        parity = os.path.join(self.out, "data.kvpar1")
        self.damage(parity, 10)  # in the header
        os.remove(self.volumes[1])
        result = self.run_cli("repair", self.volumes[0])
        self.assert_exit(result, 1)
        self.assertIn("data.kvpar1 has a damaged header: passed over", result.stderr)
        self.assertFalse(os.path.exists(self.volumes[1]))
        # The parity of another set of the same name is never used either.
        other = os.path.join(self.root, "other")
        self.assert_exit(self.run_cli("split", "-q", "-s", "100K", "--parity", "1", "-d", other,
                                      self.source("data.bin", 400_000)), 0)
        shutil.copy(os.path.join(other, "data.kvpar1"), parity)
        result = self.run_cli("repair", self.volumes[0])
        self.assert_exit(result, 1)
        self.assertIn("belongs to another set: passed over", result.stderr)

    def test_test_and_list_say_whether_the_parity_covers_the_damage(self):
        self.split(500_000, "--parity", "1")
        intact = self.run_cli("test", self.volumes[0])
        self.assert_exit(intact, 0)
        self.assertIn("1 parity file(s); every volume intact", intact.stdout)
        os.remove(self.volumes[2])
        cases = [
            ([], "data.s3 missing: repairable", True, 0),
            ([self.volumes[1]], "data.s2 missing, data.s3 missing: not repairable, 1 more parity",
             False, 1),
        ]
        for lose, text, repairable, more in cases:
            with self.subTest(text):
                for path in lose:
                    os.remove(path)
                for command in ("test", "list"):
                    result = self.run_cli(command, self.volumes[0])
                    self.assert_exit(result, 3)  # damage, whether the parity covers it or not
                    self.assertIn(text, result.stdout)
                report = json.loads(self.run_cli("test", "--json", self.volumes[0]).stdout)
                parity = report["sets"][0]["parity"]
                self.assertEqual((parity["repairable"], parity["more_needed"]), (repairable, more))
                self.assertIn({"name": "data.s3", "state": "missing"}, parity["volumes"])

    def test_splits_that_cannot_have_parity_say_why(self):
        source = self.source("data.bin", 300_000)
        out = os.path.join(self.root, "out")
        cases = [
            (["--type", "binary"], "a binary split has no parity"),
            (["--uuencode", "volumes"], "uuencoded volumes have no parity"),
            (["--parity", "0"], "--parity takes a number"),
        ]
        for args, text in cases:
            with self.subTest(args):
                extra = [] if "--parity" in args else ["--parity", "1"]
                result = self.run_cli("split", "-s", "100K", "-d", out, *args, *extra, source)
                self.assert_exit(result, 2)
                self.assertIn(text, result.stderr)
        self.assertFalse(os.path.exists(out) and os.listdir(out))

    def test_a_self_joining_first_volume_is_covered_as_the_program_it_is(self):
        # Volumes with room for the stub beside kelva-cli (far larger in a sanitizer build).
        stub = os.path.join(os.path.dirname(kelva_e2e.KELVA), "qzstub.bin")
        volume = os.path.getsize(stub) + 100_000
        self.data = self.source("data.bin", 3 * volume)
        out = os.path.join(self.root, "out")
        self.assert_exit(self.run_cli("split", "-q", "-s", str(volume), "--stub-for", "linux",
                                      "--parity", "1", "-d", out, self.data), 0)
        program = os.path.join(out, "data.run")
        original = read_bytes(program)
        os.remove(program)
        self.assert_exit(self.run_cli("repair", os.path.join(out, "data.s2")), 0)
        self.assertEqual(read_bytes(program), original)
        self.assertTrue(os.access(program, os.X_OK))

    def test_a_separate_split_gets_parity_for_each_files_set(self):
        out = os.path.join(self.root, "out")
        first = self.source("first.bin", 250_000)
        second = self.source("second.bin", 150_000)
        result = self.run_cli("split", "-q", "-t", "separate", "-s", "100K", "--parity", "1",
                              "-d", out, first, second)
        self.assert_exit(result, 0)
        self.assertEqual(parity_files(out, "first"), ["first.kvpar1"])
        self.assertEqual(parity_files(out, "second"), ["second.kvpar1"])
        os.remove(os.path.join(out, "second.s2"))
        back = os.path.join(self.root, "back")
        self.assert_exit(self.run_cli("combine", "-q", "-d", back, os.path.join(out, "second.s1"),
                                      os.path.join(out, "first.s1")), 0)
        self.assertEqual(read_bytes(os.path.join(back, "second.bin")), read_bytes(second))
        self.assertEqual(read_bytes(os.path.join(back, "first.bin")), read_bytes(first))


if __name__ == "__main__":
    main("parity_e2e.py PATH/TO/kelva-cli [unittest options]")
