// What the host says about itself: the distribution named from its release file, and the
// hot-plug notifier's start-up line that names it.
#include "DebugLineCapture.h"
#include "HostSystem.h"
#include "LumetNotifier.h"

#include <QTest>

#include <sstream>

// Each test builds its input in memory and checks the distribution text that HostSystemNameFrom
// derives from it, or the line that the notifier logs.
class TestHostSystem : public QObject
{
    Q_OBJECT

private slots:
    void nameFromReleaseFile_data();
    void nameFromReleaseFile();
    void notifierNamesTheDistribution();
};

void TestHostSystem::nameFromReleaseFile_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("name");
    // The name is NAME, a space, then VERSION_ID: "Debian GNU/Linux" and "12" give "Debian
    // GNU/Linux 12", while PRETTY_NAME and VERSION play no part.
    QTest::newRow("Debian 12")
        << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
           "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n"
        << "Debian GNU/Linux 12";
    QTest::newRow("unquoted values") << "NAME=Fedora\nVERSION_ID=40\n"
                                     << "Fedora 40";
    // Single quotes keep their contents as written, and a backslash inside double quotes is
    // dropped, so "1.\$2" reads as 1.$2.
    QTest::newRow("single quotes and escapes") << "NAME='Some \"Linux\"'\nVERSION_ID=\"1.\\$2\"\n"
                                               << "Some \"Linux\" 1.$2";
    // Without VERSION_ID the name stands alone, with no trailing space.
    QTest::newRow("no version (rolling release)") << "NAME=\"Arch Linux\"\nBUILD_ID=rolling\n"
                                                  << "Arch Linux";
    // A line starting with # is skipped, so the commented-out VERSION_ID=0 loses to 3.20.1. An
    // unquoted value keeps its inner space.
    QTest::newRow("comments and blank lines")
        << "# vendor file\n\nNAME=Alpine Linux\n#VERSION_ID=0\nVERSION_ID=3.20.1\n"
        << "Alpine Linux 3.20.1";
    // A missing NAME falls back to "Linux", which is still followed by any version.
    QTest::newRow("no name") << "VERSION_ID=7\n"
                             << "Linux 7";
    QTest::newRow("empty file") << ""
                                << "Linux";
}

void TestHostSystem::nameFromReleaseFile()
{
    QFETCH(QString, release);
    QFETCH(QString, name);
    // HostSystemNameFrom reads a std::istream, so each row is read from a string stream and no
    // file on disk is touched.
    std::istringstream file(release.toStdString());
    QCOMPARE(QString::fromStdString(HostSystemNameFrom(file)), name);
}

void TestHostSystem::notifierNamesTheDistribution()
{
    // The capture is made before the notifier so that it sees whatever the notifier writes while
    // being set up.
    DebugLineCapture capture;
    LumetNotifier notifier(nullptr, nullptr);
    CFRelease(notifier.CreateMatchingDictionary());

    // HostSystemName reads the real host, so only non-emptiness is checked; the notifier must log
    // exactly this text.
    const QString name = QString::fromStdString(HostSystemName());
    QVERIFY(!name.isEmpty());
    QCOMPARE(
        capture.linesWith({QStringLiteral("Running on ")}),
        QStringList({"Running on " + name, QStringLiteral("Running on Mac OS X Yosemite or lower: true")}));
}

QTEST_GUILESS_MAIN(TestHostSystem)
#include "tst_hostsystem.moc"
