// Firmware-update parameters, identity and version reads, the idle check of the recorders,
// web-access authentication and the password reset, against the simulated device.
#include "CFactoryDefaults.h"
#include "DebugLineCapture.h"
#include "SimulatedEngine.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <optional>

using devsim::ParamKey;
using devsim::ParamValue;

namespace {

// Settings key for a configured web password. Only the "configured default" row writes it, and
// cleanup removes it again after every row.
constexpr auto kPasswordKey = "factoryDefaultWebPassword";

// One row of operationReachesItsParameter: the model to simulate, the parameter the call touches,
// what the device holds there beforehand, and either the value the call must write or the text its
// read must give.
struct ModuleOp
{
    // Used as the QtTest row tag, so each operation's failures are reported under this text.
    const char* name;
    const char* model;
    // A ParamKey is made from either a number or a parameter name. The table uses both forms, and
    // the test compares keys by their text.
    ParamKey key;
    // Seeded into the simulated device before the call, so a read has something to return and a
    // write has an old value to replace.
    ParamValue held;
    std::optional<ParamValue> written; // none: a read
    // Expected text of a read. Write rows leave it empty, and it is not checked for them.
    QString output;
    // Reads fill the QString; writes ignore it and return only the result code.
    std::function<eResult_t(const CCmdEngine&, QString&)> run;
    // The simulated device closes its line as soon as it has answered a reboot request, which can
    // discard the answer before it is read; the write it recorded is what counts here.
    bool answerMayBeLost = false;
};

// Wraps a getter that returns a number through an unsigned int reference. The 4242 preset means a
// getter that leaves its out-parameter alone produces "4242" and fails the comparison with the
// expected text.
template <typename Get> std::function<eResult_t(const CCmdEngine&, QString&)> numberRead(Get get)
{
    return [get](const CCmdEngine& engine, QString& out) {
        unsigned int value = 4242;
        const eResult_t result = (engine.*get)(value);
        out = QString::number(value);
        return result;
    };
}

// Same wrapping for getters that write text straight into the output string, which starts empty in
// the test.
template <typename Get> std::function<eResult_t(const CCmdEngine&, QString&)> textRead(Get get)
{
    return [get](const CCmdEngine& engine, QString& out) { return (engine.*get)(out); };
}

// The function-local static is built once on first use, so the _data function and the test body
// index the same rows.
const std::vector<ModuleOp>& moduleOps()
{
    using E = CCmdEngine;
    static const std::vector<ModuleOp> ops = {
        {"SetModuleUploadRequest",
         "PELMORA",
         0x20Eu,
         0u,
         1u,
         {},
         [](const E& e, QString&) { return e.SetModuleUploadRequest(1); }},
        {"GetModuleUploadRequest", "PELMORA", 0x20Eu, 1u, {}, "1", numberRead(&E::GetModuleUploadRequest)},
        {"GetModuleUploadPath",
         "PELMORA",
         0x20Fu,
         "/var/upload/x.orvs",
         {},
         "/var/upload/x.orvs",
         textRead(&E::GetModuleUploadPath)},
        {"SetModuleFirmwareUpdateState",
         "PELMORA",
         0x206u,
         0u,
         3u,
         {},
         [](const E& e, QString&) { return e.SetModuleFirmwareUpdateState(3); }},
        {"GetModuleFirmwareUpdateState",
         "PELMORA",
         0x206u,
         6u,
         {},
         "6",
         numberRead(&E::GetModuleFirmwareUpdateState)},
        {"GetModuleImageVerification",
         "PELMORA",
         0x208u,
         5u,
         {},
         "5",
         numberRead(&E::GetModuleImageVerification)},
        {"GetModuleImageCommitState",
         "PELMORA",
         0x20Au,
         2u,
         {},
         "2",
         numberRead(&E::GetModuleImageCommitState)},
        {"GetModuleImageCommitProgress",
         "PELMORA",
         0x20Bu,
         40u,
         {},
         "40",
         numberRead(&E::GetModuleImageCommitProgress)},
        {"CommitUploadedFirmware",
         "PELMORA",
         0x209u,
         0u,
         1u,
         {},
         [](const E& e, QString&) { return e.CommitUploadedFirmware(); }},
        {"RebootModule",
         "PELMORA",
         0x20Cu,
         0u,
         1u,
         {},
         [](const E& e, QString&) { return e.RebootModule(CommonConfig::eFWImageCommitted); },
         true},
        {"VerifyUploadedFirmware",
         "PELMORA",
         0x20Du,
         "",
         "/var/upload/x.orvs",
         {},
         [](const E& e, QString&) { return e.VerifyUploadedFirmware("/var/upload/x.orvs"); }},
        {"GetModuleUpdateFimrwareFromFile",
         "PELMORA",
         0x20Du,
         "/var/upload/y.orvs",
         {},
         "/var/upload/y.orvs",
         textRead(&E::GetModuleUpdateFimrwareFromFile)},
        {"GetModuleSafebootVersion",
         "PELMORA",
         0x204u,
         "1.0.7",
         {},
         "1.0.7",
         textRead(&E::GetModuleSafebootVersion)},
        {"GetModuleBootloaderVersion",
         "PELMORA",
         0x205u,
         "2020.01",
         {},
         "2020.01",
         textRead(&E::GetModuleBootloaderVersion)},
        {"WarmFuzzyFactoryReset",
         "PELMORA",
         0x63010000u,
         0u,
         1u,
         {},
         [](const E& e, QString&) { return e.WarmFuzzyFactoryReset(); }},
        {"ColdHardFactoryReset",
         "PELMORA",
         0x63010000u,
         0u,
         2u,
         {},
         [](const E& e, QString&) { return e.ColdHardFactoryReset(); }},
        {"SetModuleAuthenticationEnabled",
         "VESKAR 1616",
         "eParamID_Authentication",
         1u,
         0u,
         {},
         [](const E& e, QString&) { return e.SetModuleAuthenticationEnabled(false); }},
        {"GetModuleAuthenticationEnabled",
         "VESKAR 1616",
         "eParamID_Authentication",
         3u,
         {},
         "true",
         [](const E& e, QString& out) {
             // Starts false, so the expected "true" for a held 3 can only come from the engine
             // setting the flag.
             bool enabled = false;
             const eResult_t result = e.GetModuleAuthenticationEnabled(enabled);
             out = enabled ? "true" : "false";
             return result;
         }},
        {"GetModuleSafebootModeEnabled",
         "PELMORA",
         "eParamID_SafebootMode",
         1u,
         {},
         "1",
         numberRead(&E::GetModuleSafebootModeEnabled)},
        {"GetModulePCBRevision",
         "PELMORA",
         "eParamID_PCB_Revision",
         4u,
         {},
         "4",
         numberRead(&E::GetModulePCBRevision)},
        {"GetModuleCurrentFirmwareVersion with update daemon",
         "PELMORA",
         0x201u,
         "3.1.0.12",
         {},
         "3.1.0.12",
         textRead(&E::GetModuleCurrentFirmwareVersion)},
        {"GetModuleCurrentFirmwareVersion without update daemon",
         "VESKAR 1616",
         "eParamID_SWVersion",
         0x05000A01u,
         {},
         "5.0.10.1",
         textRead(&E::GetModuleCurrentFirmwareVersion)},
    };
    return ops;
}

} // namespace

