/*
 * Sets the application's cursor flash time to 0 when a single-shot timer runs out. An
 * application-wide event filter restores the time saved at construction and restarts the timer at
 * each key, button, wheel or input-method event.
 */
#include "ZoCaret.h"

#include <QApplication>
#include <QEvent>

namespace zo {

TCaretRest::TCaretRest(int quietMs, QObject* parent)
    : QObject(parent), FlashTime(QApplication::cursorFlashTime()) {
    Quiet.setSingleShot(true);
    Quiet.setInterval(quietMs);
    // A flash time of 0 shows the caret steadily.
    connect(&Quiet, &QTimer::timeout, this, [] { QApplication::setCursorFlashTime(0); });
    qApp->installEventFilter(this);
    Quiet.start();
}

bool TCaretRest::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::Wheel:
        if (QApplication::cursorFlashTime() != FlashTime)
            QApplication::setCursorFlashTime(FlashTime);
        Quiet.start();
        break;
    default:
        break;
    }
    // The base filter returns false, so the event still reaches its receiver.
    return QObject::eventFilter(watched, event);
}

} // namespace zo
