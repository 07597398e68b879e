// ORV Tolvi-Setup: the switches choose the run mode, then the main window runs the program.
#include "AppSetUp.h"
#include "CloseOnSignal.h"
#include "CommandLine.h"
#include "MainWindow.h"
#include "QtSingleApplication.h"

int main(int argc, char* argv[])
{
    const int early = ReadSwitches(argc, argv, stdout);
    if (early >= 0) {
        return early;
    }
    QtSingleApplication app(argc, argv, true);
    SetUpApplication();
    MainWindow window(nullptr);
    CloseOnTerminationSignals(window);
    app.setActivationWindow(&window, true);
    return app.exec();
}
