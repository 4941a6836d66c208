/*
 * Each change restarts one single-shot timer, so the save runs once changes have paused for the
 * interval.
 */
#include "Autosave.h"

#include "ZoApp.h"

TAutosave::TAutosave(int delayMs, std::function<void()> save) : Save(std::move(save)) {
    Timer.setSingleShot(true);
    Timer.setInterval(delayMs);
    connect(&Timer, &QTimer::timeout, this, [this] { Run(); });
}

void TAutosave::Changed() {
    Timer.start();
}

void TAutosave::Run() {
    zo::RunCommand(Save);
}
