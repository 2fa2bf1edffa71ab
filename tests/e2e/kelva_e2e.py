"""What the end-to-end tests share: the programs under test, a test case that runs them in its own
temporary folders and settings location, a volume reader and writer of their own (independent of
the program's code), and a driver for programs on a pseudo-terminal.

A test file imports this module and hands its usage line to kelva_e2e.main(), which takes the
programs' paths from the command line and runs the file's tests.
"""

import os
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

# The programs under test, set by main() from the command line.
KELVA = None
STUB = None

WINE = "/usr/lib/wine/wine64"

SIGNATURE = b"QZPART\x03\x02\x00"
VOLUME_INFO = struct.Struct("<iiBiBq8s")  # time, day, SetKind, VolumeNumber, LastVolume, SetSize
PIECE_HEADER = struct.Struct("<qqqIH")  # FileSize, PieceOffset, PieceSize, PieceCRC, NameLength
RECORDS_SIZE = len(SIGNATURE) + VOLUME_INFO.size  # at the start of every volume with records
FILE_HEADER_FIXED = 4 + PIECE_HEADER.size  # "FHDR" and the fields, before the name
SOLID, SEPARATE = 2, 1
GAP = 16384  # the default room left free on a removable disk
PTY_WAIT = 30  # seconds any single wait on the program may take


def file_header_size(name):
    """The bytes of a piece header that names `name` (a str or bytes)."""
    encoded = name.encode() if isinstance(name, str) else name
    return FILE_HEADER_FIXED + len(encoded) + 2


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def parse_volume(data, where="volume"):
    """(info, pieces) of a volume's bytes that start with its records; fails on any fault."""
    if not data.startswith(SIGNATURE):
        raise ValueError(f"{where}: bad signature {data[:9]!r}")
    pos = len(SIGNATURE)
    time_of_day, day, kind, number, last, set_size, zeros = VOLUME_INFO.unpack_from(data, pos)
    if zeros != bytes(8):
        raise ValueError(f"{where}: volume info padding is not zero")
    pos += VOLUME_INFO.size
    pieces = []
    while pos < len(data):
        if data[pos:pos + 4] != b"FHDR":
            raise ValueError(f"{where}: no FHDR at {pos}")
        pos += 4
        file_size, offset, size, crc, name_length = PIECE_HEADER.unpack_from(data, pos)
        pos += PIECE_HEADER.size
        name = data[pos:pos + name_length].decode()
        pos += name_length
        if data[pos:pos + 2] != b"DS":
            raise ValueError(f"{where}: no DS after the header of {name}")
        pos += 2
        body = data[pos:pos + size]
        if len(body) != size:
            raise ValueError(f"{where}: piece of {name} cut short")
        pos += size
        pieces.append(dict(name=name, file_size=file_size, offset=offset, crc=crc, data=body))
    info = dict(kind=kind, number=number, last=last, set_size=set_size, stamp=(day, time_of_day))
    return info, pieces


def read_volume(path):
    """Returns (info, pieces) of one volume; fails on any structural fault."""
    return parse_volume(read_bytes(path), path)


def volume_bytes(pieces, kind=SOLID, number=1, last=True, set_size=None, stamp=(0, 0)):
    """A volume that holds `pieces`, each (name as bytes, file size, offset, data), with its true
    CRC-32: what a split would write, whatever the names hold."""
    if set_size is None:
        set_size = sum({name: size for name, size, _, _ in pieces}.values())
    data = SIGNATURE + VOLUME_INFO.pack(stamp[0], stamp[1], kind, number, 1 if last else 0,
                                        set_size, bytes(8))
    for name, file_size, offset, body in pieces:
        data += (b"FHDR" + PIECE_HEADER.pack(file_size, offset, len(body), zlib.crc32(body),
                                             len(name)) + name + b"DS" + body)
    return data


def rebuild(volume_paths):
    """Joins the pieces of the volumes (in the given order) into {name: bytes}."""
    files = {}
    sizes = {}
    for path in volume_paths:
        for piece in read_volume(path)[1]:
            if zlib.crc32(piece["data"]) != piece["crc"]:
                raise ValueError(f"{path}: CRC mismatch in a piece of {piece['name']}")
            files.setdefault(piece["name"], []).append((piece["offset"], piece["data"]))
            sizes[piece["name"]] = piece["file_size"]
    result = {}
    for name, parts in files.items():
        joined = b""
        for offset, body in sorted(parts, key=lambda part: part[0]):
            if offset != len(joined):
                raise ValueError(f"{name}: piece at {offset}, expected {len(joined)}")
            joined += body
        if len(joined) != sizes[name]:
            raise ValueError(f"{name}: rebuilt {len(joined)} bytes of {sizes[name]}")
        result[name] = joined
    return result


