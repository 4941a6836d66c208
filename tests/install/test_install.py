"""`cmake --install` into a temporary prefix: the program, its desktop entry
and its icon, each where a desktop looks for it."""

import configparser
import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

SVG = "{http://www.w3.org/2000/svg}svg"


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

    def test_program_desktop_entry_and_icon_land_under_the_prefix(self):
        # A prefix of one's own, and a package's staging: DESTDIR in front of /usr.
        ways = [("--prefix", self.tmp / "prefix", None, self.tmp / "prefix"),
                ("DESTDIR", Path("/usr"), self.tmp / "stage", self.tmp / "stage/usr")]
        for label, prefix, destdir, root in ways:
            with self.subTest(label):
                install(self.build, prefix, destdir)
                binary = root / "bin/vorlin"
                entry = root / "share/applications/vorlin.desktop"
                icon = root / "share/icons/hicolor/scalable/apps/vorlin.svg"
                for path in (binary, entry, icon):
                    self.assertTrue(path.is_file(), f"{path} was not installed")
                # Nothing else: above all no autostart entry, which would start the program
                # at every user's login.
                top = destdir or root
                installed = {p for p in top.rglob("*") if not p.is_dir()}
                self.assertEqual(installed, {binary, entry, icon})
                self.assertTrue(os.access(binary, os.X_OK))
                r = subprocess.run([binary, "--version"], capture_output=True, text=True,
                                   env={"PATH": "/usr/bin:/bin"})
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith("vorlin "), r.stdout)
                self.check_entry(entry, binary, icon)
                self.check_icon(icon)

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


if __name__ == "__main__":
    unittest.main()
