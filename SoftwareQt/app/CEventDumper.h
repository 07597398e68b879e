// A debugging event filter: logs key and mouse-button presses of the objects it watches and lets
// every event through. Install it on an object while chasing an input problem.
#pragma once

#include <QObject>

class CEventDumper : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
