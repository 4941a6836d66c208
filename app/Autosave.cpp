#include "Autosave.h"

#include "ZoApp.h"

TAutosave::TAutosave(int quietMs, int boundMs, std::function<void()> save) : Save(std::move(save)) {
    for (QTimer* timer : {&Quiet, &Bound}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] { Run(); });
    }
    Quiet.setInterval(quietMs);
    Bound.setInterval(boundMs);
}

void TAutosave::Changed() {
    Quiet.start();
    // Not restarted: a user who never pauses would otherwise never be saved.
    if (!Bound.isActive()) Bound.start();
}

void TAutosave::Run() {
    Quiet.stop();
    Bound.stop();
    zo::RunCommand(Save);
}
