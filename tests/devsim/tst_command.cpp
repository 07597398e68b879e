// orv-devsim as scripts use it: the model list, the terminal's path alone on the first line, a
// device that answers there with the options given, and a clean end on SIGTERM.
#include "ModelTable.h"
#include "PtyClient.h"

#include <QProcess>
#include <QTest>

class TestCommand : public QObject
{
    Q_OBJECT

private slots:
    void listsEveryModel();
    void servesUntilEnded();
    void refusesUnknownModel();
};

// --list-models must exit with 0 and print one line per model plus one more; lines are
// tab-separated, as in the two checked here.
void TestCommand::listsEveryModel()
{
    QProcess process;
    process.start(QStringLiteral(ORV_DEVSIM_PATH), {"--list-models"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), qsizetype(devsim::ModelTable::models().size() + 1));
    QVERIFY(lines.contains("0x10662000\tPELMORA\tPELMORA\tenetd\t0"));
    QVERIFY(lines.contains("0x11033300\tRAVELT\tTALVEK-25\tenetd\t2"));
}

void TestCommand::servesUntilEnded()
{
    QProcess process;
    process.start(QStringLiteral(ORV_DEVSIM_PATH),
                  {"--model", "Sornel Rack", "--serial", "SIM-42", "--name", "Rack 7"});
    QVERIFY(process.waitForStarted());
    QVERIFY(process.waitForReadyRead(10000));
    // The simulator prints the terminal's path alone on the first line of its output, so one
    // readLine gives it.
    const QString path = QString::fromUtf8(process.readLine()).trimmed();
    QVERIFY(path.startsWith("/dev/pts/"));
    {
        // The client lives in its own block so its destructor closes the terminal before the
        // process is ended.
        PtyClient line(path.toStdString());
        auto iama = line.request("HURU");
        QVERIFY(iama);
        QCOMPARE(std::string(iama->payload.begin(), iama->payload.end()), std::string("MOSKAR"));
        auto name = line.request("PGNM", PtyClient::text("eParamID_SysName"));
        QVERIFY(name);
        // The PGNM answer's text starts at byte 12, and its last byte is dropped before comparing.
        QCOMPARE(std::string(name->payload.begin() + 12, name->payload.end() - 1), std::string("Rack 7"));
        auto serial = line.request("PGNM", PtyClient::text("eParamID_FormattedSerialNumber"));
        QVERIFY(serial);
        QCOMPARE(std::string(serial->payload.begin() + 12, serial->payload.end() - 1), std::string("SIM-42"));
    }
    // terminate sends SIGTERM; the process must then exit normally with code 0 within 10 seconds.
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestCommand::refusesUnknownModel()
{
    QProcess process;
    process.start(QStringLiteral(ORV_DEVSIM_PATH), {"--model", "NO-SUCH-MODEL"});
    QVERIFY(process.waitForFinished(10000));
    // An unknown model ends with exit code 2 and nothing on standard output, so no terminal path
    // is announced.
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestCommand)
#include "tst_command.moc"
