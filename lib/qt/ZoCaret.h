// Lets the text caret rest: it stops blinking after a quiet while and blinks again at the next
// key or click, so that windows left alone cost no CPU at all.
#pragma once

#include <QObject>
#include <QTimer>

namespace zo {

class TCaretRest : public QObject {
public:
    explicit TCaretRest(int quietMs, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTimer Quiet;
    int FlashTime; // the platform's own blink period, brought back at the next input
};

} // namespace zo
