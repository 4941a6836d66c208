// Log-off and the next login: the desktop's session manager has every note saved when the
// session ends, ends the program with it, and starts it again on the same notes file at the
// next login where the desktop brings back the programs of the last session.
#pragma once

class QGuiApplication;

// Answers the session manager through `app`, from now on; where none runs, nothing changes.
// NotesFile is fixed before.
void JoinSession(QGuiApplication& app);