def volumes_of(folder, set_name):
    """The volume paths NAME.s1..NAME.sN of a set, by number; fails on a gap in the numbers."""
    pattern = re.compile(re.escape(set_name) + r"\.s(\d+)$")
    numbers = sorted(int(m.group(1)) for m in map(pattern.match, os.listdir(folder)) if m)
    if numbers != list(range(1, len(numbers) + 1)):
        raise ValueError(f"{set_name}: volume numbers {numbers}")
    return [os.path.join(folder, f"{set_name}.s{n}") for n in numbers]


def flip_data_byte(volume_path, index):
    """Flips one data byte of the volume's first piece; returns (offset, size) of that piece."""
    with open(volume_path, "r+b") as f:
        data = bytearray(f.read())
        name_length = PIECE_HEADER.unpack_from(data, RECORDS_SIZE + 4)[4]
        first_data = RECORDS_SIZE + FILE_HEADER_FIXED + name_length + 2
        data[first_data + index] ^= 0x01
        f.seek(0)
        f.write(data)
    piece = read_volume(volume_path)[1][0]  # the reader does not look at CRCs
    return piece["offset"], len(piece["data"])


def isolated_environment(root):
    """The environment with the stored options, the file-type registration and the home folder
    all under `root`, so that no run touches the user's; no removable folders are set."""
    env = dict(os.environ)
    for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"):
        env[var] = os.path.join(root, var.lower())
        os.makedirs(env[var], exist_ok=True)
    env.pop("KELVA_REMOVABLE", None)
    return env


class KelvaCase(unittest.TestCase):
    """A test in its own temporary folder (removed afterwards) and settings location."""

    prefix = "kelva-e2e-"

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix=self.prefix)
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.env = isolated_environment(self.root)
        self.rng = random.Random(self.id())

    def answer_desktop_question(self, open_files=True, send_to=False):
        """Records the user's answer to kelva's first-start question in the settings, as kelva
        does: a split registers volume types only after a yes."""
        config = os.path.join(self.env["XDG_CONFIG_HOME"], "Tavik Software")
        os.makedirs(config, exist_ok=True)
        flag = {True: "true", False: "false"}
        with open(os.path.join(config, "Kelvane.conf"), "a") as f:
            f.write(f"\n[Desktop]\nOpenFiles={flag[open_files]}\nSendTo={flag[send_to]}\n")

    def folder(self, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def source(self, name, size):
        path = os.path.join(self.folder("src"), name)
        with open(path, "wb") as f:
            f.write(self.rng.randbytes(size))
        return path

    def run_cli(self, *args):
        """Runs kelva-cli without a terminal (stdin is /dev/null)."""
        return subprocess.run([KELVA, *args], cwd=self.root, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)

    def assert_exit(self, result, code):
        self.assertEqual(result.returncode, code, f"exit {result.returncode}\n"
                         f"stdout: {result.stdout}\nstderr: {result.stderr}")

    def assert_set(self, folder, set_name, kind, expected):
        """The set's volumes are well formed and rebuild exactly the expected {name: bytes}."""
        paths = volumes_of(folder, set_name)
        self.assertTrue(paths, f"no volumes of {set_name}")
        infos = [read_volume(path)[0] for path in paths]
        self.assertEqual([info["number"] for info in infos], list(range(1, len(paths) + 1)))
        self.assertEqual([info["last"] != 0 for info in infos], [False] * (len(paths) - 1) + [True])
        self.assertEqual({info["kind"] for info in infos}, {kind})
        self.assertEqual(rebuild(paths), expected)
        return paths


class PtyProgram:
    """kelva-cli on a pseudo-terminal: stdin, stdout and stderr all are the pty's slave."""

    def __init__(self, args, cwd, env):
        master, slave = os.openpty()
        self.master = master
        self.output = b""
        self.process = subprocess.Popen([KELVA, *args], cwd=cwd, env=env, stdin=slave,
                                        stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)

    def wait_for(self, pattern, start):
        """Reads until pattern matches output[start:] or the program ends; None at its end."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + PTY_WAIT
        while True:
            match = regex.search(self.output, start)
            if match:
                return match
            left = deadline - time.monotonic()
            if left <= 0:
                self.kill()
                raise AssertionError(f"no {pattern!r} within {PTY_WAIT} s; output:\n{self.text()}")
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # EIO: every slave descriptor is closed
                chunk = b""
            if not chunk:
                return None
            self.output += chunk

    def send(self, text):
        os.write(self.master, text.encode())

    def finish(self):
        while self.wait_for(rb"(?!)", len(self.output)) is not None:
            pass
        try:
            return self.process.wait(timeout=PTY_WAIT)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"the program did not end; output:\n{self.text()}")

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def close(self):
        self.kill()
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def text(self):
        return self.output.decode(errors="replace")


def main(usage, programs=("KELVA",)):
    """Takes the programs' paths from the command line, in the order named, then runs the tests
    of the calling file with the remaining arguments."""
    if len(sys.argv) < 1 + len(programs):
        sys.exit("usage: " + usage)
    for name in programs:
        globals()[name] = os.path.abspath(sys.argv.pop(1))
    unittest.main(module="__main__", verbosity=2)
