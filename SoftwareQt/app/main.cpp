// ORV Tolvi-Setup: the switches choose the run mode, then the main window runs the program.
#include "AppSetUp.h"
#include "CloseOnSignal.h"
#include "CommandLine.h"
#include "MainWindow.h"
#include "QtSingleApplication.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    const int early = ReadSwitches(argc, argv, stdout);
    if (early >= 0) {
        return early;
    }
    // From here on a termination signal closes the window, even one that comes while the window
    // is being built or its first scan runs behind the splash screen.
    HoldTerminationSignals();
    QtSingleApplication app(argc, argv, true);
    SetUpApplication();
    MainWindow window(nullptr);
    CloseOnTerminationSignals(window);
    // A window closed before it was ever shown is no last window closed: its close ends the
    // program all the same.
    QObject::connect(&window, &MainWindow::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    app.setActivationWindow(&window, true);
    const int code = app.exec();
    if (window.WorkerLeftRunning()) {
        // A worker that never stopped may still use the window's engine: nothing is torn down
        // under it.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
