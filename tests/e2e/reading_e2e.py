"""What the programs read from outside bounds their work: no file in the way of the settings or
the desktop's type registration makes a command wait or fill the memory, and no block size or
volume number makes one take memory out of proportion. Usage: reading_e2e.py PATH/TO/kelva-cli
[unittest options]."""

import json
import os
import resource
import shutil
import subprocess

import kelva_e2e
from kelva_e2e import KelvaCase, main, volume_bytes

ADDRESS_LIMIT = 1 << 30


def sanitizer_build():
    ldd = shutil.which("ldd")
    libs = subprocess.run([ldd, kelva_e2e.KELVA], capture_output=True, text=True).stdout if ldd else ""
    return "libasan" in libs or "libtsan" in libs


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_LIMIT, ADDRESS_LIMIT))


class BoundedReadingTest(KelvaCase):
    """A FIFO, a zero device or a huge file where the settings or the MIME package are read: every
    command finishes, within 1 GiB of address space. (The desktop's associations file is read
    the same bounded way, by the window's desktop integration alone.)"""

    def setUp(self):
        super().setUp()
        if sanitizer_build():
            self.skipTest("a sanitizer reserves more address space than the limit")

    def run_limited(self, *args):
        return subprocess.run([kelva_e2e.KELVA, *args], cwd=self.root, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60, preexec_fn=limit_address_space)

    def plant(self, kind, path):
        """Puts `kind` at `path`, in place of what an earlier case put there."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.lexists(path):
            os.remove(path)
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "zero device":
            os.symlink("/dev/zero", path)
        else:  # 20 MB of two million keys
            with open(path, "w") as f:
                f.write("[General]\n")
                f.writelines(f"k{n}=v\n" for n in range(2_000_000))

    def commands(self):
        """Every command that reads the stored options, each with inputs that make it work: a
        separate split's volumes and catalog, made while nothing is in the way."""
        source = self.source("a.bin", 3000)
        volumes = self.folder("volumes")
        self.assert_exit(self.run_cli("split", "-q", "-t", "separate", "-s", "100000", "-n", "a",
                                      "-d", volumes, source), 0)
        return {
            "options": ["options"],
            "split": ["split", "-q", "-s", "1000", "--block", "512", "-d", self.folder("split"),
                      source],
            "combine": ["combine", "-q", "-d", self.folder("combined"),
                        os.path.join(volumes, "a.s1")],
            "restore": ["restore", "-q", "-d", self.folder("restored"),
                        os.path.join(volumes, "a.qzc")],
            "recover": ["recover", "-q", "--original", source, "-d", self.folder("recovered"),
                        os.path.join(volumes, "a.s1")],
        }

    def test_settings_file(self):
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Tavik Software", "Kelvane.conf")
        for kind in ("fifo", "zero device", "huge file"):
            if os.path.lexists(settings):
                os.remove(settings)
            for folder in ("src", "volumes", "split", "combined", "restored", "recovered"):
                shutil.rmtree(os.path.join(self.root, folder), ignore_errors=True)
            commands = self.commands()
            self.plant(kind, settings)
            for name, args in commands.items():
                with self.subTest(kind=kind, command=name):
                    result = self.run_limited(*args)
                    self.assertIn(result.returncode, (0, 1, 3), result.stderr)
                    self.assertIn("the stored options cannot be read", result.stderr)
                    self.assertIn("the defaults apply", result.stderr)

    def test_mime_package(self):
        """The package is the program's own: a link or a file in its place is replaced, and a
        FIFO is left with a notice; either way the split ends."""
        package = os.path.join(self.env["XDG_DATA_HOME"], "mime", "packages", "kelva.xml")
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Tavik Software", "Kelvane.conf")
        source = self.source("a.bin", 3000)
        for kind in ("fifo", "zero device", "huge file"):
            with self.subTest(kind=kind):
                if os.path.exists(settings):
                    os.remove(settings)  # else the type counts as registered
                self.answer_desktop_question()
                self.plant(kind, package)
                result = self.run_limited("split", "-q", "-s", "1000", "--block", "512", "-d",
                                          self.folder(kind), source)
                self.assertEqual(result.returncode, 0, result.stderr)
                if kind == "fifo":
                    self.assertIn("Unable to dynamically register shell extension.", result.stderr)
                    self.assertIn("kelva.xml", result.stderr)
                else:
                    self.assertTrue(os.path.isfile(package) and not os.path.islink(package))
                    self.assertLess(os.path.getsize(package), 1 << 20)


class MemoryInProportionTest(KelvaCase):
    def peak_resident_kib(self, *args):
        program = subprocess.Popen([kelva_e2e.KELVA, *args], cwd=self.root, env=self.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        _, status, usage = os.wait4(program.pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, program.stderr.read())
        program.returncode = 0
        program.stderr.close()
        return usage.ru_maxrss

    def test_the_largest_block_costs_a_small_split_no_more_memory(self):
        source = self.source("small.bin", 3000)
        default = self.peak_resident_kib("split", "-q", "-s", "4G", "-d", self.folder("a"),
                                         source)
        largest = self.peak_resident_kib("split", "-q", "-s", "4G", "--block", "2047M", "-d",
                                         self.folder("b"), source)
        self.assertLess(largest - default, 4096, f"{largest} KiB against {default} KiB")

    def test_a_volume_number_near_the_top_is_one_range_of_missing_volumes(self):
        volumes = self.folder("volumes")
        for number, last in ((1, False), (2147483647, True)):
            with open(os.path.join(volumes, f"set.s{number}"), "wb") as f:
                f.write(volume_bytes([(b"a.bin", 8, number // 2147483647 * 4, b"data")],
                                     number=number, last=last, set_size=8))
        result = self.run_cli("list", "--json", os.path.join(volumes, "set.s1"))
        self.assertLess(len(result.stdout), 4096)
        listing = json.loads(result.stdout)["sets"][0]
        self.assertEqual(listing["missing_volumes"], [{"first": 2, "last": 2147483646}])


if __name__ == "__main__":
    main("reading_e2e.py PATH/TO/kelva-cli [unittest options]")
