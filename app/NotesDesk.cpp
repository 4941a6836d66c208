// The notes on the desk as one program: the focus passed from note to note, and every note
// minimised and restored with the main window, which alone has a task-bar entry.
#include "Notes.h"
#include "VorlinF.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

void TNotes::FocusNext(TFormVorlin* w) {
    const std::vector<TFormVorlin*> notes = Windows();
    if (notes.empty()) return;
    const auto it = std::find(notes.begin(), notes.end(), w);
    TFormVorlin* next = (it == notes.end() || it + 1 == notes.end()) ? notes.front() : *(it + 1);
    next->raise();
    next->activateWindow();
}

void TNotes::Minimize(TFormVorlin* alone) {
    if (alone != nullptr && alone != MainWindow) {
        // Hidden first, so that going back to the normal state does not map it again.
        alone->hide();
        std::erase_if(HiddenWithApp, [alone](const auto& hidden) { return hidden.first == alone; });
        HiddenWithApp.emplace_back(alone, alone->windowState() & ~Qt::WindowMinimized);
    }
    for (TFormVorlin* note : Windows()) {
        if (note == MainWindow || !note->isVisible()) continue;
        HiddenWithApp.emplace_back(note, note->windowState());
        note->hide();
    }
    if (MainWindow != nullptr && !MainWindow->isMinimized()) MainWindow->showMinimized();
}

void TNotes::Restore() {
    std::unordered_map<const TFormVorlin*, Qt::WindowStates> hidden;
    for (const auto& [note, state] : std::exchange(HiddenWithApp, {}))
        if (note != nullptr) hidden[note] = state;
    // In the notes' order, as they were first shown.
    for (TFormVorlin* note : Windows()) {
        const auto it = hidden.find(note);
        if (it == hidden.end()) continue;
        note->setWindowState(it->second);
        note->show();
    }
    // The focus stays with the window the user restored, not the last note shown.
    if (MainWindow != nullptr) MainWindow->activateWindow();
}

void TNotes::BringToFront() {
    if (MainWindow == nullptr) return;
    if (MainWindow->isMinimized())
        MainWindow->setWindowState(MainWindow->windowState() & ~Qt::WindowMinimized);
    for (TFormVorlin* note : Windows()) note->raise();
    MainWindow->raise();
    MainWindow->activateWindow();
}
