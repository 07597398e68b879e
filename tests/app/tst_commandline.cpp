// The command line: which run mode each combination of switches chooses, and what ends the
// program before any window exists (usage, invalid switch, bad parameter), both through the
// switch reader and through the program itself.
#include "CommandLine.h"
#include "RunMode.h"

#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <vector>

namespace {

// The usage text as ReadSwitches prints it; every row that ends early expects it last, after any
// error line.
const QString kUsage = QStringLiteral("usage:  lumetconfig [switches]\n"
                                      "  -m             Manufacturing mode\n"
                                      "  -u             End user mode\n"
                                      "  -h -?          help\n"
                                      "\n");

// What ReadSwitches returned, and the whole text it wrote to the stream it was given.
struct Outcome
{
    int result;
    QString output;
};

// Calls ReadSwitches as main would, on an argv built from the arguments, and captures its output
// in memory instead of on a terminal.
Outcome Read(const QStringList& arguments)
{
    // The program's name comes first, so argc counts it: {"-m"} gives argc 2 with argv[1] "-m".
    std::vector<QByteArray> storage{QByteArray("orv-tolvi-setup")};
    for (const QString& argument : arguments) {
        storage.push_back(argument.toUtf8());
    }
    // The pointers point into storage, which stays alive until ReadSwitches returns; the list ends
    // with a null entry as a real argv does.
    std::vector<char*> argv;
    for (QByteArray& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    char* buffer = nullptr;
    size_t size = 0;
    // A POSIX memory stream: buffer and size are set by the stream, and the buffer is the caller's
    // to free.
    FILE* out = open_memstream(&buffer, &size);
    const int result = ReadSwitches(int(storage.size()), argv.data(), out);
    // The buffer and size hold the whole output only once the stream is closed, so the text is
    // read after fclose.
    std::fclose(out);
    const QString output = QString::fromUtf8(buffer, qsizetype(size));
    std::free(buffer);
    return {result, output};
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void runMode_data();
    void runMode();
    void endsEarly_data();
    void endsEarly();
    void programEndsBeforeAnyWindow_data();
    void programEndsBeforeAnyWindow();
};

void TestCommandLine::runMode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    // The first letter after the dash decides the mode, in either case, and a later switch
    // overrides an earlier one: "-u" then "-m" ends in 1, "-m" then "-u" in 0.
    QTest::newRow("none") << QStringList{} << 0;
    QTest::newRow("-m") << QStringList{"-m"} << 1;
    QTest::newRow("-M") << QStringList{"-M"} << 1;
    QTest::newRow("-manufacturing") << QStringList{"-manufacturing"} << 1;
    QTest::newRow("-Ux") << QStringList{"-Ux"} << 0;
    QTest::newRow("-m then -u") << QStringList{"-m", "-u"} << 0;
    QTest::newRow("-u then -m") << QStringList{"-u", "-m"} << 1;
    QTest::newRow("-p ignored") << QStringList{"-p", "-m"} << 1;
    QTest::newRow("-pqrs ignored") << QStringList{"-pqrs"} << 0;
    // The revisions word takes the next argument as its value, so "YES" is not read as a bad
    // parameter.
    QTest::newRow("revisions mode skips its value")
        << QStringList{"-NSDocumentRevisionsDebugMode", "YES", "-m"} << 1;
    QTest::newRow("revisions mode last") << QStringList{"-m", "-NSDocumentRevisionsDebugMode"} << 1;
}

void TestCommandLine::runMode()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    // A mode that no row expects, so a row that leaves the mode unset fails instead of passing on
    // an earlier row's value.
    sUserRunMode = 7;
    const Outcome outcome = Read(arguments);
    // Every row that goes on to run gets -1 and no output, while every row of endsEarly gets 0.
    QCOMPARE(outcome.result, -1);
    QCOMPARE(outcome.output, QString());
    QCOMPARE(sUserRunMode, mode);
}

void TestCommandLine::endsEarly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::newRow("-h") << QStringList{"-h"} << kUsage;
    QTest::newRow("-H") << QStringList{"-H"} << kUsage;
    QTest::newRow("-?") << QStringList{"-?"} << kUsage;
    QTest::newRow("-h after -m, -m after -h unread") << QStringList{"-m", "-h", "-x"} << kUsage;
    QTest::newRow("-P") << QStringList{"-P"} << QStringLiteral("Error: Invalid switch P") + kUsage;
    QTest::newRow("lone dash") << QStringList{"-"} << QStringLiteral("Error: Invalid switch ") + kUsage;
    // The revisions word counts only whole; with more letters it is read as the switch N.
    QTest::newRow("revisions word with more") << QStringList{"-NSDocumentRevisionsDebugModeX"}
                                              << QStringLiteral("Error: Invalid switch N") + kUsage;
    // An argument without a dash is a bad parameter, and its error line ends in a newline, unlike
    // the invalid-switch line.
    QTest::newRow("bad parameter") << QStringList{"m"} << QStringLiteral("error: bad parameter m\n") + kUsage;
}

void TestCommandLine::endsEarly()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    const Outcome outcome = Read(arguments);
    QCOMPARE(outcome.result, 0);
    QCOMPARE(outcome.output, output);
}

void TestCommandLine::programEndsBeforeAnyWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::newRow("usage") << QStringList{"-?"} << kUsage;
    QTest::newRow("invalid switch") << QStringList{"-z"}
                                    << QStringLiteral("Error: Invalid switch z") + kUsage;
    QTest::newRow("bad parameter") << QStringList{"-m", "file.orvs"}
                                   << QStringLiteral("error: bad parameter file.orvs\n") + kUsage;
}

// No display at all: a program that tried to build a window would fail instead of ending cleanly.
void TestCommandLine::programEndsBeforeAnyWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A platform name that does not exist, so building any GUI application would fail instead of
    // ending with code 0.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none-such-platform"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORV_APP_EXECUTABLE), arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Usage and errors go to standard output, so that is the only stream compared.
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), output);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
