// Log-off and the next login: the desktop's session manager has every note saved when the
// session ends, ends the program with it, and starts it again on the same notes file at the
// next login where the desktop brings back the programs of the last session.
#pragma once

class QGuiApplication;
class TNotes;

// Answers the session manager through `app` for `notes`, from now on; where none runs, nothing
// changes.
void JoinSession(QGuiApplication& app, TNotes& notes);
