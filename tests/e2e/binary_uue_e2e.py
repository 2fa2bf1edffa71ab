"""kelva-cli binary splits and uuencoded volumes, checked by independent tools: the batch file
runs under Wine's command interpreter, the encoded parts are decoded with binascii.a2b_uu.

Usage: binary_uue_e2e.py PATH/TO/kelva-cli [unittest arguments]
"""

import binascii
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelva_e2e  # noqa: E402
from kelva_e2e import WINE, KelvaCase, main, parse_volume  # noqa: E402


class KelvaTest(KelvaCase):
    def setUp(self):
        super().setUp()
        self.src = self.folder("src")
        self.out = self.folder("out")

    def source(self, name, size):
        data = os.urandom(size)
        path = os.path.join(self.src, name)
        with open(path, "wb") as f:
            f.write(data)
        return path, data

    def split(self, *arguments):
        result = subprocess.run([kelva_e2e.KELVA, "split", "-q", "--block", "512", "-d", self.out,
                                 *arguments],
                                env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))

    def outputs(self, suffix):
        return sorted(n for n in os.listdir(self.out) if n.endswith(suffix))


def uudecode(text):
    """The data of one uuencoded file, decoded line by line with binascii."""
    data = b""
    lines = text.split(b"\r\n")
    inside = False
    for line in lines:
        if line.startswith(b"begin "):
            inside = True
            continue
        if not inside or line in (b"", b"end", b"\x1a") or line.startswith(b"include "):
            continue
        data += binascii.a2b_uu(line)
    return data


def volume_pieces(volume):
    """(offset, data) of every piece of a volume with records."""
    return [(piece["offset"], piece["data"]) for piece in parse_volume(volume)[1]]


class BinarySplitTest(KelvaTest):
    def test_batch_file_rebuilds_under_the_windows_command_interpreter(self):
        if not os.access(WINE, os.X_OK):
            self.skipTest("Wine is not installed at " + WINE)
        # A name full of characters the command interpreter acts on.
        path, data = self.source("a&b (x)%!^.dat", 2500)
        self.split("-t", "binary", "-s", "1000", path)
        self.assertEqual(self.outputs(".bat"), ["a_b_x___.bat"])
        self.assertEqual(sorted(n for n in os.listdir(self.out) if n.startswith("a_b_x___.0")),
                         ["a_b_x___.001", "a_b_x___.002", "a_b_x___.003"])
        with open(os.path.join(self.out, "a_b_x___.bat"), "rb") as f:
            batch = f.read()
        self.assertIn(b"copy /Y /B %infilemask%a_b_x___.001 %destfile%\r\n", batch)
        self.assertIn(b"copy /Y /B %destfile% + %infilemask%a_b_x___.003\r\n", batch)

        env = dict(self.env, WINEPREFIX=os.path.join(self.root, "wine"), WINEDEBUG="-all")
        result = subprocess.run([WINE, "cmd", "/c", "a_b_x___.bat"], cwd=self.out, env=env,
                                input=b"\r\n" * 5, capture_output=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(os.path.join(self.out, "a_b_x___.dat"), "rb") as f:
            self.assertEqual(f.read(), data)


    def test_shell_script_rebuilds_under_dash_and_bash(self):
        # A name no shell may take for anything but a name: quotes, a command substitution,
        # blanks.
        name = "it's $(touch pwned) `id` a file.bin"
        path, data = self.source(name, 2500)
        self.split("-t", "binary", "-s", "1000", path)
        scripts = self.outputs(".sh")
        self.assertEqual(len(scripts), 1)
        slices = sorted(n for n in os.listdir(self.out) if n.endswith((".001", ".002", ".003")))
        self.assertEqual(len(slices), 3)
        for shell in ("dash", "bash"):
            with self.subTest(shell=shell):
                # A folder holding only the slices; the file is rebuilt in the current folder.
                only = self.folder(shell, "slices")
                for slice_name in slices:
                    with open(os.path.join(self.out, slice_name), "rb") as f, \
                            open(os.path.join(only, slice_name), "wb") as g:
                        g.write(f.read())
                here = self.folder(shell, "here")
                script = os.path.join(self.out, scripts[0])
                done = subprocess.run([shell, script, only], cwd=here, capture_output=True,
                                      text=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, f"rebuilt {name} (2500 bytes) from 3 slice(s)\n")
                self.assertEqual(os.listdir(here), [name])
                with open(os.path.join(here, name), "rb") as f:
                    self.assertEqual(f.read(), data)
                # Never over an existing file; a missing slice is named.
                with open(os.path.join(here, name), "wb") as f:
                    f.write(b"mine")
                again = subprocess.run([shell, script, only], cwd=here, capture_output=True,
                                       text=True, timeout=60)
                self.assertEqual(again.returncode, 1)
                self.assertIn("already exists; nothing was replaced", again.stderr)
                with open(os.path.join(here, name), "rb") as f:
                    self.assertEqual(f.read(), b"mine")
                os.remove(os.path.join(only, slices[1]))
                os.remove(os.path.join(here, name))
                missing = subprocess.run([shell, script, only], cwd=here, capture_output=True,
                                         text=True, timeout=60)
                self.assertEqual(missing.returncode, 1)
                self.assertIn(slices[1] + " is missing", missing.stderr)
                self.assertEqual(os.listdir(here), [])
        self.assertFalse(any(n == "pwned" for _, _, names in os.walk(self.root) for n in names))


class UuencodeTest(KelvaTest):
    def test_encoded_volumes_decode_to_the_volumes(self):
        path, data = self.source("data.bin", 50000)
        self.split("-s", "20000", "--uuencode", "volumes", "-n", "data", path)
        parts = self.outputs(".uue")
        self.assertGreaterEqual(len(parts), 3)
        self.assertEqual(self.outputs(".s1"), [])  # the binary volumes are gone
        rebuilt = bytearray(len(data))
        for part in parts:
            full = os.path.join(self.out, part)
            self.assertLessEqual(os.path.getsize(full), 20000, part)
            with open(full, "rb") as f:
                text = f.read()
            self.assertTrue(text.endswith(b"`\r\nend\r\n\x1a\r\n"), part)
            for offset, piece in volume_pieces(uudecode(text)):
                rebuilt[offset:offset + len(piece)] = piece
        self.assertEqual(bytes(rebuilt), data)

    def test_encoded_original_is_one_stream_in_parts(self):
        cases = [("empty.bin", 0), ("line.bin", 45), ("line1.bin", 46), ("big.bin", 9000)]
        for name, size in cases:
            with self.subTest(name=name):
                for entry in os.listdir(self.out):
                    os.remove(os.path.join(self.out, entry))
                path, data = self.source(name, size)
                self.split("-t", "binary", "-s", "3000", "--uuencode", "original", path)
                parts = sorted(self.outputs(".uue"),
                               key=lambda n: int("".join(c for c in n if c.isdigit()) or 0))
                stream = b""
                for index, part in enumerate(parts):
                    full = os.path.join(self.out, part)
                    self.assertLessEqual(os.path.getsize(full), 3000, part)
                    with open(full, "rb") as f:
                        text = f.read()
                    if index + 1 < len(parts):
                        self.assertIn(b"\r\ninclude " + parts[index + 1].encode() + b"\r\n\x1a",
                                      text)
                    stream += uudecode(text)
                self.assertEqual(stream, data)


if __name__ == "__main__":
    main("binary_uue_e2e.py PATH/TO/kelva-cli [unittest options]")
