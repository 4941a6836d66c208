"""One copy per notes file: the real program, offscreen, started more than once on one file.

The lock belongs to the notes file, whatever the TMPDIR or runtime folder of each start: a
second start finds it held and hands over to the first through the user's runtime folder, or
says that it cannot reach the first. A lock file that another user put there first is shown
as a failure, and the program runs. A flood of connections to the first copy takes none of the
descriptors its saves need.
"""

import os
import pwd
import resource
import select
import shutil
import socket
import tempfile
import time
import unittest
from pathlib import Path

from offscreen_app import Run
from test_damaged_files import lock_of, saved_texts

START_LIMIT = 60
END_LIMIT = 60
STORED = b"[Note-1]\r\nText=100,100,200,150\r\neka\r\n\r\n"
UNREACHABLE = "is in use by another instance, which does not answer"
# The usual limit of open files, and more connections than it allows.
OPEN_FILES = 1024
FLOOD = 1100


def other_account(test):
    """The user to run the program as where the test is about another user than the one who
    owns the folder; None when this user is not root, so that permissions bind it already."""
    if os.geteuid() != 0:
        return None
    if shutil.which("setpriv") is None:
        test.skipTest("running as root without setpriv: no way to run the program as another "
                      "user")
    return pwd.getpwnam("nobody")


def close_all(connections):
    for connection in connections:
        connection.close()


class OneCopy(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="vorlin-onecopy-"))
        # Reachable for a program that runs as another user.
        self.root.chmod(0o755)
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.kill()
        for folder, _, _ in os.walk(self.root):
            os.chmod(folder, 0o755)
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, name, notes, account=None, runtime_of=None):
        """A start with a HOME, TMPDIR and runtime folder of its own; the runtime folder is
        that of the run `runtime_of` when given, as for two starts in one session."""
        folder = self.root / name
        folder.mkdir(mode=0o755)
        env = None if runtime_of is None else {"XDG_RUNTIME_DIR": str(runtime_of.root / "runtime")}
        run = Run(folder, notes, account, env)
        self.runs.append(run)
        return run

    def assert_runs(self, run):
        self.assertIsNotNone(run.settle(START_LIMIT),
                             "the program did not keep running: " + run.describe())

    def notes_folder(self, mode, owner=None):
        folder = self.root / "notes"
        folder.mkdir()
        notes = folder / "notes.ini"
        notes.write_bytes(STORED)
        if owner is not None:
            os.chown(notes, owner.pw_uid, owner.pw_gid)
        folder.chmod(mode)
        return folder, notes

    def test_a_second_start_with_another_tmpdir_hands_over_and_ends(self):
        _, notes = self.notes_folder(0o755)
        first = self.start("first", notes)
        self.assert_runs(first)
        second = self.start("second", notes, runtime_of=first)
        self.assertEqual(second.wait(START_LIMIT), 0, second.describe())
        # The first copy is the one on the file, and it still saves and ends as usual.
        self.assertEqual(first.terminate(END_LIMIT), 0, first.describe())
        self.assertEqual(saved_texts(notes.read_bytes()), [b"eka"])

    def test_names_that_differ_only_in_bytes_no_text_holds_are_two_files(self):
        folder = self.root / "notes"
        folder.mkdir()
        # Both decode to "muistio-\ufffd.ini".
        names = [os.fsdecode(b"muistio-" + byte + b".ini") for byte in (b"\xe4", b"\xf6")]
        for name in names:
            (folder / name).write_bytes(STORED)
        first = self.start("first", folder / names[0])
        self.assert_runs(first)
        second = self.start("second", folder / names[1], runtime_of=first)
        self.assert_runs(second)
        for run in (first, second):
            self.assertEqual(run.terminate(END_LIMIT), 0, run.describe())

    def test_a_notes_file_in_a_read_only_folder_carries_the_lock_itself(self):
        account = other_account(self)
        # Handed out: readable by all, writable by its owner only (or by nobody, for a user
        # that is not root).
        folder, notes = self.notes_folder(0o755 if account is not None else 0o555)
        first = self.start("first", notes, account)
        self.assert_runs(first)
        second = self.start("second", notes, account, runtime_of=first)
        self.assertEqual(second.wait(START_LIMIT), 0, second.describe())
        # A start that cannot reach the first (another session's runtime folder) still finds
        # the file locked: the lock is not kept in the runtime folder.
        third = self.start("third", notes, account)
        third.wait_stderr(f"{notes} {UNREACHABLE}", START_LIMIT)
        self.assertEqual(os.listdir(folder), ["notes.ini"])
        self.assertEqual(notes.read_bytes(), STORED)

    def test_a_lock_file_planted_by_another_user_is_shown_and_the_program_runs(self):
        account = other_account(self)
        if account is None:
            self.skipTest("another user's file needs root to put it there")
        # A shared folder where everyone may create files and only remove their own.
        folder, notes = self.notes_folder(0o1777, owner=account)
        lock = folder / lock_of(notes)
        lock.write_bytes(b"")
        run = self.start("run", notes, account)
        self.assert_runs(run)
        # Written before the program's windows appear: there once it has settled.
        self.assertIn(f"Cannot lock file {lock}: owned by another user", run.stderr_text())
        self.assertEqual(run.terminate(END_LIMIT), 0,
                         "SIGTERM did not save and end: " + run.describe())
        self.assertEqual(saved_texts(notes.read_bytes()), [b"eka"])
        self.assertEqual((lock.stat().st_uid, lock.read_bytes()), (0, b""))

    def test_a_flood_of_silent_connections_leaves_the_program_saving(self):
        # Each connection the program held would take a descriptor that its save needs.
        notes = self.root / "notes.ini"
        run = self.start("run", notes)
        self.assert_runs(run)
        resource.prlimit(run.proc.pid, resource.RLIMIT_NOFILE, (OPEN_FILES, OPEN_FILES))
        channel = next(path for path in (run.root / "runtime").iterdir() if path.is_socket())
        ours = resource.getrlimit(resource.RLIMIT_NOFILE)
        if ours[0] < 2 * FLOOD:
            # Raising the hard limit takes root, as the tests run.
            resource.setrlimit(resource.RLIMIT_NOFILE, (2 * FLOOD, max(ours[1], 2 * FLOOD)))
            self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, ours)
        flood = []
        self.addCleanup(close_all, flood)
        poller = select.poll()
        for _ in range(FLOOD):
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.setblocking(False)
            try:
                connection.connect(str(channel))
            except BlockingIOError:
                # The queue of connections is full: the program holds no more of them.
                connection.close()
                continue
            flood.append(connection)
            poller.register(connection, select.POLLIN)
        # A connection the program dropped reads as ended; until then it holds what it took.
        deadline = time.monotonic() + START_LIMIT
        while not poller.poll(100):
            self.assertLess(time.monotonic(), deadline,
                            "no silent connection was dropped: " + run.describe())
        self.assertEqual(run.terminate(END_LIMIT), 0,
                         "SIGTERM did not save and end under the flood: " + run.describe())
        self.assertEqual(saved_texts(notes.read_bytes()), [b""])


if __name__ == "__main__":
    unittest.main()
