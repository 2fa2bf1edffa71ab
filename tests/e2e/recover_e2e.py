"""The transfer-error recovery round trip through kelva-cli: a damaged combine leaves a record,
`recover` turns it into recovery volumes from the intact file, and combining those repairs the
damaged copy.

Usage: recover_e2e.py PATH/TO/kelva-cli [unittest arguments]
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelva_e2e  # noqa: E402
from kelva_e2e import KelvaCase, main  # noqa: E402


class RecoverTest(KelvaCase):
    prefix = "kelva-recover-"

    def kelva(self, *arguments):
        done = subprocess.run([kelva_e2e.KELVA, *arguments], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
        return done.returncode, done.stderr.decode(errors="replace")

    def test_damaged_copy_is_repaired_from_the_intact_file(self):
        original = os.urandom(300000)
        source = os.path.join(self.folder("intact"), "photo.raw")
        with open(source, "wb") as f:
            f.write(original)
        volumes = self.folder("volumes")
        code, err = self.kelva("split", "-q", "-s", "100000", "-d", volumes, source)
        self.assertEqual(code, 0, err)
        with open(os.path.join(volumes, "photo.s2"), "r+b") as f:
            f.seek(5000)
            byte = f.read(1)
            f.seek(5000)
            f.write(bytes([byte[0] ^ 0xFF]))

        received = self.folder("received")
        code, err = self.kelva("combine", "-q", "-y", "-d", received,
                               os.path.join(volumes, "photo.s1"))
        self.assertEqual(code, 3, err)
        record = os.path.join(received, "photo.qzr")
        with open(record, "rb") as f:
            self.assertTrue(f.read().startswith(b"[Kelvane Recovery]\r\n"))

        # --original names the intact file: a script needs no terminal and no --yes.
        recovery = self.folder("recovery")
        code, err = self.kelva("recover", "-q", "-d", recovery, "--original", source, record)
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "")
        self.assertEqual(sorted(os.listdir(recovery)), ["photo.s1"])

        # The damaged file lies outside the destination: --yes alone never lets it be patched.
        damaged = os.path.join(received, "photo.raw")
        with open(damaged, "rb") as f:
            before = f.read()
        code, err = self.kelva("combine", "-q", "-y", "-d", self.folder("unused"),
                               os.path.join(recovery, "photo.s1"))
        self.assertEqual(code, 1, err)
        self.assertIn("will patch the file " + damaged, err)
        self.assertIn("only the user can answer this", err)
        with open(damaged, "rb") as f:
            self.assertEqual(f.read(), before)

        # Naming another file grants nothing for this one.
        code, err = self.kelva("combine", "-q", "-y", "-d", self.folder("unused"), "--patch",
                               source, os.path.join(recovery, "photo.s1"))
        self.assertEqual(code, 1, err)

        # Naming the file is consent for it, by whatever path it is named.
        code, err = self.kelva("combine", "-q", "-y", "-d", self.folder("unused"), "--patch",
                               os.path.join(received, "..", "received", "photo.raw"),
                               os.path.join(recovery, "photo.s1"))
        self.assertEqual(code, 0, err)
        with open(damaged, "rb") as f:
            self.assertEqual(f.read(), original)

        # In the destination folder itself the usual Yes is enough; the run names the file it
        # patched.
        with open(damaged, "wb") as f:
            f.write(before)
        done = subprocess.run([kelva_e2e.KELVA, "combine", "-y", "-d", received,
                               os.path.join(recovery, "photo.s1")], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, f"patched {damaged}\n0 file(s) rebuilt, 1 patched in "
                                      f"{received}/\n")
        with open(damaged, "rb") as f:
            self.assertEqual(f.read(), original)

    def test_another_file_is_refused(self):
        received = self.folder("received")
        record = os.path.join(received, "photo.qzr")
        with open(record, "wb") as f:
            f.write(b"[Kelvane Recovery]\r\nOriginalFilename=photo.raw\r\nDestinationPath=" +
                    received.encode() + b"\r\n[Errors]\r\n1=0,10\r\n")
        other = os.path.join(self.folder("intact"), "other.raw")
        with open(other, "wb") as f:
            f.write(b"x" * 100)
        code, err = self.kelva("recover", "-y", "-d", self.folder("recovery"), "--original", other,
                               record)
        self.assertEqual(code, 1, err)
        self.assertIn("Recovery terminated: names doesn't match.", err)


if __name__ == "__main__":
    main("recover_e2e.py PATH/TO/kelva-cli [unittest options]")
