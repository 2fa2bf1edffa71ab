#!/usr/bin/env python3
"""End-to-end tests of kelva-cli as a command-line tool: help, errors and exit codes, consent before
replacing files, --quiet, the stored options, `test`, `list --json` and `list` of a catalog:
usage: cli_e2e.py PATH/TO/kelva-cli [unittest args].
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelva_e2e  # noqa: E402
from kelva_e2e import (KelvaCase, PtyProgram, flip_data_byte, main, read_bytes,  # noqa: E402
                       volumes_of)

COMMANDS = ["split", "combine", "restore", "recover", "list", "test", "repair", "options"]
COMPLETION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data",
                          "completion")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


class CommandLineTest(KelvaCase):
    def test_help_for_the_program_and_each_command(self):
        result = self.run_cli("--help")
        self.assert_exit(result, 0)
        self.assertTrue(result.stdout.startswith("Usage: kelva-cli [OPTIONS] SUBCOMMAND\n"))
        for command in COMMANDS:
            self.assertRegex(result.stdout, rf"\n  {command} +\S")
        options = {"split": "--self-joining", "combine": "--patch FILE", "restore": "--item N",
                   "recover": "--original FILE", "list": "--json", "test": "--json",
                   "repair": "--force", "options": "reset"}
        for command in COMMANDS:
            with self.subTest(command):
                result = self.run_cli(command, "--help")
                self.assert_exit(result, 0)
                self.assertTrue(result.stdout.startswith(f"Usage: kelva-cli {command} "),
                                result.stdout)
                self.assertIn(options[command], result.stdout)
        version = self.run_cli("--version")
        self.assert_exit(version, 0)
        # The one version of the product, which the window and the stub say too.
        self.assertEqual(version.stdout, "kelva-cli 2.03\n")
        # Without a command: the usage on stderr, and the status of a bad command line.
        bare = self.run_cli()
        self.assert_exit(bare, 2)
        self.assertEqual(bare.stdout, "")
        self.assertTrue(bare.stderr.startswith("Usage: kelva-cli"))

    def test_bad_values_are_refused_with_their_values_and_the_cause(self):
        source = self.source("small.bin", 50_000)
        out = os.path.join(self.root, "out")
        forms = "a size is a number, then optionally K, M, G or T"
        cases = [
            ("1k", 2, ["'1k' (read as 1 KB (1024 bytes)) from -s/--size",
                       "block size 16 KB (16384 bytes) from the stored options"]),
            ("10", 2, ["'10' (read as 10 bytes)", "16 KB (16384 bytes)"]),
            ("1e6", 2, ["'1e6' from -s/--size is no size", forms, "or a medium: floppy360"]),
            ("100000x", 2, ["'100000x' from -s/--size is no size", forms]),
            ("5 apples", 2, ["'5 apples' from -s/--size is no size"]),
            ("1,5G", 2, ["'1,5G' from -s/--size is no size"]),  # 1.5 is written 1.5 here
            ("0", 2, ["must be above zero"]),
            ("-5", 2, ["'-5' from -s/--size is no size"]),
            ("abc", 2, ["'abc' from -s/--size is no size"]),
        ]
        for size, status, texts in cases:
            with self.subTest(size=size):
                result = self.run_cli("split", f"--size={size}", "-d", out, source)
                self.assert_exit(result, status)
                for text in texts:
                    self.assertIn(text, result.stderr)
                self.assertTrue(result.stderr.startswith("kelva-cli: "), result.stderr)
        # A block small enough makes a small volume size usable.
        self.assert_exit(self.run_cli("split", "-q", "-s", "10000", "--block", "4K", "-d", out,
                                      source), 0)

    def test_sizes_by_medium_and_by_grammar(self):
        # A medium gives volumes of its exact bytes.
        source = self.source("mail.bin", 18_000_000)
        out = os.path.join(self.root, "mail")
        self.assert_exit(self.run_cli("split", "-q", "-s", "mail", "-d", out, source), 0)
        self.assertEqual(os.path.getsize(os.path.join(out, "mail.s1")), 17_825_792)
        # The larger media convert to the table's bytes (a DVD's worth is not written here).
        for medium, shown in (("dvd", "4.38 GB (4697620480 bytes)"),
                              ("bd", "23.2 GB (24956108800 bytes)"),
                              ("fat32", "4 GB (4294967295 bytes)")):
            with self.subTest(medium=medium):
                self.assert_exit(self.run_cli("options", "set", "size", medium), 0)
                self.assertIn(shown, self.run_cli("options").stdout)
        self.run_cli("options", "reset")
        # The grammar's accepted forms (this locale writes 1.5 and groups with commas).
        small = self.source("small.bin", 200_000)
        for size in ("1.44m", "64k", "12,345", "1 GiB", "100 KiB", "5000B"):
            with self.subTest(size=size):
                result = self.run_cli("split", "-q", "--force", "-s", size, "--block", "4K",
                                      "-d", os.path.join(self.root, "ok"), small)
                self.assert_exit(result, 0)

    def test_destinations_are_created_or_refused_with_the_reason(self):
        source = self.source("small.bin", 5_000)
        cases = [
            ("a file", source, 1, "is not a folder"),
            ("under a file", os.path.join(source, "sub"), 1, "Not a directory"),
            ("not creatable", "/proc/kelva-nope", 1, "cannot create the destination"),
        ]
        for label, dest, status, text in cases:
            with self.subTest(label):
                result = self.run_cli("split", "-d", dest, source)
                self.assert_exit(result, status)
                self.assertIn(text, result.stderr)
        fresh = os.path.join(self.root, "new", "deeper")
        result = self.run_cli("split", "-d", fresh, source)
        self.assert_exit(result, 0)
        self.assertIn(f"created the folder {fresh}/", result.stderr)
        self.assertEqual(len(volumes_of(fresh, "small")), 1)

    def test_command_line_forms(self):
        source = self.source("f.bin", 30_000)
        cases = [
            ("combined short options", ["split", "-qy", "-s20000", "-nset", "-d", "OUT", source],
             0, ""),
            ("names after --", ["split", "-q", "-d", "OUT", "--", source], 0, ""),
            ("a mistyped option", ["split", "--no-gapp", "-d", "OUT", source], 2,
             "unknown option '--no-gapp'; did you mean '--no-gap'?\n"
             "Try 'kelva-cli split --help'."),
            ("a mistyped command", ["comine", "x"], 2,
             "unknown command 'comine'; did you mean 'combine'?"),
            ("a bad item", ["restore", "--item", "0", "-d", "OUT", "c.qzc"], 2,
             "needs a positive number, not '0'"),
            ("a bad type", ["split", "-t", "slid", "-d", "OUT", source], 2, "--type"),
            ("no sources", ["split", "-d", "OUT"], 2, "no source files given"),
        ]
        for label, args, status, text in cases:
            with self.subTest(label):
                out = os.path.join(self.root, "out-" + label.replace(" ", "-"))
                result = self.run_cli(*[out if a == "OUT" else a for a in args])
                self.assert_exit(result, status)
                self.assertIn(text, result.stderr)
                if status == 0:
                    self.assertEqual(result.stderr, "")
                    self.assertTrue(os.listdir(out))


class ConsentTest(KelvaCase):
    """Nothing that this run did not write is replaced without consent."""

    def split_once(self):
        source = self.source("f.bin", 20_000)
        out = self.folder("out")
        self.assert_exit(self.run_cli("split", "-q", "-s", "1M", "-d", out, source), 0)
        return source, out, os.path.join(out, "f.s1")

    def test_at_a_terminal_the_user_is_asked(self):
        source, out, volume = self.split_once()
        with open(volume, "wb") as f:
            f.write(b"someone else's volume")
        for answers, status in ((["ok", "n"], 1), (["y"], 0)):
            with self.subTest(answers=answers):
                program = PtyProgram(["split", "-s", "1M", "-d", out, source], self.root, self.env)
                self.addCleanup(program.close)
                question = re.escape(f"The file {volume} already exists. Replace it? [y/n/a] ")
                position = 0
                for answer in answers:
                    match = program.wait_for(question.encode(), position)
                    self.assertIsNotNone(match, program.text())
                    position = match.end()
                    program.send(answer + "\n")
                self.assertEqual(program.finish(), status, program.text())
                if status == 1:
                    self.assertIn("Please answer y (yes), n (no) or a (all).", program.text())
                    self.assertIn("was not replaced", program.text())
                    self.assertEqual(read_bytes(volume), b"someone else's volume")
                else:
                    self.assertEqual(read_bytes(volume)[:6], b"QZPART")

    def test_yes_answers_at_a_terminal_too(self):
        source = self.source("m.bin", 3_000)
        out = self.folder("out")
        program = PtyProgram(["split", "--move", "--yes", "-d", out, source], self.root, self.env)
        self.addCleanup(program.close)
        self.assertEqual(program.finish(), 0, program.text())
        self.assertIn(f"Delete file {source}? [y/n] yes (--yes to --move)", program.text())
        self.assertFalse(os.path.exists(source))

    def test_a_combine_keeps_an_existing_file_without_consent(self):
        source, out, volume = self.split_once()
        rebuilt = self.folder("rebuilt")
        existing = os.path.join(rebuilt, "f.bin")
        with open(existing, "wb") as f:
            f.write(b"precious")
        refused = self.run_cli("combine", "-d", rebuilt, volume)
        self.assert_exit(refused, 1)
        self.assertIn(f"The file {existing} already exists. Replace it? [y/n/a] no (no terminal; "
                      "--force replaces it)", refused.stderr)
        self.assertEqual(read_bytes(existing), b"precious")
        forced = self.run_cli("combine", "--force", "-d", rebuilt, volume)
        self.assert_exit(forced, 0)
        self.assertEqual(read_bytes(existing), read_bytes(source))

    def test_recover_never_writes_over_the_damaged_sets_volume(self):
        source = self.source("photo.raw", 300_000)
        volumes = self.folder("volumes")
        self.assert_exit(self.run_cli("split", "-q", "-s", "100000", "-d", volumes, source), 0)
        flip_data_byte(os.path.join(volumes, "photo.s2"), 100)
        received = self.folder("received")
        self.assert_exit(self.run_cli("combine", "-q", "-d", received,
                                      os.path.join(volumes, "photo.s1")), 3)
        first = read_bytes(os.path.join(volumes, "photo.s1"))
        program = PtyProgram(["recover", "-d", volumes, "--original", source,
                              os.path.join(received, "photo.qzr")], self.root, self.env)
        self.addCleanup(program.close)
        volume = os.path.join(volumes, "photo.s1")
        match = program.wait_for(re.escape(f"The file {volume} already exists. Replace it? "
                                           "[y/n/a] ").encode(), 0)
        self.assertIsNotNone(match, program.text())
        program.send("n\n")
        self.assertEqual(program.finish(), 1, program.text())
        self.assertIn("photo.s1 already exists and was not replaced", program.text())
        self.assertEqual(read_bytes(volume), first)


class QuietTest(KelvaCase):
    def test_quiet_still_reports_damage(self):
        source = self.source("data.bin", 150_000)
        out = self.folder("volumes")
        self.assert_exit(self.run_cli("split", "-q", "-s", "40000", "-d", out, source), 0)
        flip_data_byte(volumes_of(out, "data")[1], 10)
        rebuilt = self.folder("rebuilt")
        result = self.run_cli("combine", "-q", "-d", rebuilt, os.path.join(out, "data.s1"))
        self.assert_exit(result, 3)
        self.assertEqual(result.stdout, "")
        self.assertIn("File fails CRC check", result.stderr)
        self.assertIn("damaged data: recovery record " + os.path.join(rebuilt, "data.qzr"),
                      result.stderr)
        # A good combine says nothing at all.
        good = self.run_cli("combine", "-q", "--force", "-d", self.folder("again"),
                            os.path.join(out, "data.s1"))
        self.assertEqual(good.stderr.count("damaged data: recovery record"), 1)
        self.assertEqual(good.stderr.count(
            "damaged data: a piece of " + os.path.join(self.root, "again", "data.bin") + " in " +
            volumes_of(out, "data")[1] + " failed its CRC-32 check"), 1)


class OptionsTest(KelvaCase):
    def show(self):
        result = self.run_cli("options")
        self.assert_exit(result, 0)
        return {line.split()[0]: line for line in result.stdout.splitlines() if line.strip()}

    def test_set_show_reset_round_trip(self):
        self.assertIn("1.44 MB (1457664 bytes)", self.show()["size"])
        changes = [("size", "100000", "97.7 KB (100000 bytes)"),
                   ("block", "4K", "4 KB (4096 bytes)"),
                   ("split-dir", "stored-out", os.path.join(self.root, "stored-out") + "/"),
                   ("flush", "on", "on"),
                   ("speed", "time-critical", "Time Critical")]
        for name, value, shown in changes:
            with self.subTest(name):
                result = self.run_cli("options", "set", name, value)
                self.assert_exit(result, 0)
                self.assertIn(shown, result.stdout)
                self.assertIn(shown, self.show()[name])
        refused = [("size", "1k", "'1k' (read as 1 KB (1024 bytes)) from the value given is "
                                  "smaller than the block size"),
                   ("size", "abc", "is no size"),
                   ("flush", "maybe", "neither on nor off"),
                   ("sise", "1M", "did you mean 'size'?")]
        for name, value, text in refused:
            with self.subTest(refused=name + " " + value):
                result = self.run_cli("options", "set", name, value)
                self.assert_exit(result, 2)
                self.assertIn(text, result.stderr)
        self.assertIn("97.7 KB (100000 bytes)", self.show()["size"])

        # A run says which stored values it uses.
        source = self.source("f.bin", 250_000)
        result = self.run_cli("split", source)
        self.assert_exit(result, 0)
        self.assertIn("volume size 97.7 KB (100000 bytes), the stored size", result.stderr)
        self.assertIn("destination " + os.path.join(self.root, "stored-out") + "/, the stored "
                      "split folder", result.stderr)
        self.assertEqual(len(volumes_of(os.path.join(self.root, "stored-out"), "f")), 3)

        self.assert_exit(self.run_cli("options", "reset"), 0)
        shown = self.show()
        self.assertIn("1.44 MB (1457664 bytes)", shown["size"])
        self.assertIn("(none)", shown["split-dir"])
        self.assertIn("off", shown["flush"])


class CheckTest(KelvaCase):
    """`test` and `list --json` on a good, a damaged and an incomplete set."""

    def make_sets(self):
        source = self.source("data.bin", 150_000)
        sets = {}
        for kind in ("good", "damaged", "incomplete"):
            out = self.folder(kind)
            self.assert_exit(self.run_cli("split", "-q", "-s", "40000", "-d", out, source), 0)
            sets[kind] = volumes_of(out, "data")
        flip_data_byte(sets["damaged"][2], 0)
        os.remove(sets["incomplete"][1])
        return sets

    def test_test_and_list_json(self):
        sets = self.make_sets()
        expected = {"good": (0, "ok"), "damaged": (3, "damaged"), "incomplete": (3, "incomplete")}
        for kind, (status, state) in expected.items():
            with self.subTest(kind):
                first = sets[kind][0]
                text = self.run_cli("test", first)
                self.assert_exit(text, status)
                self.assertRegex(text.stdout, rf"^{state} +data\.bin  146 KB \(150000 bytes\)")

                tested = self.run_cli("test", "--json", first)
                self.assert_exit(tested, status)
                report = json.loads(tested.stdout)
                self.assertEqual(report["good"], status == 0)
                files = report["sets"][0]["files"]
                self.assertEqual([(f["file"], f["state"]) for f in files], [("data.bin", state)])

                listed = self.run_cli("list", "--json", first)
                self.assert_exit(listed, status)
                listing = json.loads(listed.stdout)["sets"][0]
                self.assertEqual(listing["good"], status == 0)
                checks = [piece["check"] for volume in listing["volumes"]
                          for piece in volume["pieces"]]
                self.assertEqual(checks.count("crc-failed"), 1 if kind == "damaged" else 0)
                self.assertEqual(listing["missing_volumes"],
                                 [{"first": 2, "last": 2}] if kind == "incomplete" else [])
        # A name that is no volume: exit 2, and still JSON on stdout, which names it.
        plain = self.source("plain.txt", 10)
        other = self.run_cli("test", "--json", plain)
        self.assert_exit(other, 2)
        self.assertFalse(json.loads(other.stdout)["good"])
        self.assertEqual(json.loads(other.stdout)["errors"],
                         [{"file": plain, "error": plain + " is no volume of a set"}])
        self.assertIn("is no volume of a set", other.stderr)

    def test_list_of_a_catalog_gives_the_numbers_restore_takes(self):
        names = [("one.bin", 90_000), ("two.txt", 1_000), ("three.dat", 45_000)]
        sources = {name: self.source(name, size) for name, size in names}
        out = self.folder("volumes")
        self.assert_exit(self.run_cli("split", "-q", "-t", "separate", "-s", "40000", "-n", "cat",
                                      "-d", out, *sources.values()), 0)
        catalog = os.path.join(out, "cat.qzc")
        listed = self.run_cli("list", catalog)
        self.assert_exit(listed, 0)
        self.assertIn(f"catalog {catalog}: set cat, 3 item(s)", listed.stdout)
        self.assertRegex(listed.stdout, r"\n +3 +three\.dat +43\.9 KB \(45000 bytes\) +2 ")
        items = json.loads(self.run_cli("list", "--json", catalog).stdout)["sets"][0]["items"]
        numbers = {item["file"]: item["item"] for item in items}
        self.assertEqual(numbers, {"one.bin": 1, "two.txt": 2, "three.dat": 3})
        picked = self.folder("picked")
        self.assert_exit(self.run_cli("restore", "-q", "-d", picked, "--item",
                                      str(numbers["two.txt"]), catalog), 0)
        self.assertEqual(os.listdir(picked), ["two.txt"])
        self.assertEqual(read_bytes(os.path.join(picked, "two.txt")),
                         read_bytes(sources["two.txt"]))


class ExitStatusTest(KelvaCase):
    """One exit-status table for every command: 0 done; 1 failed or cancelled by the user; 2 a
    command line that cannot be carried out; 3 data damaged or missing and not repaired; 128+n
    after signal n."""

    def prepared(self):
        source = self.source("data.bin", 150_000)
        other = self.source("other.bin", 5_000)
        sets = {}
        for kind in ("good", "damaged", "incomplete"):
            out = self.folder(kind)
            self.assert_exit(self.run_cli("split", "-q", "-s", "40000", "-d", out, source), 0)
            self.assert_exit(self.run_cli("split", "-q", "-s", "40000", "-d", out, other), 0)
            sets[kind] = out
        flip_data_byte(volumes_of(sets["damaged"], "data")[2], 0)
        os.remove(volumes_of(sets["incomplete"], "data")[1])
        kept = self.folder("kept")
        with open(os.path.join(kept, "data.bin"), "wb") as f:
            f.write(b"the user's own file")
        return source, sets, kept

    def test_every_command_follows_the_table(self):
        source, sets, kept = self.prepared()
        good = os.path.join(sets["good"], "data.s1")
        damaged = os.path.join(sets["damaged"], "data.s1")
        incomplete = os.path.join(sets["incomplete"], "data.s1")
        other = os.path.join(sets["incomplete"], "other.s1")
        plain = self.source("plain.txt", 10)
        missing = os.path.join(self.root, "nothere.s1")
        out = os.path.join(self.root, "out")
        rows = [
            (["split", "-s", "64K", "-d", out, source], 0, "volume(s) written"),
            (["combine", "-d", self.folder("r0"), good], 0, "1 file(s) rebuilt"),
            (["test", good], 0, "ok"),
            (["list", good], 0, "set "),
            (["options"], 0, "size"),
            # The user's own file kept; without a terminal "Continue ?" stops the run.
            (["combine", "-d", kept, good], 1, "kept as they were: " + kept),
            (["split", "-s", "1e6", "-d", out, source], 2, "is no size"),
            (["split", "-s", "1k", "-d", out, source], 2, "smaller than the block size"),
            (["split", "--bogus", source], 2, "--bogus"),
            (["split", "-d", out, missing], 2, missing + ": No such file or directory"),
            (["split", "-d", out, self.root], 2, "is a folder: make one file of it first"),
            (["combine", "-d", out, plain], 2, "not volumes of a set"),
            (["list", plain], 2, "is no volume of a set"),
            (["test", missing], 2, ": No such file or directory"),
            (["test", damaged], 3, "damaged"),
            (["list", incomplete], 3, "missing"),
            (["test", damaged, plain], 3, "is no volume of a set"),  # damage is never hidden
            # Nobody can supply volume 2: the complete file is published, the other is not.
            (["combine", "-d", self.folder("r3"), other, incomplete], 3,
             "combine stopped: volumes are missing"),
        ]
        for args, status, text in rows:
            with self.subTest(args=args):
                result = self.run_cli(*args)
                self.assert_exit(result, status)
                self.assertIn(text, result.stdout + result.stderr)
        self.assertEqual(read_bytes(os.path.join(kept, "data.bin")), b"the user's own file")
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "r3"))), ["other.bin"])

    def test_a_report_that_cannot_be_written_is_a_failure(self):
        _, sets, _ = self.prepared()
        with open("/dev/full", "w") as full:
            for command in (["test", "--json"], ["list"]):
                with self.subTest(command=command):
                    done = subprocess.run([kelva_e2e.KELVA, *command, os.path.join(sets["good"], "data.s1")],
                                          env=self.env, stdin=subprocess.DEVNULL, stdout=full,
                                          stderr=subprocess.PIPE, text=True, timeout=60)
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertIn("cannot write the output", done.stderr)

    def test_a_signal_ends_the_run_with_128_plus_its_number(self):
        _, sets, _ = self.prepared()
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number):
                program = PtyProgram(["combine", "-d", self.folder("r-sig"),
                                      os.path.join(sets["incomplete"], "data.s1")],
                                     self.root, self.env)
                program.wait_for(rb"Path of another volume", 0)
                program.process.send_signal(signal_number)
                self.assertEqual(program.finish(), 128 + signal_number, program.text())


class StreamTest(KelvaCase):
    """split - reads standard input; combine --stdout writes the one file of a set to a pipe."""

    def piped(self, args, data=b"", env=None):
        return subprocess.run([kelva_e2e.KELVA, *args], cwd=self.root, env=env or self.env,
                              input=data, capture_output=True, timeout=120)

    def test_a_pipe_in_and_a_pipe_out(self):
        data = self.rng.randbytes(3_000_000)
        out = os.path.join(self.root, "o")
        split = self.piped(["split", "-s", "1M", "--stdin-name", "x.bin", "-d", out, "-"], data)
        self.assertEqual(split.returncode, 0, split.stderr)
        self.assertEqual(sorted(os.listdir(out)), ["x.s1", "x.s2", "x.s3"])  # nothing else left
        combined = self.piped(["combine", "--stdout", os.path.join(out, "x.s2")])
        self.assertEqual(combined.returncode, 0, combined.stderr)
        self.assertEqual(combined.stdout, data)

        # Damage: every byte still comes out, the piece is named, and the status says so.
        flip_data_byte(os.path.join(out, "x.s2"), 10)
        damaged = self.piped(["combine", "--stdout", os.path.join(out, "x.s1")])
        self.assertEqual(damaged.returncode, 3)
        self.assertEqual(len(damaged.stdout), len(data))
        self.assertIn(b"in volume 2 fails its CRC-32 check", damaged.stderr)

        # A missing volume: nothing goes out, since a stream cannot be taken back.
        os.remove(os.path.join(out, "x.s3"))
        missing = self.piped(["combine", "--stdout", os.path.join(out, "x.s1")])
        self.assertEqual((missing.returncode, missing.stdout), (3, b""))
        self.assertIn(b"incomplete; nothing was written", missing.stderr)

    def test_what_a_pipe_cannot_do_is_refused(self):
        source = self.source("a.bin", 1000)
        removable = self.folder("stick")
        cases = [
            (["split", "-d", "o", "-"], {}, "give the file's name with --stdin-name NAME"),
            (["split", "--stdin-name", "x", "-d", "o", "-", source], {},
             "must be the only source"),
            (["split", "--stdin-name", "a/b", "-d", "o", "-"], {}, "without a folder"),
            (["split", "--stdin-name", "x", "-d", "o", source], {}, "there is no - among"),
            (["split", "--stdin-name", "x", "-d", removable, "-"],
             {"KELVA_REMOVABLE": removable}, "cannot be split onto removable disks"),
            (["combine", "--stdout", "-d", "o", source], {}, "leave out -d"),
            (["combine", "-d", "-", source], {}, "-d - is no folder"),
        ]
        for args, extra, text in cases:
            with self.subTest(args=args):
                done = self.piped(args, b"data", env=dict(self.env, **extra))
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(text.encode(), done.stderr)
        self.assertEqual(os.listdir(removable), [])

    def test_a_signal_while_reading_leaves_nothing(self):
        out = self.folder("o")
        program = subprocess.Popen([kelva_e2e.KELVA, "split", "--stdin-name", "x.bin", "-d", out,
                                    "-"], cwd=self.root, env=self.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        program.stdin.write(self.rng.randbytes(100_000))
        program.stdin.flush()
        kept = []
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not kept:
            kept = [name for name in os.listdir(out) if name.startswith(".kelva-stdin-")]
            time.sleep(0.02)
        self.assertTrue(kept)
        program.send_signal(signal.SIGTERM)
        _, errors = program.communicate(timeout=30)
        self.assertEqual(program.returncode, 128 + signal.SIGTERM, errors)
        self.assertIn(b"while reading standard input; nothing was written", errors)
        self.assertEqual(os.listdir(out), [])


class CompletionTest(KelvaCase):
    def bash_complete(self, *words):
        script = (f"source {BASH_COMPLETION}; source {COMPLETION}/kelva-cli.bash; "
                  'COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMP_LINE="$*"; '
                  "COMP_POINT=${#COMP_LINE}; _kelva_cli; printf '%s\\n' \"${COMPREPLY[@]}\"")
        done = subprocess.run(["bash", "-c", script, "bash", "kelva-cli", *words], cwd=self.root,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        return sorted(filter(None, done.stdout.splitlines()))

    def test_bash_completes_what_the_help_names(self):
        if not os.path.exists(BASH_COMPLETION) or not shutil.which("bash"):
            self.skipTest("bash-completion is not installed")
        self.assertEqual(self.bash_complete(""),
                         sorted(COMMANDS + ["-h", "--help", "--version"]))
        # Every long option of each command's help, and no other.
        for command in COMMANDS[:-1]:
            with self.subTest(command):
                help_text = self.run_cli(command, "--help").stdout
                expected = sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", help_text)))
                self.assertEqual(self.bash_complete(command, "--"), expected)
        self.assertEqual(self.bash_complete("split", "-t", ""), ["binary", "separate", "solid"])
        self.assertEqual(self.bash_complete("options", "set", "sp"), ["speed", "split-dir"])

    def test_zsh_completion_is_valid(self):
        if not shutil.which("zsh"):
            self.skipTest("zsh is not installed")
        done = subprocess.run(["zsh", "-n", os.path.join(COMPLETION, "_kelva-cli")],
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    main("cli_e2e.py PATH/TO/kelva-cli [unittest options]")
