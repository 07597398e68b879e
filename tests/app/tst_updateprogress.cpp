// The update's progress as one value: the only transitions its verbs take, which end holds, what a
// device's return tells later, also once the chain is over, and that the end's code and text agree.
#include "UpdateProgress.h"

#include <QtTest>

#include <functional>
#include <map>

using Phase = UpdateProgress::Phase;
using End = UpdateProgress::End;

Q_DECLARE_METATYPE(UpdateProgress::Phase)

namespace {

// Brings a new value to the phase by the contract's own path.
void Reach(UpdateProgress& update, Phase phase)
{
    const std::vector<std::function<bool(UpdateProgress&)>> path{
        &UpdateProgress::Start, &UpdateProgress::MarkCommitted, &UpdateProgress::BeginRestart,
        &UpdateProgress::LookForDevice};
    if (phase == Phase::Idle) {
        return;
    }
    if (phase == Phase::Ending) {
        update.Start();
        update.BeginEnd();
        return;
    }
    for (const auto& step : path) {
        QVERIFY(step(update));
        if (update.phase() == phase) {
            return;
        }
    }
}

const std::map<QString, std::function<bool(UpdateProgress&)>>& Verbs()
{
    static const std::map<QString, std::function<bool(UpdateProgress&)>> verbs{
        {QStringLiteral("Start"), &UpdateProgress::Start},
        {QStringLiteral("MarkCommitted"), &UpdateProgress::MarkCommitted},
        {QStringLiteral("BeginRestart"), &UpdateProgress::BeginRestart},
        {QStringLiteral("LookForDevice"), &UpdateProgress::LookForDevice},
        {QStringLiteral("BeginEnd"), &UpdateProgress::BeginEnd},
        {QStringLiteral("Finish"), &UpdateProgress::Finish},
    };
    return verbs;
}

} // namespace

class TestUpdateProgress : public QObject
{
    Q_OBJECT

private slots:
    void transitions_data();
    void transitions();
    void firstEndHolds();
    void deviceReturnReplaces_data();
    void deviceReturnReplaces();
    void refusalsCodeAndEndAgree();
    void startForgetsTheLastChain();
    void textsOfTheCodes();
};

void TestUpdateProgress::transitions_data()
{
    QTest::addColumn<Phase>("from");
    QTest::addColumn<QString>("verb");
    // The phase after the verb; the phase it started from when the contract does not list it.
    QTest::addColumn<Phase>("to");
    const QList<Phase> all{Phase::Idle,       Phase::Transferring,     Phase::Committed,
                           Phase::Restarting, Phase::LookingForDevice, Phase::Ending};
    const std::map<QString, std::pair<QList<Phase>, Phase>> listed{
        {QStringLiteral("Start"), {{Phase::Idle}, Phase::Transferring}},
        {QStringLiteral("MarkCommitted"), {{Phase::Transferring}, Phase::Committed}},
        {QStringLiteral("BeginRestart"), {{Phase::Committed}, Phase::Restarting}},
        {QStringLiteral("LookForDevice"), {{Phase::Restarting}, Phase::LookingForDevice}},
        {QStringLiteral("BeginEnd"),
         {{Phase::Transferring, Phase::Committed, Phase::Restarting, Phase::LookingForDevice, Phase::Ending},
          Phase::Ending}},
        {QStringLiteral("Finish"), {{Phase::Ending}, Phase::Idle}},
    };
    for (const auto& [verb, rule] : listed) {
        for (const Phase from : all) {
            const Phase to = rule.first.contains(from) ? rule.second : from;
            QTest::addRow("%s from %d", qPrintable(verb), int(from)) << from << verb << to;
        }
    }
}

// Every verb from every phase: the listed transitions are taken, the others change nothing.
void TestUpdateProgress::transitions()
{
    QFETCH(Phase, from);
    QFETCH(QString, verb);
    QFETCH(Phase, to);
    UpdateProgress update;
    Reach(update, from);
    QCOMPARE(update.phase(), from);
    QCOMPARE(Verbs().at(verb)(update), to != from || (from == Phase::Ending && verb == "BeginEnd"));
    QCOMPARE(update.phase(), to);
    QCOMPARE(update.Running(), to != Phase::Idle);
    QCOMPARE(update.WaitsForDevice(), to == Phase::Restarting || to == Phase::LookingForDevice);
}

void TestUpdateProgress::firstEndHolds()
{
    UpdateProgress update;
    update.Start();
    update.Fail(eUpdateVerificationFailed, {QStringLiteral("first"), {}});
    update.Decline();
    update.Fail(eUpdateCommitFailed);
    update.EndNotSeenAgain(false);
    QVERIFY(!update.EndNotRestarted());
    QCOMPARE(update.end(), End::Failed);
    QCOMPARE(update.Code(), int(eUpdateVerificationFailed));
    QCOMPARE(update.EndText().text, QStringLiteral("first"));
    // A version not read replaces no failure of the chain's own.
    QVERIFY(!update.MarkBack(QString(), QStringLiteral("1.0")));
    QCOMPARE(update.end(), End::Failed);
}

