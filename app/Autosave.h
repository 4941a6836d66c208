// Saves the notes a moment after a change, so that a crash, a power cut or a killed session
// loses at most that moment's typing, however long the user goes on typing or moving notes.
#pragma once

#include <functional>
#include <QObject>
#include <QTimer>

class TAutosave : public QObject {
public:
    // `save` saves the notes when they differ from what was written last; it is only called
    // after a change: once nothing has changed for `quietMs`, and at the latest `boundMs`
    // after the first change it has not saved yet.
    TAutosave(int quietMs, int boundMs, std::function<void()> save);

    // Something changed.
    void Changed();
    // A change waits for its save.
    bool Pending() const { return Bound.isActive(); }

private:
    void Run();

    QTimer Quiet;
    QTimer Bound;
    std::function<void()> Save;
};
