"""The notes file's save killed at random moments and run out of disk space.

Both go through killsave, a helper that runs the program's own save code (BuildNotesFile, then
zo::WriteFileAtomic, as SaveAllNotes does) on fixed sets of 200 notes.
"""

import os
import random
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

KILLS = 200


def killsave(*args, check=True):
    path = os.environ.get("KILLSAVE_BIN")
    if not path:
        raise unittest.SkipTest("KILLSAVE_BIN is not set: point it at the built killsave helper")
    return subprocess.run([path, *map(str, args)], capture_output=True, check=check)


class KilledSave(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="vorlin-killsave-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.notes = self.dir / "notes.ini"

    def temporaries(self):
        others = sorted(set(os.listdir(self.dir)) - {self.notes.name})
        for name in others:
            self.assertRegex(name, r"^notes\.ini\.tmp\d+$", "a file that is no temporary")
        return others

    def test_a_kill_at_any_moment_leaves_one_whole_set(self):
        sets = {killsave("print", name).stdout: name for name in ("A", "B")}
        self.assertEqual(len(sets), 2)
        killsave("save", self.notes, "A")
        self.assertEqual(self.temporaries(), [], "a finished save left a temporary file")

        # Kills spread over the first few saves of each run: the moments between open, write,
        # flush and rename are all hit, whatever the disk's speed.
        started = time.monotonic()
        killsave("save", self.notes, "B")
        one_save = time.monotonic() - started
        seed = random.randrange(1 << 30)
        rnd = random.Random(seed)
        seen = {"A": 0, "B": 0}
        left = 0
        for kill in range(1, KILLS + 1):
            proc = subprocess.Popen([os.environ["KILLSAVE_BIN"], "loop", str(self.notes)])
            time.sleep(rnd.uniform(0, 3 * one_save))
            proc.kill()
            proc.wait()
            where = f"kill {kill} of {KILLS} (random seed {seed})"
            self.assertTrue(self.notes.exists(), f"{where}: the notes file is gone")
            data = self.notes.read_bytes()
            self.assertTrue(data in sets, f"{where}: the notes file is neither set but "
                            f"{len(data)} bytes starting {data[:60]!r}")
            seen[sets[data]] += 1
            temporaries = len(self.temporaries())
            self.assertLessEqual(temporaries - left, 1,
                                 f"{where}: one kill left more than one temporary file")
            left = temporaries
        print(f"\n{KILLS} kills: the file held A {seen['A']} times, B {seen['B']} times; "
              f"{left} temporary files were left behind", flush=True)


# Runs as root in a mount namespace of its own (or as root in the test's, when namespaces are
# not available): a 64 KiB tmpfs holds set A; a filler file takes all but 8 KiB of the rest; then
# the save of the large set must fail.
FULL_DISK_SCRIPT = r"""
disk=$1 killsave=$2 out=$3
mount -t tmpfs -o size=64k vorlin-full "$disk" || exit 0
trap 'umount "$disk"' EXIT
touch "$out/mounted"
set -e
"$killsave" save "$disk/notes.ini" A
dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null || true
truncate -s -8k "$disk/filler"
if "$killsave" save "$disk/notes.ini" BIG 2>"$out/error"; then
  echo saved >"$out/result"
else
  echo failed >"$out/result"
fi
cp "$disk/notes.ini" "$out/after"
ls -A "$disk" >"$out/listing"
"""


class FullDisk(unittest.TestCase):
    def run_on_small_disk(self, disk, out):
        runners = []
        if shutil.which("unshare"):
            runners.append(["unshare", "-rm"])
        if os.geteuid() == 0:
            runners.append([])
        for runner in runners:
            proc = subprocess.run(
                runner + ["sh", "-c", FULL_DISK_SCRIPT, "sh", str(disk),
                          os.environ["KILLSAVE_BIN"], str(out)],
                capture_output=True, text=True, timeout=60)
            if (out / "mounted").exists():
                self.assertEqual(proc.returncode, 0, proc.stderr)
                return
        self.skipTest("cannot mount a small tmpfs: neither unshare -rm nor root")

    def test_a_save_that_does_not_fit_fails_and_leaves_the_old_file(self):
        set_a = killsave("print", "A").stdout
        self.assertGreater(len(killsave("print", "BIG").stdout), 64 << 10)
        root = Path(tempfile.mkdtemp(prefix="vorlin-fulldisk-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        disk, out = root / "disk", root / "out"
        disk.mkdir()
        out.mkdir()
        self.run_on_small_disk(disk, out)

        self.assertEqual((out / "result").read_text().strip(), "failed")
        self.assertEqual((out / "error").read_text().strip(), f"Disk full: {disk}/notes.ini")
        self.assertEqual((out / "after").read_bytes(), set_a)
        self.assertEqual((out / "listing").read_text().split(), ["filler", "notes.ini"])


if __name__ == "__main__":
    unittest.main()
