// Times process start to the main window shown (splash gone) in a process of its own: the program
// with one simulated device on the USB test bed, and a bare Qt main window started the same way.
// Prints the median of a few runs of each; the last line is ratio_vs_bare_window=<program / bare>.
//
//   umockdev-wrapper build/bench/startup/startup_bench [runs]
//
// Children run with the display the bench was given (QT_QPA_PLATFORM=offscreen, or under
// xvfb-run). Each child lays out its own test bed with one device first, the bare window's too:
// the bed answers the terminal calls of its own process only (a termios record is passed by
// address).
#include "MainWindow.h"
#include "ModelTable.h"
#include "OrvWebSite.h"
#include "QtSingleApplication.h"
#include "SimulatedDevice.h"
#include "UsbTestBed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kShown = "shown";
constexpr int kChildLimitMs = 60000;

// Tells the parent the moment a main window is shown, then ends the process at once.
class ShownReporter : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMainWindow*>(watched)) {
            std::printf("%s\n", kShown);
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }
};

// One simulated device on a test bed of this process, for as long as it lives.
struct DeviceOnBed
{
    DeviceOnBed()
        : device(Options())
    {
        if (!device.start() || bed.plug(device, "SN-BENCH") < 0) {
            std::fprintf(stderr,
                         "startup_bench: no simulated device on the test bed (run under umockdev-wrapper)\n");
            std::exit(1);
        }
    }
    static devsim::DeviceOptions Options()
    {
        devsim::DeviceOptions options;
        options.model = devsim::ModelTable::find("PELMORA");
        options.identity.serial = "SN-BENCH";
        return options;
    }

    UsbTestBed bed;
    devsim::SimulatedDevice device;
};

int RunBareWindow(int argc, char** argv)
{
    DeviceOnBed plugged;
    QApplication app(argc, argv);
    ShownReporter reporter;
    app.installEventFilter(&reporter);
    QMainWindow window;
    window.show();
    return app.exec();
}

// What the program's main does.
int RunProgram(int argc, char** argv)
{
    DeviceOnBed plugged;
    QtSingleApplication app(argc, argv, true);
    QCoreApplication::setOrganizationName(QStringLiteral("ORV"));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(orv::kOrganisationDomain));
    QCoreApplication::setApplicationName(QStringLiteral("ORV Tolvi-Setup"));
    ShownReporter reporter;
    app.installEventFilter(&reporter);
    MainWindow window(nullptr);
    app.setActivationWindow(&window, true);
    return app.exec();
}

// Seconds from starting the child to its word that the window is shown; negative on failure.
double TimeChild(const char* mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    double seconds = -1;
    QElapsedTimer clock;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (seconds < 0 && child.readAllStandardOutput().contains(kShown)) {
            seconds = clock.nsecsElapsed() / 1e9;
        }
    });
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kChildLimitMs, &loop, &QEventLoop::quit);
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
    loop.exec();
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
    return seconds;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

int RunBench(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The program keeps its preferences away from the user's own.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    UsbTestBed bed;
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find("PELMORA");
    options.identity.serial = "SN-BENCH";
    devsim::SimulatedDevice device(options);
    if (!device.start() || bed.plug(device, "SN-BENCH") < 0) {
        std::fprintf(stderr,
                     "startup_bench: no simulated device on the test bed (run under umockdev-wrapper)\n");
        return 1;
    }

    std::vector<double> bare;
    std::vector<double> program;
    for (int run = 0; run < runs; ++run) {
        bare.push_back(TimeChild("--bare-window"));
        program.push_back(TimeChild("--program"));
        std::printf("run %d: bare_window_s=%.3f program_window_s=%.3f\n", run + 1, bare.back(),
                    program.back());
        std::fflush(stdout);
    }
    if (std::count_if(bare.begin(), bare.end(), [](double s) { return s < 0; }) ||
        std::count_if(program.begin(), program.end(), [](double s) { return s < 0; })) {
        std::fprintf(stderr, "startup_bench: a child never showed its window\n");
        return 1;
    }
    const double bareMedian = Median(bare);
    const double programMedian = Median(program);
    std::printf("bare_window_s=%.3f\n", bareMedian);
    std::printf("program_window_s=%.3f\n", programMedian);
    std::printf("ratio_vs_bare_window=%.2f\n", programMedian / bareMedian);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) {
        return RunBareWindow(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "--program") == 0) {
        return RunProgram(argc, argv);
    }
    return RunBench(argc, argv);
}