class tst_engine_module : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void operationReachesItsParameter_data();
    void operationReachesItsParameter();
    void recorderIdleCheck_data();
    void recorderIdleCheck();
    void idleCheckStopsAtUnreadableState_data();
    void idleCheckStopsAtUnreadableState();
    void authenticationIsFalseWhenReadFails();
    void passwordResetWritesFactoryDefault_data();
    void passwordResetWritesFactoryDefault();
    void transferSendsImage();
    void transferOfMissingFileFails();
};

void tst_engine_module::initTestCase()
{
    // Test mode moves QStandardPaths locations into a separate test area.
    QStandardPaths::setTestModeEnabled(true);
    // The organisation and application names decide which file a default-constructed QSettings
    // uses here and in cleanup.
    QCoreApplication::setOrganizationName(QStringLiteral("ORV"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_engine_module"));
}

// QtTest calls this after every data row. It clears, syncs and deletes the settings file so the
// password stored by "configured default" cannot reach the "device refuses" row, which expects a
// generated one.
void tst_engine_module::cleanup()
{
    QSettings settings;
    const QString file = settings.fileName();
    settings.clear();
    settings.sync();
    QFile::remove(file);
}

void tst_engine_module::operationReachesItsParameter_data()
{
    // Rows carry only the table index; the test body looks the operation up again in moduleOps.
    QTest::addColumn<int>("op");
    for (size_t op = 0; op < moduleOps().size(); ++op) {
        QTest::newRow(moduleOps()[op].name) << int(op);
    }
}

void tst_engine_module::operationReachesItsParameter()
{
    QFETCH(int, op);
    const ModuleOp& operation = moduleOps()[size_t(op)];
    // Each row gets a fresh simulated device of the row's model, so rows share no parameter state.
    SimulatedEngine sim(operation.model);
    QVERIFY(sim.startConnected());
    sim.device().setValue(operation.key, operation.held);
    // mark starts the window that writesSinceMark and commandsSinceMark report, so the connection
    // start before it is not counted.
    sim.mark();

    QString output;
    const eResult_t result = operation.run(sim.engine(), output);

    // Only RebootModule sets answerMayBeLost, so its result code is the one left unchecked; its
    // recorded write is still checked below.
    if (!operation.answerMayBeLost) {
        QCOMPARE(result, eResultOK);
    }
    const std::vector<devsim::WriteRecord> writes = sim.writesSinceMark();
    // A write must produce exactly one accepted write of the row's value to the row's key. A read
    // must write nothing, send exactly one command and give the expected text.
    if (operation.written) {
        QCOMPARE(writes.size(), size_t(1));
        QCOMPARE(writes[0].key.text(), operation.key.text());
        QVERIFY(writes[0].value == *operation.written);
        QVERIFY(writes[0].accepted);
    } else {
        QVERIFY(writes.empty());
        QCOMPARE(sim.commandsSinceMark().size(), size_t(1));
        QCOMPARE(output, operation.output);
    }
}

void tst_engine_module::recorderIdleCheck_data()
{
    // The requests column is the exact command sequence expected after mark.
    QTest::addColumn<QString>("model");
    QTest::addColumn<quint32>("recordState");
    QTest::addColumn<quint32>("streamState");
    QTest::addColumn<bool>("idle");
    QTest::addColumn<QStringList>("requests");
    // DRUMEL models are expected to send HURU and then two PGID reads. The PELMORA and VESKAR 1616
    // rows expect HURU alone and idle, even with both states at 2.
    const QStringList stateReads{"HURU", "PGID", "PGID"};
    QTest::newRow("recorder stopped, stream idle") << "DRUMEL" << 3U << 1U << true << stateReads;
    QTest::newRow("recorder recording") << "DRUMEL" << 2U << 1U << false << stateReads;
    QTest::newRow("recorder streaming") << "DRUMEL" << 1U << 2U << false << stateReads;
    // The outcome depends on the model and on both values. Record 1 with stream 3 is idle on
    // DRUMEL Plus, while on DRUMEL record 2 or stream 2 is busy and only record 3 with stream 1 is
    // idle.
    QTest::newRow("recorder plus idle") << "DRUMEL Plus" << 1U << 3U << true << stateReads;
    QTest::newRow("recorder plus busy") << "DRUMEL Plus" << 0U << 3U << false << stateReads;
    QTest::newRow("converter") << "PELMORA" << 2U << 2U << true << QStringList{"HURU"};
    QTest::newRow("router") << "VESKAR 1616" << 2U << 2U << true << QStringList{"HURU"};
}

void tst_engine_module::recorderIdleCheck()
{
    QFETCH(QString, model);
    QFETCH(quint32, recordState);
    QFETCH(quint32, streamState);
    QFETCH(bool, idle);
    QFETCH(QStringList, requests);
    SimulatedEngine sim(model.toStdString());
    QVERIFY(sim.startConnected());
    // These two numeric keys are the ones idleCheckStopsAtUnreadableState names
    // eParamID_ReplicatorRecordState and eParamID_ReplicatorStreamState.
    sim.device().setValue(0x7D011E0Au, recordState);
    sim.device().setValue(0x7D011F0Au, streamState);
    sim.mark();

    // Starts at the opposite of the expected answer, so a call that leaves the flag alone fails
    // the comparison.
    bool isIdle = !idle;
    QCOMPARE(sim.engine().GetModuleIdle(isIdle), eResultOK);

    QCOMPARE(isIdle, idle);
    QStringList sent;
    for (const std::string& command : sim.commandsSinceMark()) {
        sent.append(QString::fromStdString(command));
    }
    // The whole sequence is compared, so an extra, missing or reordered request fails the row.
    QCOMPARE(sent, requests);
}

void tst_engine_module::idleCheckStopsAtUnreadableState_data()
{
    QTest::addColumn<quint32>("unreadable");
    QTest::addColumn<QString>("label");
    // The label is the name that must appear in the engine's debug line for the parameter that
    // could not be read.
    QTest::newRow("record state") << 0x7D011E0AU << "CommonConfig::eParamID_ReplicatorRecordState";
    QTest::newRow("stream state") << 0x7D011F0AU << "CommonConfig::eParamID_ReplicatorStreamState";
}

void tst_engine_module::idleCheckStopsAtUnreadableState()
{
    QFETCH(quint32, unreadable);
    QFETCH(QString, label);
    SimulatedEngine sim("DRUMEL");
    QVERIFY(sim.startConnected());
    // With one state removed, its read fails and GetModuleIdle must return
    // eResultGetSetCmdNoSuchParamID.
    sim.device().removeValue(unreadable);
    DebugLineCapture debug;

    bool idle = true;
    QCOMPARE(sim.engine().GetModuleIdle(idle), eResultGetSetCmdNoSuchParamID);

    // On failure the flag keeps its starting true, and exactly one debug line must name the
    // missing parameter.
    QVERIFY(idle);
    QCOMPARE(debug.linesWith({"for " + label + " in GetModuleIdle () at"}).size(), 1);
}

void tst_engine_module::authenticationIsFalseWhenReadFails()
{
    SimulatedEngine sim("PELMORA");
    QVERIFY(sim.startConnected());
    // Same setup as the idle check, but here the flag must be turned false on failure rather than
    // left as it was.
    sim.device().removeValue("eParamID_Authentication");
    DebugLineCapture debug;

    bool enabled = true;
    QCOMPARE(sim.engine().GetModuleAuthenticationEnabled(enabled), eResultGetSetCmdNoSuchParamID);

    QVERIFY(!enabled);
    QCOMPARE(debug.linesWith({"\"eParamID_Authentication\" in GetModuleAuthenticationEnabled () at"}).size(),
             1);
}

void tst_engine_module::passwordResetWritesFactoryDefault_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("deviceHasPassword");
    // An empty configured value writes nothing to settings, so WebPassword must produce eight
    // lowercase letters. "device refuses" removes the password parameter, so the reset must fail
    // with eResultGetSetCmdNoSuchParamID.
    QTest::newRow("shipped default") << "" << true;
    QTest::newRow("configured default") << "qwertzui" << true;
    QTest::newRow("device refuses") << "" << false;
}

void tst_engine_module::passwordResetWritesFactoryDefault()
{
    QFETCH(QString, configured);
    QFETCH(bool, deviceHasPassword);
    if (!configured.isEmpty()) {
        QSettings().setValue(kPasswordKey, configured);
    }
    const QString password = CFactoryDefaults::WebPassword();
    if (configured.isEmpty()) {
        QVERIFY(QRegularExpression("^[a-z]{8}$").match(password).hasMatch());
    } else {
        QCOMPARE(password, configured);
    }
    SimulatedEngine sim("TALVEK-25");
    QVERIFY(sim.startConnected());
    // Seeded with a different value, so a successful reset shows up as a change to the expected
    // password.
    sim.device().setValue("eParamID_SystemPassword", "Secret-Of-The-User");
    if (!deviceHasPassword) {
        sim.device().removeValue("eParamID_SystemPassword");
    }
    DebugLineCapture debug;

    const eResult_t result = sim.engine().ResetModulePassword();

    QCOMPARE(result, deviceHasPassword ? eResultOK : eResultGetSetCmdNoSuchParamID);
    if (deviceHasPassword) {
        QCOMPARE(sim.device().value("eParamID_SystemPassword")->toText(), password.toStdString());
    }
    // The password must not appear in any captured debug line, whether the write succeeds or
    // fails.
    QCOMPARE(debug.linesWith({password}).size(), 0);
}

void tst_engine_module::transferSendsImage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image.orvs"));
    QByteArray image;
    // Each byte is i*7 truncated to char. Because 7 is odd, the pattern repeats only every 256
    // bytes; for example, i = 37 gives 259, stored as 3.
    for (int i = 0; i < 5000; ++i) {
        image.append(char(i * 7));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    SimulatedEngine sim("PELMORA");
    QVERIFY(sim.startConnected());

    QVERIFY(sim.engine().TransferDataFile(path));

    // The test waits for the device to report a received file, with 10000 as the wait limit,
    // instead of expecting it to be there when TransferDataFile returns.
    QVERIFY(sim.device().waitFor([](devsim::DeviceCore& core) { return !core.files().empty(); }, 10000));
    const devsim::ReceivedFile received = sim.device().files().front();
    QVERIFY(received.complete);
    // The file header must carry the full local path as given to TransferDataFile.
    QCOMPARE(received.headerName, path.toStdString());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(received.content.data()),
                        qsizetype(received.content.size())),
             image);
    // After a complete transfer the engine's progress must be exactly 1.0.
    QCOMPARE(sim.engine().GetProgress(), 1.0F);
}

void tst_engine_module::transferOfMissingFileFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimulatedEngine sim("PELMORA");
    QVERIFY(sim.startConnected());

    QVERIFY(!sim.engine().TransferDataFile(dir.filePath(QStringLiteral("absent.orvs"))));

    // Either nothing arrived or what arrived is incomplete; both count as no transfer.
    QVERIFY(sim.device().files().empty() || !sim.device().files().front().complete);
}

QTEST_GUILESS_MAIN(tst_engine_module)
#include "tst_engine_module.moc"
