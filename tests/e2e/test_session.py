"""Log-off and the next login under a session manager (xsmp.py): the notes
saved when it asks, the program ended with the session, and started again by
the command it registered, on the same notes file."""

import os
import shutil
import unittest
import urllib.parse

import xharness as xh
from vorlin_e2e import Vorlin, note_bytes, settle
from xsmp import SessionManager

FIRST, SECOND = "100,100,200,150", "400,150,250,180"
# UTF-8 letters and a Latin-1 byte that no text holds: the restart must name these very bytes.
NOTES = os.fsdecode("muistilaput-Työpöytä-".encode() + b"\xe4.ini")


def type_into_main(s, v, text):
    main = v.main_window()
    s.activate(main)
    s.key("ctrl+End")
    s.type_text(text)
    settle(v.app)


class LogOff(unittest.TestCase):
    def test_saved_at_log_off_ended_with_the_session_and_restarted_on_the_same_notes(self):
        with xh.XSession() as s, SessionManager(s.logs) as sm:
            joined = {"SESSION_MANAGER": sm.address}
            (s.home / NOTES).write_bytes(note_bytes((FIRST, "eka"), (SECOND, "toka")))
            # Started from a shell in another folder, as `make run` does: no path is absolute.
            program = os.path.relpath(xh.vorlin_bin(), s.dir)
            v = Vorlin(s, count=2, name=NOTES, argv=[program, "home/" + NOTES], cwd=s.dir,
                       env=joined)
            client = sm.wait("registered")[1]
            self.assertEqual(sm.wait("save-done")[1], "1")  # the save every new client gets
            program = os.path.realpath(xh.vorlin_bin())
            notes = os.path.join(os.path.realpath(s.dir), "home", NOTES)
            notes = "file://" + urllib.parse.quote(os.fsencode(notes))
            restart = sm.command("RestartCommand")
            self.assertEqual(restart[:2], [program, "-session"])
            self.assertTrue(restart[2].startswith(client + "_"), restart)
            self.assertEqual(restart[3:], [notes])
            self.assertEqual(sm.command("CloneCommand"), [program, notes])
            self.assertEqual(sm.props["RestartStyleHint"][0][0], 0)  # restart if running

            # A checkpoint: the session goes on, and the program with it.
            type_into_main(s, v, "A")
            self.assertTrue(sm.save("both", shutdown=False, interact="none"))
            self.assertEqual(v.path.read_bytes(), note_bytes((FIRST, "ekaA"), (SECOND, "toka")))
            settle(v.app)
            self.assertTrue(v.app.running)

            # The log-off saves without asking anything, though leave to is given, and the
            # program stays until the session ends: what is typed meanwhile is saved then.
            type_into_main(s, v, "B")
            self.assertTrue(sm.save("both", shutdown=True, interact="any"))
            self.assertEqual(v.path.read_bytes(), note_bytes((FIRST, "ekaAB"), (SECOND, "toka")))
            self.assertNotIn(["interact-request"], sm.seen)
            self.assertIsNone(s.find_dialog(v.app))
            type_into_main(s, v, "C")
            sm.send("die")
            self.assertEqual(v.app.wait(10), 0)
            sm.wait("closed")
            self.assertEqual(v.path.read_bytes(), note_bytes((FIRST, "ekaABC"), (SECOND, "toka")))

            # The next login: the command as registered, from the manager's own folder.
            v = Vorlin(s, count=2, name=NOTES, argv=restart, cwd="/", env=joined)
            self.assertEqual(sm.wait("registered")[1:], [client, client])
            type_into_main(s, v, "D")
            sm.send("die")
            self.assertEqual(v.app.wait(10), 0)
            self.assertEqual(v.path.read_bytes(), note_bytes((FIRST, "ekaABCD"), (SECOND, "toka")))

    def test_notes_that_cannot_be_saved_hold_the_log_off_back(self):
        with xh.XSession() as s, SessionManager(s.logs) as sm:
            folder = s.home / "kansio"
            folder.mkdir()
            # No rescue file can be made either: a file where the data folder would be.
            taken = s.home / "ei-kansio"
            taken.write_bytes(b"")
            v = Vorlin(s, name="kansio/notes.ini",
                       env={"SESSION_MANAGER": sm.address, "XDG_DATA_HOME": str(taken)})
            sm.wait("save-done")
            type_into_main(s, v, "x")
            xh.wait_file_bytes(v.path, lambda b: b"\r\nx\r\n" in b)  # no autosave is left
            shutil.rmtree(folder)

            # With leave to show errors: shown, and the log-off is cancelled.
            sm.send("save", "both", "1", "errors")
            sm.wait("interact-request")
            s.activate(s.wait_dialog(v.app, "Vorlin"))
            s.key("Return")
            self.assertEqual(sm.wait("interact-done")[1], "1")
            self.assertEqual(sm.wait("save-done")[1], "0")

            # Without: nothing is shown, the save says it failed, and the program, with its
            # notes saved nowhere, outlives the session's end rather than lose them.
            error = f"Cannot create file {v.path}"
            self.assertFalse(sm.save("both", shutdown=True, interact="none"))
            self.assertEqual(v.app.stderr_text().count(error), 1)
            sm.send("die")
            xh.wait_until(lambda: v.app.stderr_text().count(error) == 2, 10,
                          lambda _: f"the end's save to fail; stderr:\n{v.app.stderr_tail()}")
            settle(v.app)
            self.assertTrue(v.app.running)
            self.assertIsNone(s.find_dialog(v.app))

            folder.mkdir()
            self.assertTrue(sm.save("both", shutdown=True, interact="none"))
            sm.send("die")
            self.assertEqual(v.app.wait(10), 0)
            self.assertIn(b"\r\nx\r\n", v.path.read_bytes())


if __name__ == "__main__":
    unittest.main()
