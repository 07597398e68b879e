// The main window as a person sees it: at the desktop's scale on an X display whose Xft.dpi asks
// for 1, 1.5 or 2 device pixels per pixel, a word on standard error when the font family the forms
// need is missing, and the type field's whole text on hover.
//
// Each scale row starts a virtual X display of its own (Xvfb, with the resource set by xrdb) and
// shows the window in a child process of this test on it, in place of the offscreen platform the
// tests are given; the child reports what it shows on its standard output.
#include "AppTestSupport.h"
#include "FormFonts.h"
#include "ModelTable.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QtTest>

#include <cstdio>
#include <cstring>

using Access = MainWindowTestAccess;

namespace {

constexpr const char* kShowWindow = "--show-window";
constexpr const char* kInstallFonts = "--install-fonts";
constexpr int kFormWidth = 709;
constexpr int kFormHeight = 562;
constexpr int kPanelFontPixels = 13;
constexpr int kProcessMs = 60000;

// What the child saw: the window's device pixel ratio and its sizes in device pixels.
struct Shown
{
    double ratio = 0;
    QSize window;
    QSize form;
    int panelText = 0;
};

Shown ParseShown(const QByteArray& line)
{
    Shown shown;
    int ww = 0, wh = 0, fw = 0, fh = 0;
    if (std::sscanf(line.constData(), "ratio=%lf window=%dx%d form=%dx%d text=%d", &shown.ratio, &ww, &wh,
                    &fw, &fh, &shown.panelText) == 6) {
        shown.window = QSize(ww, wh);
        shown.form = QSize(fw, fh);
    }
    return shown;
}

// A virtual X display whose Xft.dpi resource is set, for as long as it lives. The server does not
// reset when xrdb, its only client so far, disconnects: a reset would drop the resource.
class VirtualDisplay
{
public:
    explicit VirtualDisplay(int dpi)
    {
        mServer.setProgram(QStringLiteral("Xvfb"));
        mServer.setArguments(
            {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "2600x1800x24"});
        mServer.start();
        if (!mServer.waitForStarted() ||
            !QTest::qWaitFor([this] { return mServer.canReadLine() || mServer.state() != QProcess::Running; },
                             kProcessMs)) {
            return;
        }
        const QByteArray number = mServer.readLine().trimmed();
        if (number.isEmpty()) {
            return;
        }
        mDisplay = QStringLiteral(":") + QString::fromLatin1(number);
        QProcess xrdb;
        xrdb.start(QStringLiteral("xrdb"), {"-display", mDisplay, "-merge"});
        xrdb.write(QStringLiteral("Xft.dpi: %1\n").arg(dpi).toLatin1());
        xrdb.closeWriteChannel();
        mResourceSet = xrdb.waitForFinished(kProcessMs) && xrdb.exitStatus() == QProcess::NormalExit &&
                       xrdb.exitCode() == 0;
    }
    ~VirtualDisplay()
    {
        mServer.terminate();
        if (!mServer.waitForFinished(5000)) {
            mServer.kill();
            mServer.waitForFinished();
        }
    }
    bool ready() const { return !mDisplay.isEmpty() && mResourceSet; }
    QString name() const { return mDisplay; }

private:
    QProcess mServer;
    QString mDisplay;
    bool mResourceSet = false;
};

// The child: the window on the display it was given, its first scan done, described in one line.
int ShowWindow(int argc, char** argv)
{
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);
    SetUpApplication();
    MainWindow window;
    if (!WaitForFirstScan(window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    const double ratio = window.devicePixelRatio();
    const QSize form = window.centralWidget()->size() * ratio;
    const QSize size = window.size() * ratio;
    int text = 0;
    Access::withPanel(window, [&text, ratio](auto* ui) {
        text = qRound(QFontInfo(ui->mGroupBox->font()).pixelSize() * ratio);
    });
    std::printf("ratio=%g window=%dx%d form=%dx%d text=%d\n", ratio, size.width(), size.height(),
                form.width(), form.height(), text);
    return 0;
}

// The child: the program's set-up, and nothing else.
int InstallFonts(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetUpApplication();
    return 0;
}

// A font configuration that knows the fonts of one folder only.
QString FontConfigWith(const QTemporaryDir& dir, const QString& fontFolder)
{
    const QString path = dir.filePath(QStringLiteral("fonts.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                              "<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                   .arg(fontFolder, dir.filePath(QStringLiteral("cache")))
                   .toUtf8());
    return path;
}

} // namespace

class TestWindowLook : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void windowFollowsDesktopScale_data();
    void windowFollowsDesktopScale();
    void missingSubstituteIsNamedOnStandardError_data();
    void missingSubstituteIsNamedOnStandardError();
    void typeFieldShowsWholeTextOnHover_data();
    void typeFieldShowsWholeTextOnHover();
};

void TestWindowLook::windowFollowsDesktopScale_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<double>("scale");
    QTest::newRow("Xft.dpi 96") << 96 << 1.0;
    QTest::newRow("Xft.dpi 144") << 144 << 1.5;
    QTest::newRow("Xft.dpi 192") << 192 << 2.0;
}

