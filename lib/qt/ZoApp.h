// The application object: its title, and the default error display for commands that fail.
#pragma once

#include <exception>
#include <QApplication>
#include <QLocale>

namespace zo {

QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// Qt's own texts (the standard buttons of a message box, a text control's own menu) in
// `language` from Qt's installed translation, whatever the user's locale; false, with Qt's
// English texts, when there is none for it. Replaces the language set before.
bool UseQtTexts(const QLocale& language);

// Shows the error in a message box captioned with the application's title.
void ShowException(const std::exception& error);

// Runs one command (an event handler's body). An error that escapes it is shown by
// ShowException and the command simply stops there; the program goes on. Exceptions must
// not unwind through Qt's own frames, so every handler that can fail goes through here.
// Returns false when the command failed.
template <class F> bool RunCommand(F&& command) noexcept {
    try {
        command();
        return true;
    } catch (const std::exception& error) {
        ShowException(error);
        return false;
    }
}

class TZoApplication : public QApplication {
public:
    TZoApplication(int& argc, char** argv);

    // Gives every window the program shows `icon`, as QApplication::setWindowIcon does. On
    // X11 the icon is converted for the window manager once: Qt converts it afresh, twice,
    // for every window it creates, a cost that shows with hundreds of windows.
    void SetIcon(const QIcon& icon);

    // Last line of defence for an error that escaped a handler not wrapped in RunCommand.
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace zo
