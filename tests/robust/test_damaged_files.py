"""The real program, offscreen, on damaged, odd and unusable notes files.

Every file must let the program start and keep running, without a crash or a hang. On SIGTERM
the program saves and ends with 0; when neither the notes file nor the file beside it can take
the save, the notes go to a rescue file in the user's data folder, and only when that cannot be
written either does the program stay open with the error, to be killed. Whatever happens, no text
of the original file may be lost: either the program took all of it into notes, which the
saved file then holds, or the original is kept byte for byte, as the notes file itself or as
a copy <notes file>.bak (.bak.1, .bak.2 ... when taken) beside it.
"""

import errno
import os
import pwd
import re
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from offscreen_app import Run, catches_sigterm, cpu_and_state

CORPUS = Path(__file__).resolve().parent / "corpus"
KEEP_ORIGINAL = "original kept"
START_LIMIT = 90
END_LIMIT = 60

# What each file of the corpus must give: KEEP_ORIGINAL when it holds text the program cannot
# take into notes, otherwise the texts of the notes the saved file must hold.
CORPUS_CASES = {
    "random_bytes.bin": KEEP_ORIGINAL,
    "nul_bytes.ini": KEEP_ORIGINAL,
    "headers_without_keys.ini": KEEP_ORIGINAL,
    "duplicate_numbers.ini": KEEP_ORIGINAL,
    "section_gap.ini": KEEP_ORIGINAL,
    # Byte 26 ends the file for the reader: the notes after it are not read, so the original
    # is kept.
    "eof_byte_inside.ini": KEEP_ORIGINAL,
    # Text that is not UTF-8 is read as Windows-1252, a guess: the original is kept.
    "latin1_text.ini": KEEP_ORIGINAL,
    "headers_only.ini": [b"", b""],
    "cr_line_ends.ini": [b"osta maitoa\r\nja leip\xc3\xa4\xc3\xa4", b"toinen"],
    "lf_line_ends.ini": [b"osta maitoa\r\nja leip\xc3\xa4\xc3\xa4", b"toinen"],
    "cut_off.ini": [b"yksi", b"kesken j"],
    "nul_in_text.ini": [b"ab\0cd"],
    # A window of 99999999 x 99999999 would need a backing store that cannot be allocated.
    "huge_placement.ini": [b"iso"],
}


def lock_of(notes):
    """The name of the lock file the program keeps beside the notes file."""
    return f".{notes.name}.lock"


def saved_texts(data):
    """The note texts of a notes file as the program writes it."""
    lines = data.split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    notes = []
    for line in lines:
        if line == b"[Note-%d]" % (len(notes) + 1):
            notes.append([])
        elif not notes:
            raise AssertionError(f"the saved file does not start with [Note-1]: {data[:80]!r}")
        else:
            notes[-1].append(line)
    texts = []
    for body in notes:
        if not body or not body[0].startswith(b"Text="):
            raise AssertionError(f"a saved note without its Text= line: {body[:3]!r}")
        text = b"\r\n".join(body[1:])
        while text.endswith(b"\r\n"):
            text = text[:-2]
        texts.append(text)
    return texts


class NotesFileCase:
    """One notes file in a folder of its own, and what the program must leave of it."""

    def __init__(self, root, name, original, expected):
        self.name = name
        self.folder = Path(root) / "notes"
        self.folder.mkdir(parents=True)
        self.path = self.folder / name
        self.path.write_bytes(original)
        self.original = original
        self.expected = expected
        self.run = Run(root, self.path)

    def check_files(self, test):
        if self.expected is KEEP_ORIGINAL:
            kept = [p.name for p in sorted(self.folder.iterdir())
                    if (p == self.path or p.name.startswith(self.path.name + ".bak"))
                    and p.is_file() and p.read_bytes() == self.original]
            test.assertTrue(kept, "the original is neither the notes file any more nor kept "
                            f"as a .bak copy; the folder holds {sorted(os.listdir(self.folder))}")
        else:
            test.assertEqual(saved_texts(self.path.read_bytes()), self.expected)