void TestWindowLook::windowFollowsDesktopScale()
{
    QFETCH(int, dpi);
    QFETCH(double, scale);
    for (const char* tool : {"Xvfb", "xrdb"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QString("%1 is missing (scripts/install-deps.sh)").arg(tool)));
    }
    VirtualDisplay display(dpi);
    QVERIFY2(display.ready(), "no virtual X display with the resource set");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    for (const char* variable : {"QT_SCALE_FACTOR", "QT_FONT_DPI", "QT_SCREEN_SCALE_FACTORS", "XAUTHORITY"}) {
        environment.remove(QString::fromLatin1(variable));
    }
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kShowWindow)});
    QVERIFY(child.waitForFinished(kProcessMs));
    QCOMPARE(child.exitCode(), 0);
    const Shown shown = ParseShown(child.readAllStandardOutput());

    QCOMPARE(shown.ratio, scale);
    QCOMPARE(shown.form, QSize(qRound(kFormWidth * scale), qRound(kFormHeight * scale)));
    // The window is the menu bar above the form.
    QCOMPARE(shown.window.width(), shown.form.width());
    QVERIFY2(shown.window.height() > shown.form.height(), qPrintable(QString::number(shown.window.height())));
    QCOMPARE(shown.panelText, qRound(kPanelFontPixels * scale));
}

void TestWindowLook::missingSubstituteIsNamedOnStandardError_data()
{
    QTest::addColumn<QString>("fontFolder");
    QTest::addColumn<int>("linesNamingThePackage");
    QTest::newRow("installed") << "/usr/share/fonts" << 0;
    QTest::newRow("missing") << "/usr/share/fonts/truetype/dejavu" << 1;
}

void TestWindowLook::missingSubstituteIsNamedOnStandardError()
{
    QFETCH(QString, fontFolder);
    QFETCH(int, linesNamingThePackage);
    QTemporaryDir dir;
    const QString config = FontConfigWith(dir, fontFolder);
    QVERIFY(!config.isEmpty());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), config);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kInstallFonts)});
    QVERIFY(child.waitForFinished(kProcessMs));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(child.readAllStandardError()).split(QLatin1Char('\n'));
    const QStringList naming = lines.filter(FormFonts::SubstitutePackage());
    QCOMPARE(naming.size(), linesNamingThePackage);
    if (!naming.isEmpty()) {
        QVERIFY2(naming.first().contains(FormFonts::SubstituteFamily()), qPrintable(naming.first()));
    }
}

void TestWindowLook::typeFieldShowsWholeTextOnHover_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("typeText");
    QTest::newRow("single network") << "DRUMEL"
                                    << "DRUMEL";
    QTest::newRow("colour processor") << "Vimbrel"
                                      << "Vimbrel";
    QTest::newRow("two networks") << "TALVEK-1G-HDMI"
                                  << "TALVEK-1G-HDMI";
    QTest::newRow("board revision, wider than the field") << "DEMRAK-10G2-HDMI"
                                                          << "DEMRAK-10G2-HDMI version ";
    QTest::newRow("speed rows") << "TALVEK-25"
                                << "TALVEK-25";
}

void TestWindowLook::typeFieldShowsWholeTextOnHover()
{
    QFETCH(QString, model);
    QFETCH(QString, typeText);
    const devsim::ModelInfo* info = devsim::ModelTable::find(model.toStdString());
    QVERIFY(info);
    MainWindow& w = Connected(OptionsFor(info, "SN-TYPE"));
    QLineEdit* type = nullptr;
    Access::withPanel(w, [&type](auto* ui) { type = ui->mInfoTypeLineEdit; });
    QVERIFY(QTest::qWaitFor([type] { return !type->text().isEmpty(); }, 10000));
    QVERIFY2(type->text().startsWith(typeText), qPrintable(type->text()));
    QCOMPARE(type->toolTip(), type->text());
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kShowWindow) == 0) {
        return ShowWindow(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], kInstallFonts) == 0) {
        return InstallFonts(argc, argv);
    }
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);
    SetUpApplication();
    TestWindowLook test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowlook.moc"