void TestUpdateProgress::deviceReturnReplaces_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("code");
    const QString newVersion = QStringLiteral("2.0");
    const QString unread;
    const int notSeen = int(End::NotSeenAgain);
    const int notRestarted = int(End::NotRestarted);
    const int failed = int(End::Failed);
    const int back = int(End::Back);
    const int unknown = int(End::BackVersionUnknown);
    QTest::newRow("not seen again, back") << notSeen << newVersion << back << int(eUpdateSucceeded);
    QTest::newRow("not restarted, back") << notRestarted << newVersion << back << int(eUpdateSucceeded);
    QTest::newRow("reboot refused, back") << failed << newVersion << back << int(eUpdateSucceeded);
    QTest::newRow("not seen again, version unread")
        << notSeen << unread << unknown << int(eUpdateVersionUnknown);
    QTest::newRow("not restarted, version unread")
        << notRestarted << unread << unknown << int(eUpdateVersionUnknown);
    QTest::newRow("reboot refused, version unread") << failed << unread << failed << int(eUpdateRebootFailed);
}

// Also once the chain is over.
void TestUpdateProgress::deviceReturnReplaces()
{
    QFETCH(int, end);
    QFETCH(QString, version);
    QFETCH(int, after);
    QFETCH(int, code);
    UpdateProgress update;
    update.Start();
    update.MarkCommitted();
    update.BeginRestart();
    if (End(end) == End::NotSeenAgain) {
        update.EndNotSeenAgain(true);
    } else if (End(end) == End::NotRestarted) {
        QVERIFY(update.EndNotRestarted());
    } else {
        update.Fail(eUpdateRebootFailed);
    }
    update.BeginEnd();
    update.Finish();
    QCOMPARE(update.MarkBack(version, QStringLiteral("1.0")), End(after) != End(end));
    QCOMPARE(update.end(), End(after));
    QCOMPARE(update.Code(), code);
    QCOMPARE(update.Succeeded(), End(after) == End::Back);
    if (End(after) == End::Back) {
        QCOMPARE(update.EndText().text, UpdateTexts::Back(version, QStringLiteral("1.0")).text);
        // Told once: a second return changes nothing.
        QVERIFY(!update.MarkBack(QStringLiteral("3.0"), QStringLiteral("1.0")));
    }
    if (End(after) == End::BackVersionUnknown) {
        QVERIFY(!update.EndText().text.contains(QStringLiteral("Succeeded")));
    }
}

// A refusal is an end of its own: its code and the end say the same, also after a device not seen
// again, whose return with its new firmware still tells the success.
void TestUpdateProgress::refusalsCodeAndEndAgree()
{
    UpdateProgress update;
    update.Start();
    update.MarkCommitted();
    update.BeginRestart();
    update.EndNotSeenAgain(false);
    update.BeginEnd();
    update.Finish();
    update.Refuse(eUpdateNotConnected);
    QCOMPARE(update.end(), End::Failed);
    QCOMPARE(update.Code(), int(eUpdateNotConnected));
    QVERIFY(update.EndText().text.isEmpty());
    QVERIFY(update.MarkBack(QStringLiteral("2.0"), QStringLiteral("1.0")));
    QCOMPARE(update.Code(), int(eUpdateSucceeded));
}

void TestUpdateProgress::startForgetsTheLastChain()
{
    UpdateProgress update;
    update.Start();
    update.MarkCommitted();
    update.HoldStageForScan(2);
    update.NotePortGone();
    update.AllowRelease(true);
    update.HoldEnd(true);
    update.OweRelease(true);
    update.Fail(eUpdateRebootFailed);
    update.BeginEnd();
    update.Finish();
    QVERIFY(update.ImageCommitted());
    QVERIFY(update.Start());
    QVERIFY(!update.Ended());
    QCOMPARE(update.TakeHeldStage(), -1);
    QVERIFY(!update.PortGone() && !update.SeenUnchanged() && !update.MayRelease() && !update.EndHeld());
    QVERIFY(!update.ImageCommitted());
    // A release owed is the device's, whatever attempt comes next: only the start handler clears it.
    QVERIFY(update.ReleaseOwed());
    // The later of the port's removal and a scan finding the device as it was counts.
    update.NotePortGone();
    update.NoteSeenUnchanged();
    QVERIFY(update.SeenUnchanged() && !update.PortGone());
    update.NotePortGone();
    QVERIFY(!update.SeenUnchanged() && update.PortGone());
}

// Every code of the table has its own text; the end of a restart not read never reads as a success.
void TestUpdateProgress::textsOfTheCodes()
{
    QSet<QString> texts;
    for (int code = eUpdateSucceeded; code <= eUpdateVersionUnknown; ++code) {
        texts.insert(UpdateTexts::ErrorString(code));
    }
    QCOMPARE(texts.size(), int(eUpdateVersionUnknown) + 1);
    QVERIFY(!texts.contains(UpdateTexts::ErrorString(-1)));
    QCOMPARE(UpdateTexts::Failed(eUpdateAborted), QStringLiteral("Update Failed: Update aborted"));
    QVERIFY(UpdateTexts::Back(QString(), QStringLiteral("1.0")).HasMore());
    QVERIFY(!UpdateTexts::Back(QString(), QStringLiteral("1.0")).text.contains(QStringLiteral("Succeeded")));
    QVERIFY(
        UpdateTexts::Back(QStringLiteral("2.0"), QStringLiteral("1.0")).text.contains(QStringLiteral("2.0")));
}

QTEST_GUILESS_MAIN(TestUpdateProgress)
#include "tst_updateprogress.moc"
