/*
 * Keeps a guarded pointer to one window and, when activated, brings it back from minimized, raises
 * it and focuses it; with no window set, activation does nothing.
 */
#include "QtSingleApplication.h"

#include <QWidget>

QtSingleApplication::QtSingleApplication(int& argc, char** argv, bool GUIenabled)
    : QApplication(argc, argv, GUIenabled ? ApplicationFlags : 0)
{}

void QtSingleApplication::setActivationWindow(QWidget* aw, bool activateOnMessage)
{
    mActivationWindow = aw;
    mActivateOnMessage = activateOnMessage;
}

void QtSingleApplication::activateWindow()
{
    if (!mActivationWindow) {
        return;
    }
    // Clears only the minimized bit, so a maximized or full-screen window stays so.
    mActivationWindow->setWindowState(mActivationWindow->windowState() & ~Qt::WindowMinimized);
    mActivationWindow->raise();
    mActivationWindow->activateWindow();
}
