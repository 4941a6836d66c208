// Saves the notes a moment after the last change, so that a crash, a power cut or a killed
// session loses at most that moment's typing.
#pragma once

#include <functional>
#include <QObject>
#include <QTimer>

class TAutosave : public QObject {
public:
    // `save` saves the notes when they differ from what was written last; it is only called
    // after a change and a quiet `delayMs`.
    TAutosave(int delayMs, std::function<void()> save);

    // Something changed: the save comes once nothing has changed for the delay.
    void Changed();
    // A change waits for its save.
    bool Pending() const { return Timer.isActive(); }

private:
    void Run();

    QTimer Timer;
    std::function<void()> Save;
};
