/*
 * Logs each key press and mouse-button press that reaches a watched object to qDebug, then hands
 * the event to QObject's base filter, which returns false, so no event is consumed.
 */
#include "CEventDumper.h"

#include <QDebug>
#include <QEvent>

bool CEventDumper::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        qDebug() << watched << "Received key press event:" << event;
    } else if (event->type() == QEvent::MouseButtonPress) {
        qDebug() << watched << "Received mouse event:" << event;
    }
    return QObject::eventFilter(watched, event);
}
