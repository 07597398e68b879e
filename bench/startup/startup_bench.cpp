// Times process start to the main window shown (splash gone) in a process of its own: the program
// with one simulated device on the USB test bed, and a bare Qt main window started the same way.
// Prints the median of a few runs of each, the program's time split into the window's constructor
// (all 25 panels built) and the first scan (the window is shown once it has ended); the last line
// is ratio_vs_bare_window=<program / bare>.
//
//   umockdev-wrapper build/bench/startup/startup_bench [runs]
//
// Children run with the display the bench was given (QT_QPA_PLATFORM=offscreen, or under
// xvfb-run). Each child lays out its own test bed with one device first, the bare window's too:
// the bed answers the terminal calls of its own process only (a termios record is passed by
// address).
#include "AppSetUp.h"
#include "MainWindow.h"
#include "ModelTable.h"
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
constexpr const char* kConstructed = "constructed";
constexpr int kChildLimitMs = 60000;

// The child's clock from the start of main.
QElapsedTimer& SinceMain()
{
    static QElapsedTimer clock;
    return clock;
}

void Report(const char* what)
{
    std::printf("%s %.6f\n", what, SinceMain().nsecsElapsed() / 1e9);
    std::fflush(stdout);
}

// Tells the parent the moment a main window is shown, then ends the process at once.
class ShownReporter : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMainWindow*>(watched)) {
            Report(kShown);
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
    SetUpApplication();
    ShownReporter reporter;
    app.installEventFilter(&reporter);
    MainWindow window(nullptr);
    Report(kConstructed);
    app.setActivationWindow(&window, true);
    return app.exec();
}

struct ChildTimes
{
    // From starting the child to its word that the window is shown; negative on failure.
    double shown = -1;
    // The child's own clock, from the start of its main: the window constructed, and shown.
    double constructedInMain = -1;
    double shownInMain = -1;
};

double ValueAfter(const QByteArray& output, const char* word)
{
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2 && fields[0] == word) {
            return fields[1].toDouble();
        }
    }
    return -1;
}

ChildTimes TimeChild(const char* mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    ChildTimes times;
    QByteArray output;
    QElapsedTimer clock;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, &loop, [&] {
        output += child.readAllStandardOutput();
        if (times.shown < 0 && output.contains(kShown)) {
            times.shown = clock.nsecsElapsed() / 1e9;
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
    output += child.readAllStandardOutput();
    times.constructedInMain = ValueAfter(output, kConstructed);
    times.shownInMain = ValueAfter(output, kShown);
    return times;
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
    std::vector<double> beforeMain;
    std::vector<double> constructor;
    std::vector<double> firstScan;
    for (int run = 0; run < runs; ++run) {
        bare.push_back(TimeChild("--bare-window").shown);
        const ChildTimes times = TimeChild("--program");
        program.push_back(times.shown);
        beforeMain.push_back(times.shown - times.shownInMain);
        constructor.push_back(times.constructedInMain);
        firstScan.push_back(times.shownInMain - times.constructedInMain);
        std::printf("run %d: bare_window_s=%.3f program_window_s=%.3f (to main %.3f, to constructed %.3f, "
                    "first scan %.3f)\n",
                    run + 1, bare.back(), program.back(), beforeMain.back(), constructor.back(),
                    firstScan.back());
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
    std::printf("program_start_to_main_s=%.3f\n", Median(beforeMain));
    std::printf("program_main_to_constructed_s=%.3f\n", Median(constructor));
    std::printf("program_first_scan_s=%.3f\n", Median(firstScan));
    std::printf("ratio_vs_bare_window=%.2f\n", programMedian / bareMedian);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    SinceMain().start();
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) {
        return RunBareWindow(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "--program") == 0) {
        return RunProgram(argc, argv);
    }
    return RunBench(argc, argv);
}
