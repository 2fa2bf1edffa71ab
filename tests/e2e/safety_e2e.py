"""How results reach the disk: whole or not at all, never through a link, never over a file
without consent, never mixed by two runs at once. Usage: safety_e2e.py PATH/TO/kelva-cli
PATH/TO/qzstub.bin [unittest options]."""

import filecmp
import os
import random
import signal
import stat
import subprocess
import time

import kelva_e2e
from kelva_e2e import KelvaCase, main, read_bytes, read_volume, volumes_of


def temporaries(folder):
    return [name for name in os.listdir(folder) if name.startswith(".kelva-")]


class LinksTest(KelvaCase):
    """A hard link, a symbolic link, a FIFO or a device at an output's name, for every writer of
    a destination folder: the file behind a link keeps its bytes, and a FIFO or a device is never
    replaced."""

    OLD = b"the file behind the link"

    def plant(self, kind, path):
        """Puts `kind` at `path`; returns what must stay as it was."""
        if kind in ("hard link", "symlink"):
            behind = os.path.join(self.folder("elsewhere"), "precious-" + os.path.basename(path))
            with open(behind, "wb") as f:
                f.write(self.OLD)
            (os.link if kind == "hard link" else os.symlink)(behind, path)
            return behind
        if kind == "fifo":
            os.mkfifo(path)
        else:
            os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))  # like /dev/null
        return None

    def check(self, kind, path, behind, result, writer):
        with self.subTest(writer=writer, kind=kind):
            if behind is not None:
                self.assertEqual(read_bytes(behind), self.OLD, result.stderr)
                self.assertFalse(os.path.islink(path))
                self.assertNotEqual(read_bytes(path), self.OLD)
            else:
                self.assertNotEqual(result.returncode, 0, result.stderr)
                mode = os.lstat(path).st_mode
                self.assertTrue(stat.S_ISFIFO(mode) or stat.S_ISCHR(mode))
                self.assertIn("is not a regular file", result.stderr)
            self.assertEqual(temporaries(os.path.dirname(path)), [])

    def kinds(self):
        return ["hard link", "symlink", "fifo"] + (["device"] if os.geteuid() == 0 else [])

    def test_split_combine_restore_recover_and_stub(self):
        source = self.source("report.pdf", 250_000)
        for kind in self.kinds():
            out = self.folder(kind, "out")
            volume = os.path.join(out, "report.s2")
            behind = self.plant(kind, volume)
            result = self.run_cli("split", "--force", "-s", "100000", "-d", out, source)
            self.check(kind, volume, behind, result, "split")

            made = self.folder(kind, "made")
            self.assert_exit(self.run_cli("split", "-q", "-s", "100000", "-d", made, source), 0)
            rebuilt = self.folder(kind, "rebuilt")
            target = os.path.join(rebuilt, "report.pdf")
            behind = self.plant(kind, target)
            result = self.run_cli("combine", "--force", "-d", rebuilt,
                                  os.path.join(made, "report.s1"))
            self.check(kind, target, behind, result, "combine")

            separate = self.folder(kind, "separate")
            self.assert_exit(self.run_cli("split", "-q", "-t", "separate", "-s", "100000",
                                          "-n", "cat", "-d", separate, source), 0)
            restored = self.folder(kind, "restored")
            target = os.path.join(restored, "report.pdf")
            behind = self.plant(kind, target)
            result = self.run_cli("restore", "--force", "-d", restored,
                                  os.path.join(separate, "cat.qzc"))
            self.check(kind, target, behind, result, "restore")

            exe = os.path.join(self.folder(kind, "joining"), "report.run")
            # Room for the stub whatever its build (a sanitizer's is over a megabyte).
            first_volume = str(os.path.getsize(kelva_e2e.STUB) + 100_000)
            self.assert_exit(self.run_cli("split", "-q", "--self-joining", "--stub",
                                          kelva_e2e.STUB, "-s", first_volume, "-d",
                                          os.path.dirname(exe), source), 0)
            joined = self.folder(kind, "joined")
            target = os.path.join(joined, "report.pdf")
            behind = self.plant(kind, target)
            # Without a terminal the stub never replaces what is there: it keeps it and fails.
            done = subprocess.run([exe, joined], input=b"", capture_output=True, env=self.env,
                                  timeout=60)
            stub_result = subprocess.CompletedProcess(done.args, done.returncode,
                                                      done.stdout.decode(errors="replace"),
                                                      done.stdout.decode(errors="replace"))
            with self.subTest(writer="stub", kind=kind):
                self.assertNotEqual(done.returncode, 0, stub_result.stdout)
                if behind is not None:
                    self.assertEqual(read_bytes(behind), self.OLD)
                self.assertEqual(temporaries(joined), [])

    def test_recovery_volumes(self):
        source = self.source("photo.raw", 300_000)
        volumes = self.folder("volumes")
        self.assert_exit(self.run_cli("split", "-q", "-s", "100000", "-d", volumes, source), 0)
        kelva_e2e.flip_data_byte(os.path.join(volumes, "photo.s2"), 100)
        received = self.folder("received")
        self.assert_exit(self.run_cli("combine", "-q", "-d", received,
                                      os.path.join(volumes, "photo.s1")), 3)
        for kind in self.kinds():
            recovery = self.folder(kind, "recovery")
            volume = os.path.join(recovery, "photo.s1")
            behind = self.plant(kind, volume)
            result = self.run_cli("recover", "--yes", "--force", "-d", recovery, "--original", source,
                                  os.path.join(received, "photo.qzr"))
            self.check(kind, volume, behind, result, "recover")

    def test_settings_and_mime_package(self):
        config = os.path.join(self.env["XDG_CONFIG_HOME"], "Tavik Software")
        os.makedirs(config)
        settings = os.path.join(config, "Kelvane.conf")
        # A link to the user's own regular file is followed: dotfile managers keep such links.
        kept = os.path.join(self.folder("dotfiles"), "Kelvane.conf")
        with open(kept, "w") as f:
            f.write("[General]\nGapSize=4096\n")
        os.symlink(kept, settings)
        self.assert_exit(self.run_cli("options", "set", "size", "100000"), 0)
        self.assertTrue(os.path.islink(settings))
        with open(kept) as f:
            self.assertIn("CustomMaxVolume=100000", f.read())
        # A hard link is replaced as a name.
        os.remove(settings)
        other = os.path.join(self.folder("dotfiles"), "hard.conf")
        with open(other, "w") as f:
            f.write("[General]\n")
        os.link(other, settings)
        self.assert_exit(self.run_cli("options", "set", "size", "200000"), 0)
        with open(other) as f:
            self.assertEqual(f.read(), "[General]\n")
        # A FIFO: every command finishes, with a notice and the defaults.
        os.remove(settings)
        os.mkfifo(settings)
        result = self.run_cli("options")
        self.assert_exit(result, 0)
        self.assertIn("cannot be read", result.stderr)
        self.assertIn("it is not a regular file", result.stderr)
        self.assertTrue(stat.S_ISFIFO(os.lstat(settings).st_mode))
        os.remove(settings)

        # The MIME package a split registers: a link at its name is replaced as a name.
        packages = os.path.join(self.env["XDG_DATA_HOME"], "mime", "packages")
        os.makedirs(packages)
        document = os.path.join(self.folder("documents"), "letter.txt")
        with open(document, "wb") as f:
            f.write(self.OLD)
        os.symlink(document, os.path.join(packages, "kelva.xml"))
        self.answer_desktop_question()
        source = self.source("a.bin", 300_000)
        self.assert_exit(self.run_cli("split", "-q", "-s", "100000", "-d", self.folder("o"),
                                      source), 0)
        self.assertEqual(read_bytes(document), self.OLD)
        self.assertFalse(os.path.islink(os.path.join(packages, "kelva.xml")))


