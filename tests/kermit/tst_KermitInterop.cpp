// Our Kermit sender against Debian's gkermit and C-Kermit as receivers, over a pseudo-terminal:
// every file must arrive byte for byte, and the sender must report it done.

#include "FdKermitSender.h"
#include "KermitReceivers.h"
#include "PtyProcess.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

class tst_KermitInterop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void receivesIdenticalFile_data();
    void receivesIdenticalFile();

private:
    QString writeSource(const QString& name, const QByteArray& content);
    QTemporaryDir mSources;
};

namespace {

QByteArray textContent()
{
    QByteArray text;
    for (int line = 0; line < 200; ++line)
        text += "Line " + QByteArray::number(line) + ": # ~ & prefixes, tabs\tand runs ..........\n";
    return text;
}

// Every byte value in runs of many lengths: prefixing and repeat counts meet in every way.
QByteArray runsContent()
{
    QByteArray runs;
    // Lengths 1, 12, …, 100 give ten run lengths for each of the 256 byte values: 505 × 256 =
    // 129280 bytes in all.
    for (int length = 1; length <= 100; length += 11) {
        for (int b = 0; b < 256; ++b)
            runs += QByteArray(length, static_cast<char>(b));
    }
    return runs;
}

QByteArray randomContent(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator generator(20261214);
    // Fills size / 4 words; for 1 << 20 bytes that covers every byte.
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

void tst_KermitInterop::initTestCase()
{
    QVERIFY(mSources.isValid());
}

QString tst_KermitInterop::writeSource(const QString& name, const QByteArray& content)
{
    const QString path = mSources.filePath(name);
    QFile file(path);
    // Each file name appears once per receiver, so the source is written only the first time and
    // reused afterwards.
    if (!file.exists()) {
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
    return path;
}

void tst_KermitInterop::receivesIdenticalFile_data()
{
    QTest::addColumn<QStringList>("receiver");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");

    const QList<KermitReceiver> receivers = {KermitReceivers::gkermit(), KermitReceivers::ckermit(1),
                                             KermitReceivers::ckermit(31)};
    const QList<QPair<QString, QByteArray>> files = {
        {"empty", QByteArray()},     {"one-byte", QByteArray("\x01", 1)},         {"text.txt", textContent()},
        {"runs.bin", runsContent()}, {"random-1MiB.bin", randomContent(1 << 20)},
    };
    for (const KermitReceiver& receiver : receivers) {
        QStringList argv;
        for (const std::string& a : receiver.argv)
            argv << QString::fromStdString(a);
        for (const auto& [name, content] : files) {
            // Rows are tagged receiver/file, e.g. one per file name under each of the three
            // receivers.
            const QByteArray tag = QByteArray::fromStdString(receiver.name) + "/" + name.toUtf8();
            QTest::newRow(tag.constData()) << argv << name << content;
        }
    }
}

void tst_KermitInterop::receivesIdenticalFile()
{
    QFETCH(QStringList, receiver);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);

    const QString source = writeSource(file, content);
    QTemporaryDir inbox;
    QVERIFY(inbox.isValid());
    std::vector<std::string> argv;
    for (const QString& a : receiver)
        argv.push_back(a.toStdString());
    PtyProcess peer;
    // The receiver runs with the inbox as its working directory, where the received file is
    // expected.
    QVERIFY(peer.start(argv, inbox.path().toStdString()));

    FdKermitSender sender(peer.masterFd());
    const FdKermitSender::Outcome outcome = sender.send(source.toStdString());
    // On failure the sender's own message is shown.
    QVERIFY2(outcome.result == eKermitDone, outcome.message.c_str());
    QCOMPARE(outcome.bytesSent, static_cast<long>(content.size()));
    // The receiver must exit with status 0 within 10000 ms.
    QCOMPARE(peer.waitForExit(10000), 0);

    // The file arrives under a fixed name whatever the source was called.
    QFile received(inbox.filePath(KermitReceivers::kReceivedName));
    QVERIFY(received.open(QIODevice::ReadOnly));
    QVERIFY(received.readAll() == content);
}

QTEST_GUILESS_MAIN(tst_KermitInterop)
#include "tst_KermitInterop.moc"
