"""`cmake --install` into a temporary prefix: the program, its desktop entry,
its icon, its manual page and its AppStream metadata, each where a desktop, man
and a software centre look for it."""

import configparser
import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

SVG = "{http://www.w3.org/2000/svg}svg"
LANG = "{http://www.w3.org/XML/1998/namespace}lang"
METAINFO = "share/metainfo/org.example.Vorlin.metainfo.xml"
MANPAGE = "share/man/man1/vorlin.1.gz"


def install(build, prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    cmake = os.environ.get("CMAKE_COMMAND", "cmake")
    r = subprocess.run([cmake, "--install", build, "--prefix", str(prefix)], env=env,
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError(f"cmake --install failed ({r.returncode}):\n{r.stdout}{r.stderr}")


class Install(unittest.TestCase):
    def setUp(self):
        self.build = os.environ.get("VORLIN_BUILD_DIR")
        if not self.build:
            raise unittest.SkipTest("VORLIN_BUILD_DIR must name a configured and built tree")
        self.tmp = Path(tempfile.mkdtemp(prefix="vorlin-install-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_program_desktop_entry_icon_manual_and_metainfo_land_under_the_prefix(self):
        # A prefix of one's own, and a package's staging: DESTDIR in front of /usr.
        ways = [("--prefix", self.tmp / "prefix", None, self.tmp / "prefix"),
                ("DESTDIR", Path("/usr"), self.tmp / "stage", self.tmp / "stage/usr")]
        for label, prefix, destdir, root in ways:
            with self.subTest(label):
                install(self.build, prefix, destdir)
                binary = root / "bin/vorlin"
                entry = root / "share/applications/vorlin.desktop"
                icon = root / "share/icons/hicolor/scalable/apps/vorlin.svg"
                manpage, metainfo = root / MANPAGE, root / METAINFO
                for path in (binary, entry, icon, manpage, metainfo):
                    self.assertTrue(path.is_file(), f"{path} was not installed")
                # Nothing else: above all no autostart entry, which would start the program
                # at every user's login.
                top = destdir or root
                installed = {p for p in top.rglob("*") if not p.is_dir()}
                self.assertEqual(installed, {binary, entry, icon, manpage, metainfo})
                self.assertTrue(os.access(binary, os.X_OK))
                r = subprocess.run([binary, "--version"], capture_output=True, text=True,
                                   env={"PATH": "/usr/bin:/bin"})
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith("vorlin "), r.stdout)
                self.check_entry(entry, binary, icon)
                self.check_icon(icon)
                self.check_manual(root)
                self.check_metainfo(metainfo, entry, r.stdout.split()[1])

    def check_entry(self, entry, binary, icon):
        validate = shutil.which("desktop-file-validate")
        if validate is None:
            self.fail("desktop-file-validate is missing: scripts/install-deps installs it")
        r = subprocess.run([validate, entry], capture_output=True, text=True)
        # Hints and warnings count too: a desktop may skip an entry it finds odd.
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))

        parser = configparser.RawConfigParser(interpolation=None)
        parser.optionxform = str  # keys are case-sensitive, Name[fi] included
        parser.read(entry, encoding="utf-8")
        e = parser["Desktop Entry"]
        # What it starts and shows are the files installed beside it.
        self.assertEqual(e["Exec"].split()[0], binary.name)
        self.assertEqual(e["Icon"], icon.stem)
        self.assertEqual(e["Type"], "Application")
        self.assertEqual(e["Terminal"], "false")
        for key in ("Name", "GenericName", "Comment"):
            self.assertTrue(e.get(key) and e.get(f"{key}[fi]"), f"{key} and {key}[fi]")

    def check_icon(self, icon):
        root = ET.parse(icon).getroot()
        self.assertEqual(root.tag, SVG)
        # A scalable icon is drawn square, so that every size fills its box.
        _, _, w, h = (float(v) for v in root.get("viewBox").split())
        self.assertEqual(w, h)

    def check_manual(self, root):
        # `man vorlin` as a user of that prefix would run it, rendered as lintian checks it:
        # any complaint of groff's about the source counts.
        man = ["man", "-M", str(root / "share/man")]
        r = subprocess.run(man + ["-w", "vorlin"], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout.strip()), (0, str(root / MANPAGE)), r.stderr)
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        r = subprocess.run(man + ["--warnings", "-E", "UTF-8", "vorlin"], capture_output=True,
                           text=True, env=env)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        text = r.stdout
        for section in ("SYNOPSIS", "NOTES FILE", "FILES", "KEYS", "ENVIRONMENT", "EXIT STATUS"):
            self.assertRegex(text, rf"(?m)^{section}$", section)
        # Every form of the argument --help lists, every key of the menu, the environment
        # that decides where the notes go and what they open on.
        for word in ("file:///", ".extension", "directory", "vorlin.ini", ".log", ".bak",
                     ".new", ".lock", "Ctrl+N", "Ctrl+Tab", "Ctrl+W", "Ctrl+Q", "F1", "F10",
                     "Shift+F10", "Alt+F4", "DISPLAY", "XDG_DATA_HOME", "QT_QPA_PLATFORM",
                     "--help", "--version"):
            self.assertIn(word, text)

    def check_metainfo(self, metainfo, entry, version):
        validate = shutil.which("appstreamcli")
        if validate is None:
            self.fail("appstreamcli is missing: scripts/install-deps installs it")
        # --no-net: the home page and the screenshot are not fetched; pedantic notes aside,
        # nothing may be reported.
        r = subprocess.run([validate, "validate", "--no-net", "--no-color", metainfo],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotRegex(r.stdout, r"(?m)^[EWI]:", r.stdout)

        root = ET.parse(metainfo).getroot()
        self.assertEqual(f"{root.findtext('id')}.metainfo.xml", metainfo.name)
        self.assertEqual(root.findtext("launchable[@type='desktop-id']"), entry.name)
        for tag in ("name", "summary"):
            langs = {e.get(LANG): e.text for e in root.findall(tag)}
            with self.subTest(tag):
                self.assertEqual(set(langs), {None, "fi"})
                self.assertTrue(all(langs.values()))
        self.assertTrue(root.findtext("screenshots/screenshot/image", "").startswith("https://"))
        releases = root.findall("releases/release")
        self.assertEqual([e.get("version") for e in releases], [version])
        self.assertRegex(releases[0].get("date"), r"^\d{4}-\d{2}-\d{2}$")


if __name__ == "__main__":
    unittest.main()
