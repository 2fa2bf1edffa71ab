#!/usr/bin/env python3
"""End-to-end tests of the self-joining stub.

Usage: stub_e2e.py PATH/TO/kelva-cli PATH/TO/qzstub.bin [unittest args]

A self-joining set is made by `kelva-cli split --self-joining --stub STUB`: its first volume NAME.run
is the stub, the volume and a 4-byte little-endian trailer holding the stub's size. Running that
program must rebuild every file byte for byte. The Windows stub
(qzstub-win64.bin beside qzstub.bin, from scripts/build-windows-stubs.sh) is run under Wine; those
tests skip when it or Wine is missing.
"""

import os
import signal
import select
import shutil
import struct
import subprocess
import time
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelva_e2e  # noqa: E402
from kelva_e2e import (FILE_HEADER_FIXED, RECORDS_SIZE, SIGNATURE, WINE, KelvaCase,  # noqa: E402
                       main)

RUN_TIMEOUT = 60  # seconds for one stub run; a run waiting for input that never comes fails
STUB_LIMIT = 65536  # bytes: every build of the stub, so a 1.44 MB first volume loses little to it
VOLUME_SIZE = 40000
# The first volume of a self-joining set holds the stub too; with any stub within the limit this
# leaves it at least VOLUME_SIZE bytes of the set.
SELF_JOINING_VOLUME_SIZE = STUB_LIMIT + VOLUME_SIZE
WINDOWS_STUBS = ("qzstub-win64.bin", "qzstub-win32.bin")  # beside qzstub.bin when built


def check_self_joining(exe, stub):
    """The first volume the splitter made: the stub, then the records, then the stub's size."""
    with open(stub, "rb") as f:
        program = f.read()
    with open(exe, "rb") as f:
        volume = f.read()
    assert volume.startswith(program), exe
    assert volume[len(program):len(program) + 6] == b"QZPART", exe
    assert struct.unpack("<i", volume[-4:])[0] == len(program), exe
    assert os.access(exe, os.X_OK), exe
    assert not os.path.exists(exe[: exe.rindex(".")] + ".s1"), exe
    return exe


