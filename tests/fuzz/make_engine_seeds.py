#!/usr/bin/env python3
"""Writes the seeds of the engine fuzz targets (combine, list, stub) from real splits.

Usage: make_engine_seeds.py PATH/TO/kelva-cli

Each seed is one fuzz input as tests/fuzz/engine_fuzz.h reads it: an options byte, then the
volumes of a set, each as [extension length - 1][extension][16-bit little-endian size][bytes], the
named volume (the stub's own file) first. The same seeds go to seeds/combine, seeds/list and
seeds/stub. Run by hand when the volume format changes; the results are committed.
"""

import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def pack(options, volumes):
    out = bytearray([options])
    for name, data in volumes:
        extension = name.rsplit(".", 1)[1].encode()
        assert 1 <= len(extension) <= 8 and len(data) < 65536, name
        out += bytes([len(extension) - 1]) + extension + struct.pack("<H", len(data)) + data
    return bytes(out)


def main(kelva):
    rng = random.Random(20261215)
    seeds = {}
    with tempfile.TemporaryDirectory(prefix="kelva-seeds-") as root:
        env = dict(os.environ)
        for var in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            env[var] = os.path.join(root, var.lower())
            os.makedirs(env[var])

        def source(name, size):
            path = os.path.join(root, "src", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(rng.randbytes(size))
            return path

        def split(name, args, sources):
            out = os.path.join(root, name)
            os.makedirs(out)
            subprocess.run([kelva, "split", "-q", "-y", "--block", "512", "-n", "set", "-d", out,
                            *args, *sources], env=env, check=True, capture_output=True)
            names = sorted(os.listdir(out), key=lambda n: (not n.endswith(".exe"), len(n), n))
            volumes = []
            for n in names:
                with open(os.path.join(out, n), "rb") as f:
                    volumes.append((n, f.read()))
            return volumes

        files = [source("a.bin", 1500), source("b.bin", 300), source("empty", 0)]
        seeds["solid"] = pack(0, split("solid", ["-s", "700"], files))
        seeds["solid-flush"] = pack(1 | 2, split("solid-small", ["-s", "600"], files[:2]))
        stub = os.path.join(root, "stub.bin")
        with open(stub, "wb") as f:
            f.write(b"\x7fELF" + bytes(60))
        seeds["selfjoining"] = pack(4, split("selfjoining", ["-s", "800", "--self-joining",
                                                              "--stub", stub], files[:2]))
        separate = split("separate", ["-t", "separate", "-s", "700"], files[:1])
        seeds["separate"] = pack(0, [v for v in separate if v[0].startswith("a.")])
    for target in ("combine", "list", "stub"):
        folder = os.path.join(HERE, "seeds", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]))
