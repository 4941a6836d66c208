"""Where the notes go when no notes file is given: beside the program when the user may write
there (a copy run from its own folder), otherwise vorlin.ini in the user's data folder, whose
missing folders are made private. The real program, offscreen, started from a copy of it in a
folder of the test's."""

import os
import pwd
import shutil
import stat
import tempfile
import unittest
from pathlib import Path

from offscreen_app import Run, vorlin_bin

START_LIMIT = 60
END_LIMIT = 60


class DefaultNotesFile(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="vorlin-default-"))
        self.root.chmod(0o755)
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        # Root may write anywhere: the program then runs as another user.
        self.account = None
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("running as root without setpriv: no folder it cannot write")
            self.account = pwd.getpwnam("nobody")
        # Where an XDG_DATA_HOME that is not there yet may be made.
        self.xdg = self.root / "xdg"
        self.xdg.mkdir()
        if self.account is not None:
            os.chown(self.xdg, self.account.pw_uid, self.account.pw_gid)

    def install(self, name, writable):
        """A copy of the program in a bin folder of its own that the user may write or not."""
        folder = self.root / f"{name} prefix" / "bin"
        folder.mkdir(parents=True)
        self.addCleanup(folder.chmod, 0o755)
        program = folder / "vorlin"
        shutil.copy2(vorlin_bin(), program)
        if writable and self.account is not None:
            os.chown(folder, self.account.pw_uid, self.account.pw_gid)
        folder.chmod(0o755 if writable else 0o555)
        return program

    def run_once(self, name, program, env):
        """Starts the program without a notes file, ends it as a log-off would (it saves),
        and returns the folder its HOME was in."""
        folder = self.root / name
        folder.mkdir(mode=0o755)
        if self.account is not None:
            os.chown(folder, self.account.pw_uid, self.account.pw_gid)
        run = Run(folder, None, self.account, env, program)
        self.addCleanup(run.kill)
        self.assertIsNotNone(run.settle(START_LIMIT), "the program ended: " + run.describe())
        self.assertEqual(run.terminate(END_LIMIT), 0, run.describe())
        return folder

    def test_notes_beside_a_program_the_user_may_write_to_else_in_the_data_folder(self):
        data = str(self.xdg / "data")
        # (name, program folder writable, XDG_DATA_HOME, the notes file from HOME's folder,
        #  the folders the program makes there)
        cases = [
            ("installed", False, None, "home/.local/share/vorlin/vorlin.ini",
             ["home/.local", "home/.local/share", "home/.local/share/vorlin"]),
            ("XDG_DATA_HOME", False, data, None, []),
            ("relative XDG_DATA_HOME", False, "data", "home/.local/share/vorlin/vorlin.ini",
             ["home/.local", "home/.local/share", "home/.local/share/vorlin"]),
            ("portable", True, None, None, []),
        ]
        for name, writable, xdg, notes, made in cases:
            with self.subTest(name):
                program = self.install(name, writable)
                folder = self.run_once(name, program, {"XDG_DATA_HOME": xdg})
                if writable:
                    expected = program.parent / "vorlin.ini"
                elif notes is None:
                    expected = Path(xdg) / "vorlin" / "vorlin.ini"
                    made = [Path(xdg), Path(xdg) / "vorlin"]
                else:
                    expected = folder / notes
                self.assertTrue(expected.is_file(), f"no notes file at {expected}")
                self.assertTrue(expected.read_bytes().startswith(b"[Note-1]\r\nText="))
                self.assertEqual(stat.S_IMODE(expected.stat().st_mode), 0o600)
                for made_folder in made:
                    self.assertEqual(stat.S_IMODE((folder / made_folder).stat().st_mode), 0o700,
                                     made_folder)
                if not writable:
                    self.assertEqual(sorted(os.listdir(program.parent)), ["vorlin"])
                shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
