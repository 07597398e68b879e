// ORV Tolvi-Setup: the switches choose the run mode, then the main window runs the program.
#include "CommandLine.h"
#include "FormFonts.h"
#include "MainWindow.h"
#include "OrvWebSite.h"
#include "QtSingleApplication.h"

int main(int argc, char* argv[])
{
    const int early = ReadSwitches(argc, argv, stdout);
    if (early >= 0) {
        return early;
    }
    QtSingleApplication app(argc, argv, true);
    FormFonts::Install();
    QCoreApplication::setOrganizationName(QStringLiteral("ORV"));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(orv::kOrganisationDomain));
    QCoreApplication::setApplicationName(QStringLiteral("ORV Tolvi-Setup"));
    MainWindow window(nullptr);
    app.setActivationWindow(&window, true);
    return app.exec();
}
