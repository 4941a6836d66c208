"""The Debian package, as `make package` builds it (the fixture install.cpack built it just
before): unpacked into a temporary root, the program runs from there with its desktop entry,
icon, manual page, AppStream metadata, copyright file and changelog beside it; its fields are
the release's and the machine's, its dependencies those of the libraries the program links;
lintian finds no error and no warning in it."""

import configparser
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path


def run(*args):
    r = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} failed ({r.returncode}):\n"
                             f"{r.stdout}{r.stderr}")
    return r.stdout


def paragraphs(text):
    """Deb822 paragraphs as dicts; a continuation line belongs to the field above it."""
    result = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields, key = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t"):
                fields[key] += "\n" + line.strip()
            else:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        result.append(fields)
    return result


def package_names(relations):
    """The packages a Depends field names, alternatives included, without versions."""
    return {re.split(r"[\s(:]", alt.strip())[0]
            for relation in relations.split(",") for alt in relation.split("|")}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build, cls.version = os.environ.get("VORLIN_BUILD_DIR"), os.environ.get("VORLIN_VERSION")
        if not build or not cls.version:
            raise unittest.SkipTest("VORLIN_BUILD_DIR and VORLIN_VERSION name a built tree")
        cls.arch = run("dpkg", "--print-architecture").strip()
        cls.deb = Path(build) / f"vorlin_{cls.version}_{cls.arch}.deb"
        if not cls.deb.is_file():
            raise AssertionError(f"{cls.deb} is missing: `make package` builds it")
        tmp = Path(tempfile.mkdtemp(prefix="vorlin-package-"))
        cls.addClassCleanup(shutil.rmtree, tmp, ignore_errors=True)
        cls.root = tmp / "root"
        run("dpkg-deb", "-x", cls.deb, cls.root)
        cls.binary = cls.root / "usr/bin/vorlin"
        cls.doc = cls.root / "usr/share/doc/vorlin"

    def test_everything_is_under_usr_and_the_program_runs_from_there(self):
        paths = [line.split()[5] for line in run("dpkg-deb", "-c", self.deb).splitlines()]
        self.assertEqual([p for p in paths if not p.startswith("./usr/")], [])
        r = subprocess.run([self.binary, "--version"], capture_output=True, text=True,
                           env={"PATH": "/usr/bin:/bin"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(f"vorlin {self.version} "), r.stdout)

    def test_manual_page_and_metainfo_are_in_the_package(self):
        # What tests/install checks in detail, here only where a package puts it.
        for path in ("usr/share/man/man1/vorlin.1.gz",
                     "usr/share/metainfo/org.example.Vorlin.metainfo.xml"):
            self.assertTrue((self.root / path).is_file(), f"{path} is missing")

    def test_desktop_entry_starts_the_program_with_its_icon(self):
        entry = self.root / "usr/share/applications/vorlin.desktop"
        r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        parser = configparser.RawConfigParser(interpolation=None)
        parser.read(entry, encoding="utf-8")
        fields = parser["Desktop Entry"]
        self.assertTrue((self.root / "usr/bin" / fields["Exec"].split()[0]).is_file())
        icon = self.root / f"usr/share/icons/hicolor/scalable/apps/{fields['Icon']}.svg"
        self.assertTrue(icon.is_file(), f"{icon} is missing")

    def test_copyright_is_machine_readable_and_every_licence_is_spelled_out(self):
        copyright = self.doc / "copyright"
        self.assertFalse(copyright.is_symlink())
        header, *rest = paragraphs(copyright.read_text(encoding="utf-8"))
        self.assertRegex(header.get("Format", ""), r"/copyright-format/1\.0/?$")
        files = [p for p in rest if "Files" in p]
        self.assertIn("*", [p["Files"] for p in files])
        texts = {p["License"].split("\n")[0]: p["License"] for p in rest if "Files" not in p}
        for p in files:
            with self.subTest(files=p["Files"]):
                self.assertTrue(p.get("Copyright"))
                name = p["License"].split("\n")[0]
                # A short name alone refers to a stand-alone paragraph with the text.
                text = p["License"] if "\n" in p["License"] else texts.get(name, "")
                self.assertIn("\n", text, f"no text for the licence {name}")

    def test_changelog_is_the_release(self):
        with gzip.open(self.doc / "changelog.gz", "rt", encoding="utf-8") as f:
            text = f.read()
        r = subprocess.run(["dpkg-parsechangelog", "-l", "-"], input=text, capture_output=True,
                           text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        fields = paragraphs(r.stdout)[0]
        self.assertEqual((fields["Source"], fields["Version"]), ("vorlin", self.version))

    def test_fields_and_dependencies_of_the_linked_libraries(self):
        fields = paragraphs(run("dpkg-deb", "-f", self.deb))[0]
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("vorlin", self.version, self.arch))
        for key in ("Maintainer", "Section", "Priority", "Description"):
            self.assertTrue(fields.get(key), key)

        depends = package_names(fields["Depends"])
        # Qt's Finnish buttons come from a translation the program loads, not links.
        self.assertIn("qt6-translations-l10n", depends)
        needed = re.findall(r"^\s*NEEDED\s+(\S+)$", run("objdump", "-p", self.binary), re.M)
        self.assertIn("libQt6Widgets.so.6", needed)
        multiarch = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").strip()
        for soname in needed:
            with self.subTest(soname):
                owners = run("dpkg", "-S", f"*/{multiarch}/{soname}")
                packages = {name.split(":")[0] for line in owners.splitlines()
                            if not line.startswith("diversion ")
                            for name in line.split(": ")[0].split(", ")}
                self.assertTrue(packages & depends, f"{soname} is in {packages}, "
                                f"none of which Depends names: {fields['Depends']}")

    def test_lintian_finds_no_error_or_warning(self):
        r = subprocess.run(["lintian", "--tag-display-limit", "0", self.deb],
                           capture_output=True, text=True)
        errors = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual((errors, r.returncode), ([], 0), r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main()
