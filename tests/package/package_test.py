#!/usr/bin/env python3
"""The install tree and the Debian package, as a user of either gets them.

Usage: package_test.py BUILD_DIR [--deb FILE] [unittest args]

Makes the .deb from the build tree with CPack (or takes FILE, made from that tree), checks what
`dpkg-deb --info` and `--contents` say of it, unpacks it into a temporary root and runs the
programs found there: a split and a combine, and a self-joining split that must find its stub in
the unpacked tree. `cmake --install` of the same tree into a DESTDIR must give the same layout
under its prefix. The programs use the system's Qt, as the installed package would.
"""

import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from kelva_e2e import isolated_environment  # noqa: E402

BUILD = None  # set by main()
DEB = None  # a package made beforehand (make deb), or None to make one here

WINDOWS_STUBS = ("qzstub-win64.bin", "qzstub-win32.bin")
QT_PACKAGES = ("libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6dbus6", "qt6-qpa-plugins")
MIME_TYPES = {"application/x-kelvardata": ["*.qzr"], "application/x-kelvacdata": ["*.qzc"],
              "application/x-kelvavol": []}
RUN_TIMEOUT = 120


def cache_value(name):
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise KeyError(name)


def expected_files():
    """Every file of an installed tree, relative to its prefix."""
    files = {
        "bin/kelva", "bin/kelva-cli",
        "libexec/kelvane/qzstub.bin",
        "share/applications/kelva.desktop",
        "share/icons/hicolor/scalable/apps/kelva.svg",
        "share/mime/packages/kelva.xml",
        "share/man/man1/kelva.1.gz", "share/man/man1/kelva-cli.1.gz",
        "share/metainfo/" + cache_value("KELVA_COMPONENT_ID") + ".metainfo.xml",
        "share/doc/kelvane/copyright", "share/doc/kelvane/changelog.Debian.gz",
        "share/lintian/overrides/kelvane",
        "share/bash-completion/completions/kelva-cli",
        "share/zsh/vendor-completions/_kelva-cli",
    }
    files |= {"share/kelvane/help/" + name for name in os.listdir(os.path.join(SOURCE, "help"))}
    # The Windows stubs are cross-built apart; a tree that has them beside its programs ships them.
    files |= {"libexec/kelvane/" + name for name in WINDOWS_STUBS
              if os.path.exists(os.path.join(BUILD, "bin", name))}
    return files


def files_below(root):
    found = set()
    for folder, _, names in os.walk(root):
        found |= {os.path.relpath(os.path.join(folder, name), root) for name in names}
    return found


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=RUN_TIMEOUT, **kwargs)


def checked(args, **kwargs):
    done = run(args, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{args} exited {done.returncode}\nstdout: {done.stdout}\n"
                             f"stderr: {done.stderr}")
    return done


class Trees:
    """The package and the trees made once for every test: the unpacked package and the DESTDIR
    install."""

    root = None
    deb = None
    unpacked = None  # the package's prefix inside its unpacked root
    destdir_prefix = None  # the install's prefix inside its DESTDIR

    @classmethod
    def make(cls):
        cls.root = tempfile.mkdtemp(prefix="kelva-package-")
        cls.deb = DEB
        if cls.deb is None:
            out = os.path.join(cls.root, "cpack")
            checked(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out])
            debs = [name for name in os.listdir(out) if name.endswith(".deb")]
            if len(debs) != 1:
                raise AssertionError(f"cpack made {debs}")
            cls.deb = os.path.join(out, debs[0])
        unpacked = os.path.join(cls.root, "unpacked")
        checked(["dpkg-deb", "-x", cls.deb, unpacked])
        cls.unpacked = os.path.join(unpacked, "usr")
        # Another prefix than the package's: nothing may depend on where the tree lies.
        destdir = os.path.join(cls.root, "destdir")
        checked(["cmake", "--install", BUILD, "--prefix", "/opt/kelvane"],
                env=dict(os.environ, DESTDIR=destdir))
        cls.destdir_prefix = os.path.join(destdir, "opt", "kelvane")

    @classmethod
    def remove(cls):
        if cls.root:
            shutil.rmtree(cls.root, ignore_errors=True)