class DamagedFiles(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="vorlin-robust-"))
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, name, original, expected):
        case = NotesFileCase(self.root / name, name, original, expected)
        self.runs.append(case.run)
        return case

    def test_each_file_loads_saves_and_keeps_its_text(self):
        cases = [self.start(name, (CORPUS / name).read_bytes(), expected)
                 for name, expected in CORPUS_CASES.items()]
        # One line of 20 MB: a reader that kept it in lines of a fixed size would cut it.
        cases.append(self.start("twenty_megabyte_line.ini", b"x" * (20 << 20), KEEP_ORIGINAL))
        # A note of one 20 MB line: the window must lay it out and come to rest.
        line = b"sana " * (4 << 20)
        cases.append(self.start("twenty_megabyte_note.ini",
                                b"[Note-1]\r\nText=10,20,187,160\r\n" + line + b"\r\n\r\n",
                                [line]))
        # A note of one 2 MB word, which word wrap must break anywhere: broken at word
        # boundaries, it took time in the square of its length, minutes.
        word = b"0123456789abcdef" * (1 << 17)
        cases.append(self.start("two_megabyte_word.ini",
                                b"[Note-1]\r\nText=10,20,187,160\r\n" + word + b"\r\n\r\n",
                                [word]))
        # All programs start at once; each is checked once it has settled.
        for case in cases:
            with self.subTest(case.name):
                run = case.run
                self.assertIsNotNone(run.settle(START_LIMIT),
                                     "the program did not keep running: " + run.describe())
                self.assertEqual(run.terminate(END_LIMIT), 0,
                                 "SIGTERM did not save and end: " + run.describe())
                case.check_files(self)