class InterruptionTest(KelvaCase):
    """A combine ended from outside leaves the complete file or nothing under its final name."""

    def make_set(self, size, volume_size):
        self.original = os.path.join(self.folder("src"), "data.bin")
        with open(self.original, "wb") as f:
            for _ in range(size >> 20):
                f.write(self.rng.randbytes(1 << 20))
        self.volumes = self.folder("volumes")
        self.assert_exit(self.run_cli("split", "-q", "-s", str(volume_size), "-d", self.volumes,
                                      self.original), 0)

    def combine(self, rebuilt, *extra):
        return subprocess.Popen([kelva_e2e.KELVA, "combine", "-q", *extra, "-d", rebuilt,
                                 os.path.join(self.volumes, "data.s1")], cwd=self.root,
                                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def test_sigkill_at_fifty_points_leaves_the_whole_file_or_none(self):
        self.make_set(48 << 20, 8 << 20)
        started = time.monotonic()
        probe = self.combine(self.folder("probe"), "--flush")
        probe.communicate(timeout=120)
        duration = time.monotonic() - started
        rng = random.Random(20261215)
        # Half of the points in the last sixth of the run, where the file is flushed and renamed.
        points = [rng.uniform(0, duration) for _ in range(25)]
        points += [rng.uniform(duration * 5 / 6, duration * 1.1) for _ in range(25)]
        whole = 0
        for number, point in enumerate(points):
            rebuilt = self.folder("killed", str(number))
            program = self.combine(rebuilt, "--flush")
            time.sleep(point)
            program.kill()
            program.communicate()
            target = os.path.join(rebuilt, "data.bin")
            if os.path.exists(target):
                whole += 1
                self.assertEqual(os.path.getsize(target), 48 << 20, f"killed at {point:.3f} s")
                self.assertTrue(filecmp.cmp(target, self.original, shallow=False))
        # Some runs got as far as the rename, others did not.
        print(f"\n{whole} of 50 killed combines had put the file in place "
              f"(a combine takes {duration:.2f} s)")

    def test_sigterm_removes_what_is_unfinished_and_says_so(self):
        self.make_set(300 << 20, 50 << 20)
        rebuilt = self.folder("rebuilt")
        program = self.combine(rebuilt)
        # Once the run has begun to write: its temporary file is there.
        deadline = time.monotonic() + 60
        while not temporaries(rebuilt) and time.monotonic() < deadline:
            time.sleep(0.01)
        program.send_signal(signal.SIGTERM)
        _, errors = program.communicate(timeout=60)
        self.assertEqual(program.returncode, 128 + signal.SIGTERM, errors)
        self.assertEqual(os.listdir(rebuilt), [])
        lines = errors.decode().splitlines()
        self.assertEqual(len(lines), 1, errors)
        self.assertIn("stopped by SIGTERM; not rebuilt, nothing of it kept:", lines[0])


class ConcurrencyTest(KelvaCase):
    """Two runs at once into one folder: never a file mixed of both, never two successes for a
    name that was free."""

    def test_two_combines_of_different_sets_into_one_folder(self):
        sets = []
        for label in ("monday", "tuesday"):
            original = os.path.join(self.folder("src", label), "data.bin")
            with open(original, "wb") as f:
                f.write(self.rng.randbytes(400_000))
            volumes = self.folder(label)
            self.assert_exit(self.run_cli("split", "-q", "-s", "100000", "-d", volumes, original),
                             0)
            sets.append((read_bytes(original), os.path.join(volumes, "data.s1")))
        contents = {data for data, _ in sets}
        for round_number in range(200):
            force = round_number % 2 == 1
            rebuilt = self.folder("rounds", str(round_number))
            programs = [subprocess.Popen([kelva_e2e.KELVA, "combine", "-q",
                                          *(["--force"] if force else []), "-d", rebuilt, volume],
                                         cwd=self.root, env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                        for _, volume in sets]
            codes = [program.wait(timeout=60) for program in programs]
            for program in programs:
                program.stderr.close()
            target = os.path.join(rebuilt, "data.bin")
            self.assertIn(read_bytes(target), contents, f"round {round_number}")
            self.assertIn(0, codes)
            if not force:
                # The name was free when both began, or taken by the first when the second
                # began: either way only one of them put its file there.
                self.assertEqual(codes.count(0), 1, f"round {round_number}: {codes}")
            self.assertEqual(temporaries(rebuilt), [])

    def test_two_splits_started_together_get_different_stamps(self):
        source = self.source("a.bin", 50_000)
        for round_number in range(20):
            outs = [self.folder("round", str(round_number), side) for side in ("a", "b")]
            programs = [subprocess.Popen([kelva_e2e.KELVA, "split", "-q", "-d", out, source],
                                         cwd=self.root, env=self.env, stdin=subprocess.DEVNULL)
                        for out in outs]
            self.assertEqual([program.wait(timeout=60) for program in programs], [0, 0])
            stamps = {read_volume(volumes_of(out, "a")[0])[0]["stamp"] for out in outs}
            self.assertEqual(len(stamps), 2, f"round {round_number}")


if __name__ == "__main__":
    main("safety_e2e.py PATH/TO/kelva-cli PATH/TO/qzstub.bin [unittest options]",
         ("KELVA", "STUB"))