def setUpModule():
    Trees.make()


def tearDownModule():
    Trees.remove()


class PackageMetadataTest(unittest.TestCase):
    def test_control_fields(self):
        info = checked(["dpkg-deb", "--info", Trees.deb]).stdout
        fields = {}
        for line in info.splitlines():
            name, colon, value = line.strip().partition(":")
            if colon and line.startswith(" ") and not line.startswith("  ") and " " not in name:
                fields[name] = value.strip()
        arch = checked(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(fields.get("Package"), "kelvane")
        self.assertEqual(fields.get("Version", "").split("-")[0],
                         cache_value("CMAKE_PROJECT_VERSION"))
        self.assertEqual(fields.get("Section"), "utils")
        self.assertEqual(fields.get("Architecture"), arch)
        self.assertRegex(fields.get("Maintainer", ""), r"^\S.* <[^@ ]+@[^@ ]+>$")
        self.assertTrue(fields.get("Description"), info)
        # The libraries the programs link, found by dpkg-shlibdeps, and the platform plugins that
        # no library names.
        depends = [part.split(None, 1) for part in fields.get("Depends", "").split(",")]
        names = {part[0] for part in depends}
        for package in QT_PACKAGES + ("libc6", "libstdc++6"):
            self.assertIn(package, names, fields.get("Depends"))
        # Every dependency is a package of this Debian release, at a version it has: the machine
        # that runs the tests has them all (scripts/setup.sh installs them).
        for name, *version in depends:
            listing = run(["dpkg-query", "-W", "-f=${Status}\t${Version}\n", name]).stdout
            versions = [line.split("\t")[1] for line in listing.splitlines()
                        if line.startswith("install ok installed\t")]
            self.assertTrue(versions, f"{name} is not installed")
            installed = versions[0]
            if version:
                relation, wanted = version[0].strip("()").split()
                relation = {">=": "ge", "<=": "le", "=": "eq", ">>": "gt", "<<": "lt"}[relation]
                self.assertEqual(run(["dpkg", "--compare-versions", installed, relation,
                                      wanted]).returncode, 0, f"{name} {installed} {version}")

    def test_lintian_finds_nothing(self):
        # Pedantic and info tags aside: no error and no warning.
        done = run(["lintian", "--fail-on", "error,warning", Trees.deb])
        findings = [line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(findings, [], done.stdout + done.stderr)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_contents_are_the_install_tree_under_usr(self):
        listing = checked(["dpkg-deb", "--contents", Trees.deb]).stdout.splitlines()
        files = {}
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            self.assertTrue(path.startswith("./usr/"), line)
            if not mode.startswith("d"):
                files[path[len("./usr/"):]] = mode
        self.assertEqual(set(files), expected_files())
        for program in ("bin/kelva", "bin/kelva-cli", "libexec/kelvane/qzstub.bin"):
            self.assertEqual(files[program], "-rwxr-xr-x", program)
        for name, mode in files.items():
            self.assertNotIn("w", mode[4:], name)  # nothing writable but by root


class InstalledTree:
    """The tests of one installed tree (a test case names it): its layout, its desktop files and
    its programs, run from it with settings of their own."""

    prefix_name = None  # the attribute of Trees that holds the tree's prefix
    installed_as = None  # the prefix the tree was installed for

    def setUp(self):
        self.prefix = getattr(Trees, self.prefix_name)
        self.work = tempfile.mkdtemp(prefix="kelva-package-run-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.env = isolated_environment(self.work)
        self.env["QT_QPA_PLATFORM"] = "offscreen"

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def cli(self, *args, cwd=None):
        return run([self.path("bin/kelva-cli"), *args], env=self.env, cwd=cwd or self.work,
                   stdin=subprocess.DEVNULL)

    def assert_ok(self, done):
        self.assertEqual(done.returncode, 0, f"stdout: {done.stdout}\nstderr: {done.stderr}")

    def source(self, name, size):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        return path

    def same_bytes(self, a, b):
        with open(a, "rb") as x, open(b, "rb") as y:
            return x.read() == y.read()

    def test_layout(self):
        self.assertEqual(files_below(self.prefix), expected_files())
        for name in WINDOWS_STUBS:
            built = os.path.join(BUILD, "bin", name)
            if os.path.exists(built):
                self.assertTrue(self.same_bytes(built, self.path("libexec/kelvane/" + name)))

    def test_programs_load_their_libraries(self):
        for program in ("bin/kelva", "bin/kelva-cli"):
            libraries = checked(["ldd", self.path(program)]).stdout
            self.assertNotIn("not found", libraries, program)
        done = self.cli("--version")
        self.assert_ok(done)
        self.assertIn(cache_value("CMAKE_PROJECT_VERSION"), done.stdout)
        # The window program starts far enough to take the volume types out of the user's
        # (empty) package, with no window.
        done = run([self.path("bin/kelva"), "--uninstall"], env=self.env, cwd=self.work,
                   stdin=subprocess.DEVNULL)
        self.assert_ok(done)

    def test_split_and_combine(self):
        original = self.source("report.pdf", 150000)
        made = os.path.join(self.work, "made")
        self.assert_ok(self.cli("split", "-y", "-q", "-s", "40000", "-d", made, original))
        self.assertTrue(os.path.exists(os.path.join(made, "report.s4")), os.listdir(made))
        back = os.path.join(self.work, "back")
        self.assert_ok(self.cli("combine", "-y", "-q", "-d", back, os.path.join(made, "report.s2")))
        self.assertTrue(self.same_bytes(original, os.path.join(back, "report.pdf")))

    def test_self_joining_split_finds_the_installed_stub(self):
        original = self.source("photos.tar", 300000)
        made = os.path.join(self.work, "made")
        self.assert_ok(self.cli("split", "-y", "-q", "--self-joining", "-s", "150000", "-d", made,
                                original))
        stub = self.path("libexec/kelvane/qzstub.bin")
        with open(stub, "rb") as f:
            program = f.read()
        exe = os.path.join(made, "photos.run")  # a Linux stub's set: NAME.run
        with open(exe, "rb") as f:
            self.assertTrue(f.read().startswith(program), "the first volume lacks the stub")
        # The stub of this tree is the default; it is not written into the options.
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Tavik Software", "Kelvane.conf")
        if os.path.exists(settings):
            with open(settings) as f:
                self.assertNotIn("StubName", f.read())
        back = os.path.join(self.work, "back")
        done = subprocess.run([exe, back], input=b"n\n", cwd=made, env=self.env,
                              capture_output=True, timeout=RUN_TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stdout.decode("utf-8", "replace"))
        self.assertTrue(self.same_bytes(original, os.path.join(back, "photos.tar")))

    def test_windows_stubs_make_windows_sets(self):
        shipped = [name for name in WINDOWS_STUBS
                   if os.path.exists(self.path("libexec/kelvane/" + name))]
        if not shipped:
            self.skipTest("no Windows stubs in this tree (scripts/build-windows-stubs.sh)")
        original = self.source("photos.tar", 200000)
        for name in shipped:
            with self.subTest(stub=name):
                made = os.path.join(self.work, "made-" + name)
                self.assert_ok(self.cli("split", "-y", "-q", "--self-joining", "--stub",
                                        self.path("libexec/kelvane/" + name), "-s", "150000",
                                        "-d", made, original))
                with open(os.path.join(made, "photos.exe"), "rb") as f:
                    self.assertEqual(f.read(2), b"MZ")

    def test_desktop_files(self):
        entry = self.path("share/applications/kelva.desktop")
        checked(["desktop-file-validate", entry])
        with open(entry) as f:
            lines = f.read().splitlines()
        program = os.path.join(self.installed_as, "bin/kelva")
        self.assertIn("TryExec=" + program, lines)
        self.assertIn(f"Exec={program} -- %F", lines)
        self.assertIn("Icon=kelva", lines)

        namespace = "{http://www.freedesktop.org/standards/shared-mime-info}"
        package = ElementTree.parse(self.path("share/mime/packages/kelva.xml")).getroot()
        types = {node.get("type"): [glob.get("pattern") for glob in node.iter(namespace + "glob")]
                 for node in package.iter(namespace + "mime-type")}
        # The volume globs belong to the user's own package (the program's first start), which
        # `kelva --uninstall` can take them out of again.
        self.assertEqual(types, MIME_TYPES)

    def test_appstream_metainfo_is_valid(self):
        component = cache_value("KELVA_COMPONENT_ID")
        metainfo = self.path(f"share/metainfo/{component}.metainfo.xml")
        done = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        root = ElementTree.parse(metainfo).getroot()
        self.assertEqual(root.findtext("id"), component)
        self.assertEqual(root.findtext("launchable"), "kelva.desktop")
        self.assertEqual(root.findtext("project_license"), "GPL-3.0-or-later")
        self.assertIsNone(root.find("screenshots"))

    def test_man_pages_and_completion(self):
        for page, title in (("kelva.1.gz", "KELVA"), ("kelva-cli.1.gz", "KELVA-CLI")):
            with gzip.open(self.path("share/man/man1/" + page), "rt") as f:
                text = f.read()
            self.assertRegex(text, rf'(?m)^\.TH "?{title}"? "?1"?', page)
            self.assertRegex(text, r"(?m)^\.SH NAME\n" + title.lower().replace("-", r"\\?-")
                             + r" \\- \S", page)
            self.assertRegex(text, r'(?m)^\.SH "?SEE ALSO"?\n\.BR kelva', page)
        # The page of kelva-cli is its --help: every command is on it.
        with gzip.open(self.path("share/man/man1/kelva-cli.1.gz"), "rt") as f:
            text = f.read().replace("\\-", "-")
        for command in ("split", "combine", "restore", "recover", "list"):
            self.assertIn("kelva-cli " + command, text)
        # As man shows it: the sections a user looks for besides the options.
        shown = checked(["man", "-l", self.path("share/man/man1/kelva-cli.1.gz")],
                        env=dict(os.environ, MANWIDTH="100")).stdout
        headings = [line for line in shown.splitlines() if re.fullmatch(r"[A-Z][A-Z ]+", line)]
        for section in ("SIZES", "STORED OPTIONS", "EXIT STATUS", "JSON OUTPUT", "ENVIRONMENT",
                        "FILES", "EXAMPLES"):
            self.assertIn(section, headings)
        for name in ("floppy", "dvd", "split-dir", "KELVA_REMOVABLE", "128+n", '"errors"'):
            self.assertIn(name, shown)

        completion = self.path("share/bash-completion/completions/kelva-cli")
        done = checked(["bash", "-c", 'source "$1" && complete -p kelva-cli', "bash", completion])
        self.assertIn("kelva-cli", done.stdout)
        with open(self.path("share/zsh/vendor-completions/_kelva-cli")) as f:
            self.assertEqual(f.readline().split(), ["#compdef", "kelva-cli"])


class DebianPackageTreeTest(InstalledTree, unittest.TestCase):
    prefix_name = "unpacked"
    installed_as = "/usr"


class CmakeInstallTreeTest(InstalledTree, unittest.TestCase):
    prefix_name = "destdir_prefix"
    installed_as = "/opt/kelvane"


def main():
    global BUILD, DEB
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--deb")
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    DEB = os.path.abspath(args.deb) if args.deb else None
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
