// The application object. Of the single-instance behaviour it keeps what the program uses: an
// activation window that is raised when activated. It never asks whether another copy runs and
// never listens for one, so a second copy simply starts.
#pragma once

#include <QApplication>
#include <QPointer>

class QtSingleApplication : public QApplication
{
    Q_OBJECT

public:
    QtSingleApplication(int& argc, char** argv, bool GUIenabled = true);

    void setActivationWindow(QWidget* aw, bool activateOnMessage = true);
    QWidget* activationWindow() const { return mActivationWindow; }
    bool activatesOnMessage() const { return mActivateOnMessage; }

public slots:
    void activateWindow();

private:
    QPointer<QWidget> mActivationWindow;
    bool mActivateOnMessage = false;
};