class StubCase(KelvaCase):
    prefix = "kelva-stub-e2e-"

    def setUp(self):
        super().setUp()
        self.env["TMPDIR"] = self.folder("tmp")

    def split(self, kind, sources, dest, name=None, stub=None):
        if stub and os.path.getsize(stub) > STUB_LIMIT:
            # A sanitizer build of the stub is far larger than a volume of these tests; its engine
            # runs under the sanitizers in the stub's unit tests.
            self.skipTest(f"{stub} is larger than {STUB_LIMIT} bytes (a sanitizer build)")
        size = SELF_JOINING_VOLUME_SIZE if stub else VOLUME_SIZE
        args = [kelva_e2e.KELVA, "split", "-y", "-q", "-t", kind, "-s", str(size), "-d", dest]
        if name:
            args += ["-n", name]
        if stub:
            args += ["--self-joining", "--stub", stub]
        done = subprocess.run(args + sources, env=self.env, capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)

    def run_stub(self, command, answers="", cwd=None, env=None):
        """Runs the stub without a terminal; returns its status and what it wrote, standard output
        first, then standard error (its questions and errors)."""
        code, out, errors = self.run_stub_streams(command, answers, cwd, env)
        return code, out + errors

    def run_stub_streams(self, command, answers="", cwd=None, env=None):
        done = subprocess.run(command, input=answers.encode(), cwd=cwd or self.root,
                              env=env or self.env, capture_output=True, timeout=RUN_TIMEOUT)
        return (done.returncode, done.stdout.decode("utf-8", "replace"),
                done.stderr.decode("utf-8", "replace"))

    def run_stub_at_a_terminal(self, command, answers):
        """Runs the stub on a pseudo-terminal, typing `answers`; returns its status and output."""
        master, slave = os.openpty()
        program = subprocess.Popen(command, cwd=self.root, env=self.env, stdin=slave,
                                   stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        os.write(master, answers.encode())
        output = b""
        while True:
            ready, _, _ = select.select([master], [], [], RUN_TIMEOUT)
            if not ready:
                program.kill()
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:  # every slave descriptor is closed
                chunk = b""
            if not chunk:
                break
            output += chunk
        os.close(master)
        return program.wait(timeout=RUN_TIMEOUT), output.decode("utf-8", "replace")

    def assertSameFile(self, original, rebuilt):
        with open(original, "rb") as a, open(rebuilt, "rb") as b:
            self.assertTrue(a.read() == b.read(), f"{rebuilt} differs from {original}")


class LinuxStubTest(StubCase):
    def solid_set(self, sizes=(300000, 37000), name="data"):
        sources = [self.source(f"file{i}.bin", size) for i, size in enumerate(sizes)]
        made = self.folder("made")
        self.split("solid", sources, made, name=name, stub=kelva_e2e.STUB)
        exe = check_self_joining(os.path.join(made, name + ".run"), kelva_e2e.STUB)
        return sources, made, exe

    def test_solid_set_rebuilds_from_volumes_in_any_order_past_a_foreign_volume(self):
        sources, made, exe = self.solid_set()
        # A set of the same name made earlier: its volume must be passed over.
        other = self.folder("other")
        self.split("solid", [self.source("foreign.bin", 90000)], other, name="data")
        volumes = sorted(os.listdir(made))
        self.assertGreater(len(volumes), 3)
        for order in ("forward", "shuffled"):
            with self.subTest(order=order):
                listing = list(volumes)
                if order == "shuffled":
                    self.rng.shuffle(listing)
                here = self.folder("set-" + order)
                for name in listing:  # creation order decides the listing order of many folders
                    shutil.copy(os.path.join(made, name), here)
                shutil.copy(os.path.join(other, "data.s2"), os.path.join(here, "data.s99"))
                dest = os.path.join(self.root, "out-" + order)
                code, out = self.run_stub([os.path.join(here, "data.run"), dest], "n\n")
                self.assertEqual(code, 0, out)
                for src in sources:
                    self.assertSameFile(src, os.path.join(dest, os.path.basename(src)))
                self.assertFalse(os.path.exists(os.path.join(dest, "foreign.bin")))
                # A script is asked nothing it did not ask for, and sees no advert.
                self.assertNotIn("Launch combined file(s)?", out)
                self.assertNotIn("splitter application", out)
                self.assertIn("Done", out)
                # kelva-cli takes the set from its first volume NAME.run as from any other.
                rebuilt = os.path.join(self.root, "cli-" + order)
                combined = self.run_cli("combine", "-q", "-d", rebuilt,
                                        os.path.join(here, "data.run"))
                self.assert_exit(combined, 0)
                for src in sources:
                    self.assertSameFile(src, os.path.join(rebuilt, os.path.basename(src)))

    def test_separate_sets_each_rebuild_their_own_file(self):
        sources = [self.source("alpha.dat", 200000), self.source("beta.dat", 120000)]
        made = self.folder("made")
        self.split("separate", sources, made, stub=kelva_e2e.STUB)
        dest = os.path.join(self.root, "out")
        for src in sources:
            base = os.path.splitext(os.path.basename(src))[0]
            exe = check_self_joining(os.path.join(made, base + ".run"), kelva_e2e.STUB)
            code, out = self.run_stub([exe, dest], "n\n")
            self.assertEqual(code, 0, out)
            self.assertSameFile(src, os.path.join(dest, os.path.basename(src)))
        self.assertEqual(sorted(os.listdir(dest)), ["alpha.dat", "beta.dat"])

    def test_without_argument_an_empty_answer_uses_the_temporary_folder(self):
        sources, _, exe = self.solid_set(sizes=(150000,))
        tmp = self.env["TMPDIR"]
        # A script names its folder: without one and without a terminal nothing is rebuilt.
        code, out, errors = self.run_stub_streams([exe], "\nn\n")
        self.assertEqual(code, 2, out + errors)
        self.assertIn("Destination directory is not specified: give it as the first argument.",
                      errors)
        self.assertFalse(os.path.exists(os.path.join(tmp, "file0.bin")))

        # At a terminal the user is asked; an empty answer takes the temporary folder, and the
        # launch question and the closing lines are for that user.
        code, out = self.run_stub_at_a_terminal([exe], "\nn\nn\n")
        self.assertEqual(code, 0, out)
        self.assertIn(f'(no input - use default: "{tmp}").', out)
        self.assertIn(f"Destination directory: {tmp}\r\n", out)
        self.assertIn("Launch combined file(s)?", out)
        self.assertIn("Try \"Tavik Kelvane 2.03\" splitter application.", out)
        self.assertSameFile(sources[0], os.path.join(tmp, "file0.bin"))

    def test_a_volume_in_another_folder_is_found_through_the_path_prompt(self):
        sources, made, exe = self.solid_set()
        elsewhere = self.folder("elsewhere")
        for name in os.listdir(made):
            if not name.endswith(".run"):
                shutil.move(os.path.join(made, name), elsewhere)
        dest = os.path.join(self.root, "out")
        # The path is typed relative to the folder the stub was started from.
        code, out = self.run_stub([exe, dest], "elsewhere/data.s2\nn\n", cwd=self.root)
        self.assertEqual(code, 0, out)
        self.assertIn("Path of a volume of the set", out)
        self.assertIn(f"Source directory: {elsewhere}\n", out)
        for src in sources:
            self.assertSameFile(src, os.path.join(dest, os.path.basename(src)))

    def test_damage_and_missing_volumes_never_end_as_success(self):
        sources, made, exe = self.solid_set()
        dest = os.path.join(self.root, "out")
        with open(os.path.join(made, "data.s2"), "r+b") as f:
            f.seek(20000)
            byte = f.read(1)
            f.seek(20000)
            f.write(bytes([byte[0] ^ 0xFF]))
        code, out = self.run_stub([exe, dest], "")
        self.assertEqual(code, 3, out)
        self.assertIn("Error: File fails CRC check.", out)
        self.assertNotIn("Launch combined file(s)?", out)

        # A missing volume: the prompt meets the end of input and the run is cancelled.
        os.remove(os.path.join(made, "data.s3"))
        code, out, errors = self.run_stub_streams([exe, os.path.join(self.root, "out2")], "")
        self.assertEqual(code, 1, out)
        self.assertIn("Do you want to cancel the current operation?", errors)
        self.assertTrue(out.rstrip().endswith("Done"), out)
        self.assertNotIn("Parity files", out)

        # With parity files beside the set the stub names the command that rebuilds the volume.
        with open(os.path.join(made, "data.kvpar1"), "wb") as f:
            f.write(b"KVPARITY")
        code, out, errors = self.run_stub_streams([exe, os.path.join(self.root, "out3")], "")
        self.assertEqual(code, 1, out)
        self.assertEqual(out.count("'kelva-cli repair VOLUME' rebuilds what is missing"), 1, out)

    def test_header_damage_is_success_for_none_of_combine_list_and_stub(self):
        """The three readers judge a set alike: header damage that loses data is never success."""
        sizes = (300000, 2000, 1000)  # the last volume ends one file and holds two whole ones
        sources, made, exe = self.solid_set(sizes=sizes)
        with open(exe, "rb") as f:
            stub_size = struct.unpack("<i", f.read()[-4:])[0]
        names = sorted(os.listdir(made), key=lambda n: (not n.endswith(".run"), len(n), n))

        def records(name):
            return stub_size if name.endswith(".run") else 0

        def poke(folder, name, at, fmt, value):
            with open(os.path.join(folder, name), "r+b") as f:
                f.seek(records(name) + at)
                f.write(struct.pack(fmt, value))

        def cut_after_first_piece(folder, name):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                data = f.read()
            header = records(name) + RECORDS_SIZE
            name_length = struct.unpack_from("<H", data, header + 32)[0]
            piece_size = struct.unpack_from("<q", data, header + 20)[0]
            with open(path, "wb") as f:
                f.write(data[:header + FILE_HEADER_FIXED + name_length + 2 + piece_size])

        damages = {
            "LastVolume on a middle volume": lambda d: poke(d, names[1], len(SIGNATURE) + 13, "<B", 1),
            "one FileSize changed": lambda d: poke(d, names[1], RECORDS_SIZE + 4, "<q", sizes[0] - 32768),
            "the last volume cut at a piece boundary": lambda d: cut_after_first_piece(d, names[-1]),
            "a FileSize of 2^63-1": lambda d: poke(d, names[0], RECORDS_SIZE + 4, "<q", 2**63 - 1),
        }
        for damage, apply in damages.items():
            with self.subTest(damage=damage):
                here = os.path.join(self.root, "damaged-" + damage.replace(" ", "-"))
                shutil.copytree(made, here)
                apply(here)
                first = os.path.join(here, names[0])
                listed = subprocess.run([kelva_e2e.KELVA, "list", first], env=self.env, capture_output=True,
                                        text=True, timeout=120)
                self.assertEqual(listed.returncode, 3, listed.stdout)
                self.assertNotIn("all pieces check", listed.stdout)
                combined = subprocess.run(
                    [kelva_e2e.KELVA, "combine", "-q", "-y", "-d", os.path.join(here, "combined"), first],
                    env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                    timeout=120)
                self.assertIn(combined.returncode, (1, 3), combined.stderr)
                code, out = self.run_stub([first, os.path.join(here, "stub-out")], "n\n")
                self.assertIn(code, (1, 3), out)
                self.assertNotIn("Launch combined file(s)?", out)
                for folder in ("combined", "stub-out"):
                    for name in os.listdir(os.path.join(here, folder)):
                        self.assertLessEqual(os.path.getsize(os.path.join(here, folder, name)),
                                             sum(sizes), name)

    def test_a_signal_removes_what_is_unfinished(self):
        # The stub waits at the prompt for the missing last volume: SIGTERM ends it like a cancel,
        # with the complete file in place and nothing of the unfinished one.
        sources, made, exe = self.solid_set(sizes=(20000, 300000))
        os.remove(os.path.join(made, "data.s3"))
        dest = os.path.join(self.root, "out")
        program = subprocess.Popen([exe, dest], cwd=self.root, env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        deadline = time.monotonic() + RUN_TIMEOUT
        while not os.path.exists(os.path.join(dest, "file0.bin")) and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(0.2)
        program.send_signal(signal.SIGTERM)
        out, errors = program.communicate(timeout=RUN_TIMEOUT)
        self.assertEqual(program.returncode, 128 + signal.SIGTERM, out)
        self.assertTrue(errors.decode().endswith(
            "Stopped: files not rebuilt completely were removed.\n"), errors)
        self.assertSameFile(sources[0], os.path.join(dest, "file0.bin"))
        self.assertEqual(os.listdir(dest), ["file0.bin"])

    def test_usage_switches(self):
        for switch in ("-h", "/?", "-?", "-H", "--help", "--version"):
            with self.subTest(switch=switch):
                code, out = self.run_stub([kelva_e2e.STUB, switch])
                self.assertEqual(code, 0)
                # The usage line names the program as it is called.
                self.assertTrue(out.endswith(
                    "Usage: " + os.path.basename(kelva_e2e.STUB) +
                    " [optional path to place original files]\n"), out)
                # Taken for a folder, it became one, and a set was unpacked into it.
                self.assertFalse(os.path.exists(os.path.join(self.root, switch)))

    def linked_libraries(self):
        ldd = shutil.which("ldd")
        if not ldd:
            self.skipTest("ldd is missing")
        libs = subprocess.run([ldd, kelva_e2e.STUB], capture_output=True, text=True).stdout
        if "libasan" in libs:
            self.skipTest("a sanitizer build links the shared C++ library and is not built small")
        return libs

    def test_stub_needs_nothing_but_the_c_library(self):
        libs = self.linked_libraries()
        self.assertNotIn("libstdc++", libs)
        self.assertNotIn("libQt", libs)

    def test_every_built_stub_fits_in_64_kib(self):
        self.linked_libraries()
        folder = os.path.dirname(kelva_e2e.STUB)
        for name in (os.path.basename(kelva_e2e.STUB),) + WINDOWS_STUBS:
            path = os.path.join(folder, name)
            with self.subTest(stub=name):
                if not os.path.exists(path):
                    self.skipTest(f"{path} missing; run scripts/build-windows-stubs.sh")
                size = os.path.getsize(path)
                print(f"\nstub size: {name} {size} bytes", file=sys.stderr)
                self.assertLessEqual(size, STUB_LIMIT, name)


class WineStubTest(StubCase):
    def setUp(self):
        super().setUp()
        self.windows_stub = os.path.join(os.path.dirname(kelva_e2e.STUB), "qzstub-win64.bin")
        if not os.path.exists(WINE):
            self.skipTest(f"Wine is not installed ({WINE} missing); scripts/setup.sh installs it")
        if not os.path.exists(self.windows_stub):
            self.skipTest(f"{self.windows_stub} missing; run scripts/build-windows-stubs.sh")
        self.env["WINEDEBUG"] = "-all"
        self.env["WINEPREFIX"] = self.folder("wineprefix")
        self.env.pop("DISPLAY", None)

    def windows_path(self, path):
        return "Z:" + path.replace("/", "\\")

    def run_batch(self, line, answers, cwd):
        """Runs one command line through cmd, so that the stub gets it exactly as typed."""
        batch = os.path.join(self.root, "run.bat")
        with open(batch, "w", newline="\r\n") as f:
            f.write("@" + line + "\n")
        done = subprocess.run([WINE, "cmd", "/c", self.windows_path(batch)], input=answers.encode(),
                              cwd=cwd, env=self.env, capture_output=True, timeout=240)
        return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")

    def test_destination_is_taken_from_the_raw_command_line(self):
        sources = [self.source("report.doc", 120000)]
        made = self.folder("made")
        self.split("solid", sources, made, name="backup", stub=self.windows_stub)
        exe = self.windows_path(check_self_joining(os.path.join(made, "backup.exe"),
                                                   self.windows_stub))
        # A quoted folder with a trailing backslash: the C runtime's rules read C:\My Files" and
        # the files went to the start folder.
        dest = os.path.join(self.root, "My Files")
        code, out = self.run_batch(f'"{exe}" "{self.windows_path(dest)}\\"', "n\n", made)
        self.assertEqual(code, 0, out)
        self.assertIn(f"Destination directory: {self.windows_path(dest)}\n", out)
        self.assertSameFile(sources[0], os.path.join(dest, "report.doc"))
        self.assertFalse(os.path.exists(os.path.join(made, "report.doc")))

        # A folder that cannot be made is said so and asked for again.
        unreachable = self.windows_path(os.path.join(self.root, "no", "such", "folder"))
        other = os.path.join(self.root, "other")
        code, out = self.run_batch(f'"{exe}" "{unreachable}"',
                                   self.windows_path(other) + "\r\nn\n", made)
        self.assertEqual(code, 0, out)
        self.assertIn(f"Unable to create the destination directory {unreachable}.", out)
        self.assertSameFile(sources[0], os.path.join(other, "report.doc"))
        self.assertFalse(os.path.exists(os.path.join(made, "report.doc")))

        # The long usage switches are no folder either.
        code, out = self.run_batch(f'"{exe}" --help', "", made)
        self.assertEqual(code, 0, out)
        self.assertTrue(out.endswith(
            "Usage: backup.exe [optional path to place original files]\n"), out)
        self.assertFalse(os.path.exists(os.path.join(made, "--help")))
        subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"], env=self.env,
                       capture_output=True, timeout=60)

    def test_windows_stub_rebuilds_a_set(self):
        sources = [self.source("report.doc", 200000), self.source("notes.txt", 33333)]
        made = self.folder("made")
        self.split("solid", sources, made, name="backup", stub=self.windows_stub)
        exe = check_self_joining(os.path.join(made, "backup.exe"), self.windows_stub)
        dest = os.path.join(self.root, "out")
        windows_dest = "Z:" + dest.replace("/", "\\")
        # The first start of a Wine prefix takes long; the run itself is short.
        done = subprocess.run([WINE, exe, windows_dest], input=b"n\n", cwd=made, env=self.env,
                              capture_output=True, timeout=240)
        out = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, out + done.stderr.decode("utf-8", "replace"))
        self.assertIn("SFX Module 1.01 (Win32 Console).", out)
        self.assertIn(f"Destination directory: {windows_dest}\r\n", out)
        for src in sources:
            self.assertSameFile(src, os.path.join(dest, os.path.basename(src)))
        self.assertEqual(sorted(os.listdir(dest)), ["notes.txt", "report.doc"])  # no temporary

        # A file of the user's where a rebuilt file goes: without a console to answer, it is
        # kept byte for byte, the run fails naming it, and nothing else is left.
        again = os.path.join(self.root, "again")
        os.makedirs(again)
        with open(os.path.join(again, "notes.txt"), "wb") as f:
            f.write(b"mine")
        done = subprocess.run([WINE, exe, "Z:" + again.replace("/", "\\")], input=b"n\n",
                              cwd=made, env=self.env, capture_output=True, timeout=240)
        out = done.stdout.decode("utf-8", "replace")
        self.assertNotEqual(done.returncode, 0, out)
        self.assertIn("notes.txt already exists and was not replaced.", out)
        with open(os.path.join(again, "notes.txt"), "rb") as f:
            self.assertEqual(f.read(), b"mine")
        self.assertEqual([n for n in os.listdir(again) if n.startswith(".kelva-")], [])
        subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"], env=self.env,
                       capture_output=True, timeout=60)


if __name__ == "__main__":
    main("stub_e2e.py PATH/TO/kelva-cli PATH/TO/qzstub.bin [unittest options]",
         ("KELVA", "STUB"))
