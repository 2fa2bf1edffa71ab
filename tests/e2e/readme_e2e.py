#!/usr/bin/env python3
"""The README's kelva-cli session, run as it stands.

Each `$` line of the README's console blocks runs in bash, in a fresh folder holding the files the
README names, with no terminal and with kelva-cli first on the PATH. The lines that follow it up
to the next `$` are what the command must print on standard output, with the folder's own path
left out; its exit status is 0 unless a `# exit N` comment says otherwise. The JSON that list and
test write holds only fields the README's JSON table names.

Usage: readme_e2e.py KELVA_CLI
"""

import json
import os
import random
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelva_e2e  # noqa: E402
from kelva_e2e import KelvaCase, main  # noqa: E402

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def console_steps(text):
    """(command, expected status, expected stdout lines) for each `$` line of the console
    blocks."""
    steps = []
    for block in re.findall(r"```console\n(.*?)```", text, re.S):
        for line in block.splitlines():
            if line.startswith("$ "):
                command = line[2:]
                status = 0
                if match := re.search(r"\s+#\s*exit (\d+)\s*$", command):
                    status = int(match.group(1))
                steps.append([command, status, []])
            elif steps:
                steps[-1][2].append(line)
    return steps


class ReadmeTest(KelvaCase):
    def make_files(self):
        rng = random.Random(1)
        for name, size in (("report.pdf", 2_500_000), ("a.iso", 1_500_000), ("b.iso", 700_000),
                           ("data.zip", 300_000)):
            with open(os.path.join(self.root, name), "wb") as f:
                f.write(rng.randbytes(size))
        photos = self.folder("photos")
        # Four megabytes: two volumes of 3M whether the stub is 64 KiB or a sanitizer's 2 MB.
        for n in range(4):
            with open(os.path.join(photos, f"{n}.jpg"), "wb") as f:
                f.write(rng.randbytes(1_000_000))

    def test_the_session_runs_as_written(self):
        with open(README, encoding="utf-8") as f:
            steps = console_steps(f.read())
        self.assertGreater(len(steps), 10)
        self.make_files()
        env = dict(self.env)
        env["PATH"] = os.path.dirname(kelva_e2e.KELVA) + os.pathsep + env["PATH"]
        for command, status, expected in steps:
            with self.subTest(command=command):
                done = subprocess.run(["bash", "-c", command], cwd=self.root, env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                      timeout=120)
                self.assertEqual(done.returncode, status, done.stderr)
                printed = done.stdout.replace(self.root + "/", "")
                self.assertEqual(printed.splitlines(), expected, done.stderr)


    def test_json_holds_only_documented_fields(self):
        """Every key that list --json and test --json write, for sets good, damaged and
        incomplete, for a catalog and for a name that is no set, is named in the README's JSON
        table; and the fields the table promises are there."""
        with open(README, encoding="utf-8") as f:
            text = f.read()
        table = text[text.index("**JSON.**"):text.index("##", text.index("**JSON.**"))]
        documented = set(re.findall(r"`([a-z_]+)`", table)) | set(
            re.findall(r'"([a-z_]+)"', table))
        self.make_files()
        env = dict(self.env)
        env["PATH"] = os.path.dirname(kelva_e2e.KELVA) + os.pathsep + env["PATH"]

        def run(*args):
            return subprocess.run(["kelva-cli", *args], cwd=self.root, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=120)

        self.assertEqual(run("split", "-q", "-s", "1M", "-d", "out", "report.pdf").returncode, 0)
        self.assertEqual(run("split", "-q", "-t", "separate", "-s", "1M", "-n", "isos", "-d",
                             "sets", "a.iso", "b.iso").returncode, 0)
        os.remove(os.path.join(self.root, "out", "report.s2"))
        seen = set()

        def keys(value):
            if isinstance(value, dict):
                for key, inner in value.items():
                    seen.add(key)
                    keys(inner)
            elif isinstance(value, list):
                for inner in value:
                    keys(inner)

        for command in ("list", "test"):
            done = run(command, "--json", "out/report.s1", "sets/a.s1", "sets/isos.qzc",
                       "data.zip")
            report = json.loads(done.stdout)
            self.assertEqual(report["version"], 1)
            self.assertEqual(report["good"], False)
            self.assertEqual(len(report["errors"]), 1 if command == "list" else 2)
            keys(report)
        self.assertEqual(seen - documented, set())
        for field in ("version", "good", "errors", "sets", "volumes", "pieces", "missing_volumes",
                      "files", "state", "why", "not_restorable", "items", "check"):
            self.assertIn(field, seen)


if __name__ == "__main__":
    main("readme_e2e.py KELVA_CLI")