class UnusableNotesFiles(unittest.TestCase):
    """Notes files the program cannot read: it leaves them as they are and saves the notes of
    the run beside them (<notes file>.new), so that SIGTERM still saves and ends. Where neither
    can be written, SIGTERM saves the notes to a rescue file and ends; only when that cannot be
    made either does the program stay open with the error. Beside the notes file the program
    keeps its lock."""

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="vorlin-robust-"))
        self.root.chmod(0o755)
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def check_stays_open(self, run):
        self.check_stays_open_after_sigterm(run)
        run.kill()

    def check_stays_open_after_sigterm(self, run):
        self.runs.append(run)
        self.assertIsNotNone(run.settle(START_LIMIT),
                             "the program did not keep running: " + run.describe())
        self.assertIsNone(run.terminate(END_LIMIT),
                          "the save cannot succeed, yet the program ended: " + run.describe())

    def check_saves_beside(self, run, notes):
        self.runs.append(run)
        self.assertIsNotNone(run.settle(START_LIMIT),
                             "the program did not keep running: " + run.describe())
        self.assertEqual(run.terminate(END_LIMIT), 0,
                         "SIGTERM did not save and end: " + run.describe())
        beside = notes.with_name(notes.name + ".new")
        self.assertEqual(saved_texts(beside.read_bytes()), [b""])

    def test_a_file_size_limit_below_the_notes_fails_the_saves_and_keeps_the_notes(self):
        # Notes of 200 KB under a limit of 100 KB (ulimit -f): every save, the rescue file's
        # too, fails with its error (shown in a box), and the program stays open with the notes
        # in their windows, the notes file as it was.
        folder = self.root / "notes"
        folder.mkdir()
        notes = folder / "notes.ini"
        lines = b"".join(b"rivi %d\r\n" % n for n in range(25000))
        original = b"[Note-1]\r\nText=100,100,200,150\r\n" + lines + b"\r\n"
        self.assertGreater(len(original), 200 * 1024)
        notes.write_bytes(original)
        run = Run(self.root, notes, file_size_limit=100 * 1024)
        self.check_stays_open_after_sigterm(run)
        self.assertEqual(notes.read_bytes(), original)
        self.assertEqual(sorted(os.listdir(folder)), [lock_of(notes), notes.name])
        # The limit lifted, the next request to end saves the notes still in the window.
        resource.prlimit(run.proc.pid, resource.RLIMIT_FSIZE,
                         (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        self.assertEqual(run.terminate(END_LIMIT), 0, "SIGTERM did not save and end: "
                         + run.describe())
        self.assertEqual(saved_texts(notes.read_bytes()), [lines[:-2]])

    def test_notes_file_that_is_a_directory(self):
        # A directory given as the argument means <directory>/<program>.ini: make that a
        # directory too.
        folder = self.root / "notes"
        notes = folder / (Path(os.environ.get("VORLIN_BIN", "vorlin")).stem + ".ini")
        notes.mkdir(parents=True)
        (notes / "inside.txt").write_bytes(b"ei kosketa\r\n")
        self.check_saves_beside(Run(self.root, folder), notes)
        self.assertEqual(sorted(os.listdir(folder)),
                         [lock_of(notes), notes.name, notes.name + ".new"])
        self.assertEqual(os.listdir(notes), ["inside.txt"])
        self.assertEqual((notes / "inside.txt").read_bytes(), b"ei kosketa\r\n")

    def check_rescued(self, run, notes):
        """SIGTERM ends the run with its notes in one new private file in HOME's data folder."""
        self.runs.append(run)
        self.assertIsNotNone(run.settle(START_LIMIT),
                             "the program did not keep running: " + run.describe())
        self.assertEqual(run.terminate(END_LIMIT), 0,
                         "SIGTERM did not rescue the notes and end: " + run.describe())
        folder = self.root / "home" / ".local" / "share" / "vorlin"
        names = os.listdir(folder)
        self.assertEqual(len(names), 1, names)
        name = rf"^{re.escape(notes.name)}\.\d{{8}}-\d{{6}}\.{run.proc.pid}$"
        self.assertRegex(names[0], name)
        rescue = folder / names[0]
        self.assertEqual(saved_texts(rescue.read_bytes()), [b""])
        self.assertEqual(stat.S_IMODE(folder.stat().st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(rescue.stat().st_mode), 0o600)
        self.assertIn(str(rescue), run.stderr_text())

    def plain_user(self):
        """The account a case about file modes runs as: nobody when run by root, whom modes
        do not stop; None for anyone else."""
        if os.geteuid() != 0:
            return None
        if shutil.which("setpriv") is None:
            self.skipTest("running as root without setpriv: no way to make a folder read-only "
                          "to the program")
        return pwd.getpwnam("nobody")

    def test_notes_file_in_a_missing_directory(self):
        notes = self.root / "missing" / "notes.ini"
        self.check_rescued(Run(self.root, notes), notes)
        self.assertFalse(notes.parent.exists())

    def test_notes_file_where_nothing_anywhere_can_be_saved(self):
        notes = self.root / "missing" / "notes.ini"
        # The data folder's place is taken by a file: no rescue file can be made either.
        taken = self.root / "not-a-folder"
        taken.write_bytes(b"")
        self.check_stays_open(Run(self.root, notes, env={"XDG_DATA_HOME": str(taken)}))
        self.assertFalse(notes.parent.exists())

    def test_neither_the_notes_file_nor_the_file_beside_it_can_be_written(self):
        account = self.plain_user()
        folder = self.root / "read-only"
        folder.mkdir(mode=0o555)
        for notes in (folder / "notes.ini", Path("/dev/zero")):
            with self.subTest(notes=str(notes)):
                before = sorted(os.listdir(notes.parent))
                shutil.rmtree(self.root / "home", ignore_errors=True)
                self.check_rescued(Run(self.root, notes, account), notes)
                self.assertEqual(sorted(os.listdir(notes.parent)), before)

    def test_notes_file_that_cannot_be_read(self):
        original = (CORPUS / "duplicate_numbers.ini").read_bytes()
        folder = self.root / "notes"
        folder.mkdir()
        notes = folder / "notes.ini"
        notes.write_bytes(original)
        notes.chmod(0)
        account = None
        if os.geteuid() == 0:
            # Root reads any file: run the program as nobody, in a folder of its own, so that
            # only the missing read permission stands in its way.
            if shutil.which("setpriv") is None:
                self.skipTest("running as root without setpriv: no way to make a file "
                              "unreadable to the program")
            account = pwd.getpwnam("nobody")
            os.chown(folder, account.pw_uid, account.pw_gid)
        elif os.access(notes, os.R_OK):
            self.skipTest("this user can read a file of mode 000")
        self.check_saves_beside(Run(self.root, notes, account), notes)
        self.assertEqual(sorted(os.listdir(folder)),
                         [lock_of(notes), "notes.ini", "notes.ini.new"])
        self.assertEqual(stat.S_IMODE(notes.stat().st_mode), 0)
        notes.chmod(0o600)
        self.assertEqual(notes.read_bytes(), original)

    def test_notes_file_that_is_a_fifo(self):
        # Opened for reading as a file, a FIFO waits for a writer: the program would never
        # show its window.
        folder = self.root / "notes"
        folder.mkdir()
        notes = folder / "notes.ini"
        os.mkfifo(notes)
        run = Run(self.root, notes)
        self.runs.append(run)
        self.assertIsNotNone(run.settle(START_LIMIT),
                             "the program did not keep running: " + run.describe())
        # A writer that does not wait finds a reader even in one still waiting in open: here
        # there must be none.
        try:
            os.close(os.open(notes, os.O_WRONLY | os.O_NONBLOCK))
            self.fail("the program holds the FIFO open for reading, or waits to")
        except OSError as error:
            self.assertEqual(error.errno, errno.ENXIO, error)
        self.check_saves_beside(run, notes)
        self.assertEqual(sorted(os.listdir(folder)),
                         [lock_of(notes), "notes.ini", "notes.ini.new"])
        self.assertTrue(stat.S_ISFIFO(notes.lstat().st_mode))

    def test_a_link_planted_by_another_user_is_not_followed(self):
        # In a folder everyone may write to, another user made the notes file's name a link to
        # a private file of the user: it must be neither read, copied nor replaced.
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to act as two other users")
        user = pwd.getpwnam("nobody")
        planter = 64002
        private_folder = self.root / "private"
        private_folder.mkdir(mode=0o700)
        private = private_folder / "secret.txt"
        private.write_bytes(b"salasana\r\n")
        private.chmod(0o600)
        for path in (private_folder, private):
            os.chown(path, user.pw_uid, user.pw_gid)
        shared = self.root / "shared"
        shared.mkdir()
        shared.chmod(0o1777)
        notes = shared / "notes.ini"
        subprocess.run(["setpriv", f"--reuid={planter}", f"--regid={planter}", "--clear-groups",
                        "--", "ln", "-s", str(private), str(notes)], check=True)
        self.check_saves_beside(Run(self.root, notes, user), notes)
        self.assertEqual(os.readlink(notes), str(private))
        self.assertEqual(private.read_bytes(), b"salasana\r\n")
        self.assertEqual(stat.S_IMODE(private.stat().st_mode), 0o600)
        beside = shared / "notes.ini.new"
        self.assertEqual(stat.S_IMODE(beside.stat().st_mode), 0o600)
        self.assertEqual(beside.stat().st_uid, user.pw_uid)
        self.assertFalse([name for name in os.listdir(shared) if ".bak" in name])

    def test_a_file_planted_by_another_user_is_not_written(self):
        # In a folder everyone may write to, another user made the notes file, open to all, to
        # catch the notes: before the start, or after it and before the save.
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to act as two other users")
        user = pwd.getpwnam("nobody")
        planter = ["setpriv", "--reuid=64002", "--regid=64002", "--clear-groups", "--"]
        for when in ("before the start", "after the start"):
            with self.subTest(when=when):
                shared = self.root / when.replace(" ", "-")
                shared.mkdir()
                shared.chmod(0o1777)
                notes = shared / "notes.ini"
                plant = planter + ["sh", "-c", 'umask 0; printf ansa > "$0"', str(notes)]
                if when == "before the start":
                    subprocess.run(plant, check=True)
                    run = Run(self.root, notes, user)
                    self.check_saves_beside(run, notes)
                else:
                    shutil.rmtree(self.root / "home", ignore_errors=True)
                    run = Run(self.root, notes, user)
                    self.runs.append(run)
                    self.assertIsNotNone(run.settle(START_LIMIT), run.describe())
                    subprocess.run(plant, check=True)
                    self.check_rescued(run, notes)
                    self.assertIn("Owned by another user in a shared folder", run.stderr_text())
                self.assertEqual(notes.read_bytes(), b"ansa")
                self.assertEqual(notes.stat().st_uid, 64002)


def many_notes(count, word):
    """A notes file of `count` small notes at varied places, and their texts."""
    texts = [b"%s %d" % (word, n) for n in range(1, count + 1)]
    notes = b"".join(b"[Note-%d]\r\nText=%d,%d,187,160\r\n%s\r\n\r\n"
                     % (n, 10 + n % 900, 20 + n % 700, text) for n, text in enumerate(texts, 1))
    return notes, texts


class ManyNotesEndedEarly(unittest.TestCase):
    """A file of more notes than the program opens in windows, ended by SIGTERM while it opens
    them: every note of the file is saved, those in windows and those not."""

    COUNT = 50000

    def test_sigterm_while_the_notes_open_saves_them_all(self):
        root = Path(tempfile.mkdtemp(prefix="vorlin-robust-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        original, texts = many_notes(self.COUNT, b"lappu")
        case = NotesFileCase(root, "many.ini", original, texts)
        run = case.run
        self.addCleanup(run.kill)
        # Once it answers the signal and has begun to open windows: a second of processor
        # time is a few hundred notes, and opening 10,000 takes far longer.
        start = time.monotonic()
        while not (catches_sigterm(run.proc.pid) and (cpu_and_state(run.proc.pid) or (0,))[0] >= 100):
            self.assertIsNone(run.proc.poll(), "the program ended: " + run.describe())
            self.assertLess(time.monotonic() - start, START_LIMIT,
                            "the program never began: " + run.describe())
            time.sleep(0.05)
        run.proc.send_signal(signal.SIGTERM)
        self.assertEqual(run.wait(END_LIMIT), 0, "SIGTERM did not save and end: "
                         + run.describe())
        case.check_files(self)


class ManyNotes(unittest.TestCase):
    """10,000 sections are 10,000 note windows. Slow (minutes on two cores), so this runs once
    and on its own; the time to start is printed."""

    COUNT = 10000
    START_LIMIT = 300
    END_LIMIT = 300

    def test_ten_thousand_notes_start_and_are_saved(self):
        root = Path(tempfile.mkdtemp(prefix="vorlin-robust-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        original, texts = many_notes(self.COUNT, b"muistilappu")
        case = NotesFileCase(root, "many.ini", original, texts)
        self.addCleanup(case.run.kill)
        took = case.run.settle(self.START_LIMIT)
        self.assertIsNotNone(took, "the program did not keep running: " + case.run.describe())
        print(f"\n{self.COUNT} notes: the program settled {took:.1f} s after its start",
              flush=True)
        self.assertEqual(case.run.terminate(self.END_LIMIT), 0,
                         "SIGTERM did not save and end: " + case.run.describe())
        case.check_files(self)


if __name__ == "__main__":
    unittest.main()
