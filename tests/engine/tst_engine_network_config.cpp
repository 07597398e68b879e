// Applying a static network configuration step by step, with its commit, and decoding the state of
// a DHCP negotiation, in both device styles against the simulated device.
#include "DebugLineCapture.h"
#include "SimulatedEngine.h"

#include <QtTest>

using devsim::ParamKey;

namespace {

const char* const kEnetdModel = "TALVEK-10G2-SDI";
const char* const kNetworkdModel = "VESKAR 1616";

// Renders one write record as "key=value", or as "key!" when the device refused it, so the data
// table can spell whole write sequences as plain strings. A refused write carries no value.
// Integer values print in decimal and all others as their text. The key appears in the form
// ParamKey::text gives, such as 0x0000002b or eParamID_MediaIPConfig.
QString describe(const devsim::WriteRecord& write)
{
    const QString key = QString::fromStdString(write.key.text());
    if (!write.accepted) {
        return key + QLatin1Char('!');
    }
    const QString value = write.value.isInt() ? QString::number(write.value.toInt())
                                              : QString::fromStdString(write.value.toText());
    return key + QLatin1Char('=') + value;
}

// Keeps the records in the order they were made, so a comparison checks the order of the steps as
// well as what each one wrote.
QStringList describe(const std::vector<devsim::WriteRecord>& writes)
{
    QStringList list;
    for (const devsim::WriteRecord& write : writes) {
        list.append(describe(write));
    }
    return list;
}

// Decimal text of a 32-bit word, used to spell the networkd writes, which carry addresses as
// integers rather than dotted text.
QString number(uint32_t value)
{
    return QString::number(value);
}

} // namespace

class tst_engine_network_config : public QObject
{
    Q_OBJECT

private slots:
    void staticConfigurationStopsAtFailingStep_data();
    void staticConfigurationStopsAtFailingStep();
    void enetdDHCPState_data();
    void enetdDHCPState();
    void networkdState_data();
    void networkdState();
    void failedStateReadLeavesFlags_data();
    void failedStateReadLeavesFlags();
};

// Each row lists the writes in order up to and including the refused one, and nothing after it. An
// empty speed means the call is given no speed. An empty missing means no parameter is removed
// from the device before the call.
void tst_engine_network_config::staticConfigurationStopsAtFailingStep_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<bool>("reportsConfigurationFailed");

    // Results are compared as int, so the column can hold any eResult_t value, including
    // eResultUnknownError.
    const int ok = eResultOK;
    const int noSuch = eResultGetSetCmdNoSuchParamID;
    // On enetd the addresses go by number with text values, while the address mode goes by name on
    // both models.
    const QString address = "0x0000002b=10.1.2.3";
    const QString mask = "0x0000002c=255.255.0.0";
    const QString speed = "0x0000003e=25G";
    const QString gateway = "0x0000002d=10.1.0.1";
    const QString mode = "eParamID_MediaIPConfig=2";
    const QString commit = "0x00000033=7"; // the word read (5) plus 2
    QTest::newRow("enetd, every step")
        << kEnetdModel << "25G"
        << "" << ok << QStringList{address, mask, speed, gateway, mode, commit} << false;
    // With no speed the speed write is left out and the other steps are unchanged.
    QTest::newRow("enetd, no speed") << kEnetdModel << ""
                                     << "" << ok << QStringList{address, mask, gateway, mode, commit}
                                     << false;
    QTest::newRow("enetd, address refused") << kEnetdModel << "25G"
                                            << "0x0000002b" << noSuch << QStringList{"0x0000002b!"} << false;
    QTest::newRow("enetd, mask refused")
        << kEnetdModel << "25G"
        << "0x0000002c" << noSuch << QStringList{address, "0x0000002c!"} << false;
    QTest::newRow("enetd, speed refused")
        << kEnetdModel << "25G"
        << "0x0000003e" << noSuch << QStringList{address, mask, "0x0000003e!"} << false;
    // Only a failure at the gateway or the address mode brings the general "Network configuration
    // failed" line. The address, mask, speed and commit failures do not.
    QTest::newRow("enetd, gateway refused")
        << kEnetdModel << "25G"
        << "0x0000002d" << noSuch << QStringList{address, mask, speed, "0x0000002d!"} << true;
    QTest::newRow("enetd, mode refused")
        << kEnetdModel << "25G"
        << "eParamID_MediaIPConfig" << noSuch
        << QStringList{address, mask, speed, gateway, "eParamID_MediaIPConfig!"} << true;
    // The commit word is read before it is written. When that read fails, no commit write appears
    // at all, not even a refused one, and the five earlier writes stand.
    QTest::newRow("enetd, commit word unreadable")
        << kEnetdModel << "25G"
        << "0x00000033" << noSuch << QStringList{address, mask, speed, gateway, mode} << false;

    const QString nAddress = "eParamID_IPAddress_3=" + number(0x0A010203);
    const QString nMask = "eParamID_SubnetMask_3=" + number(0xFFFF0000);
    const QString nGateway = "eParamID_DefaultGateway_3=" + number(0x0A010001);
    // The networkd commit is the value 2, and the test sets no commit word on the device for this
    // model.
    const QString nCommit = "eParamID_NetworkCommand=2";
    QTest::newRow("networkd, every step")
        << kNetworkdModel << ""
        << "" << ok << QStringList{nAddress, nMask, nGateway, mode, nCommit} << false;
    // On networkd a speed makes the call fail with eResultUnknownError after the address and mask
    // are written, with no speed write at all.
    QTest::newRow("networkd, speed given")
        << kNetworkdModel << "25G"
        << "" << int(eResultUnknownError) << QStringList{nAddress, nMask} << false;
    QTest::newRow("networkd, address refused")
        << kNetworkdModel << ""
        << "eParamID_IPAddress_3" << noSuch << QStringList{"eParamID_IPAddress_3!"} << false;
    QTest::newRow("networkd, mask refused")
        << kNetworkdModel << ""
        << "eParamID_SubnetMask_3" << noSuch << QStringList{nAddress, "eParamID_SubnetMask_3!"} << false;
    QTest::newRow("networkd, gateway refused")
        << kNetworkdModel << ""
        << "eParamID_DefaultGateway_3" << noSuch << QStringList{nAddress, nMask, "eParamID_DefaultGateway_3!"}
        << true;
    QTest::newRow("networkd, mode refused")
        << kNetworkdModel << ""
        << "eParamID_MediaIPConfig" << noSuch
        << QStringList{nAddress, nMask, nGateway, "eParamID_MediaIPConfig!"} << true;
    QTest::newRow("networkd, commit refused")
        << kNetworkdModel << ""
        << "eParamID_NetworkCommand" << noSuch
        << QStringList{nAddress, nMask, nGateway, mode, "eParamID_NetworkCommand!"} << false;
}

void tst_engine_network_config::staticConfigurationStopsAtFailingStep()
{
    QFETCH(QString, model);
    QFETCH(QString, speed);
    QFETCH(QString, missing);
    QFETCH(int, result);
    QFETCH(QStringList, writes);
    QFETCH(bool, reportsConfigurationFailed);
    SimulatedEngine sim(model.toStdString());
    QVERIFY(sim.startConnected());
    // Both models start with address mode 1. Every complete sequence then writes mode 2.
    sim.device().setValue("eParamID_MediaIPConfig", 1u);
    if (model == kEnetdModel) {
        // Only the enetd model gets the commit word 5, from which its expected commit of 7
        // follows.
        sim.device().setValue(0x33u, 5u);
    }
    if (!missing.isEmpty()) {
        // Numbered keys are given as hex text such as "0x0000002b" and parsed in base 16. Any
        // other key is taken as a name.
        sim.device().removeValue(missing.startsWith("0x") ? ParamKey(missing.toUInt(nullptr, 16))
                                                          : ParamKey(missing.toStdString()));
    }
    // Marked after all device setup, so writesSinceMark lists only what the configuration call
    // sends.
    sim.mark();
    DebugLineCapture debug;

    QCOMPARE(int(sim.engine().SetModuleNetworkConfiguration(CCmdEngine::eNetIfMedia, "10.1.2.3",
                                                            "255.255.0.0", "10.1.0.1", speed)),
             result);

    QCOMPARE(describe(sim.writesSinceMark()), writes);
    QCOMPARE(debug.lines().contains("Network configuration failed"), reportsConfigurationFailed);
    // Every failing step but the address mode names itself in a failure line of the configuration.
    const bool namesStep = result != eResultOK && !missing.endsWith("IPConfig");
    // A failing row yields exactly one such line, a row with an IPConfig key in its missing column
    // yields none, and a successful call yields none.
    QCOMPARE(debug.linesWith({"in SetModuleNetworkConfiguration () at"}).size(), namesStep ? 1 : 0);
}

void tst_engine_network_config::enetdDHCPState_data()
{
    // The state and firmware columns hold the device's text. The note column holds a debug line
    // that must appear verbatim, and an empty note means none is checked.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("nfsRoot");
    QTest::addColumn<QString>("note");
    // Flags start true: a row that expects true for both where the table says "not written" shows
    // they were left alone.
    QTest::newRow("request") << "request"
                             << "3.1.0.12" << true << false << false << "";
    // State text is matched without regard to case, so "REQUEST" reads like "request".
    QTest::newRow("REQUEST") << "REQUEST"
                             << "3.1.0.12" << true << false << false << "";
    QTest::newRow("Discover") << "Discover"
                              << "3.1.0.12" << true << false << false << "";
    QTest::newRow("disabled") << "disabled"
                              << "3.1.0.12" << false << false << false << "";
    QTest::newRow("Bound") << "Bound"
                           << "3.1.0.12" << false << true << false << "";
    QTest::newRow("none") << "none"
                          << "3.1.0.12" << false << false << false
                          << "** Warning: got enetd DHCPState \"none\" in GetModuleDHCPNegotiationRunning";
    // A "none" state with NFS in the firmware text sets the NFS-root flag instead of giving the
    // plain warning.
    QTest::newRow("none on NFS root")
        << "none"
        << "NFS-3.1.0.12" << false << false << true
        << "** Are you trying to configure DHCP on a device with an NFS-mounted rootfs?";
    // Both the state and the NFS marker in the firmware text are matched without regard to case.
    QTest::newRow("none on nfs root")
        << "None"
        << "nfs root 3.1" << false << false << true
        << "** Are you trying to configure DHCP on a device with an NFS-mounted rootfs?";
    // Unknown text leaves both flags at their starting true and is logged in lower case:
    // "Renewing" appears as "renewing".
    QTest::newRow("unknown text")
        << "Renewing"
        << "3.1.0.12" << true << true << false
        << "Unknown enetd DHCPState \"renewing\" received in GetModuleDHCPNegotiationRunning";
}

void tst_engine_network_config::enetdDHCPState()
{
    QFETCH(QString, state);
    QFETCH(QString, firmware);
    QFETCH(bool, running);
    QFETCH(bool, bound);
    QFETCH(bool, nfsRoot);
    QFETCH(QString, note);
    SimulatedEngine sim(kEnetdModel);
    QVERIFY(sim.startConnected());
    // The state goes under the name for the second media interface, which is the interface asked
    // for below. The firmware text goes at 0x201, and the NFS rows depend on it.
    sim.device().setValue("eParamID_Media2DHCPState", state.toStdString());
    sim.device().setValue(0x201u, firmware.toStdString());
    DebugLineCapture debug;

    bool isRunning = true;
    bool isBound = true;
    bool isNfsRoot = true;
    // The call returns eResultOK for every state text here, including the unknown one.
    QCOMPARE(
        sim.engine().GetModuleDHCPNegotiationRunning(CCmdEngine::eNetIfMedia2, isRunning, isBound, isNfsRoot),
        eResultOK);

    QCOMPARE(isRunning, running);
    QCOMPARE(isBound, bound);
    QCOMPARE(isNfsRoot, nfsRoot);
    if (!note.isEmpty()) {
        // On a mismatch, all captured lines are printed to help find the cause.
        QVERIFY2(debug.lines().contains(note), qPrintable(debug.lines().join('\n')));
    }
}

void tst_engine_network_config::networkdState_data()
{
    // The code column is the numeric eParamID_NetworkState value. Only 1 sets running and only 3
    // sets bound.
    QTest::addColumn<quint32>("code");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QString>("note");
    QTest::newRow("1 negotiating") << 1U << true << false << "";
    QTest::newRow("3 bound") << 3U << false << true << "";
    // Code 5 clears both flags without any note, unlike the codes logged as sketchy.
    QTest::newRow("5 failed") << 5U << false << false << "";
    for (const quint32 code : {0U, 2U, 4U, 6U, 7U}) {
        // Builds rows such as "4 sketchy" for each of 0, 2, 4, 6 and 7. All of them clear both
        // flags and log the code in the note.
        QTest::addRow("%u sketchy", code)
            << code << false << false
            << QStringLiteral(
                   "Received sketchy value for networkd NetworkState %1 in GetModuleDHCPNegotiationRunning")
                   .arg(code);
    }
    // Above the known codes the bound flag is left alone (it starts true).
    QTest::newRow("8 unknown") << 8U << false << true
                               << "Unknown value for networkd NetworkState 8 received in "
                                  "GetModuleDHCPNegotiationRunning";
}

void tst_engine_network_config::networkdState()
{
    QFETCH(quint32, code);
    QFETCH(bool, running);
    QFETCH(bool, bound);
    QFETCH(QString, note);
    SimulatedEngine sim(kNetworkdModel);
    QVERIFY(sim.startConnected());
    // The state is the same named parameter whatever the interface, and eNetIfMedia is the one
    // asked for below.
    sim.device().setValue("eParamID_NetworkState", code);
    DebugLineCapture debug;

    bool isRunning = true;
    bool isBound = true;
    bool isNfsRoot = true;
    QCOMPARE(
        sim.engine().GetModuleDHCPNegotiationRunning(CCmdEngine::eNetIfMedia, isRunning, isBound, isNfsRoot),
        eResultOK);

    QCOMPARE(isRunning, running);
    QCOMPARE(isBound, bound);
    // In every row the NFS flag comes back false from its true start.
    QVERIFY(!isNfsRoot);
    if (!note.isEmpty()) {
        QVERIFY2(debug.lines().contains(note), qPrintable(debug.lines().join('\n')));
    }
}

void tst_engine_network_config::failedStateReadLeavesFlags_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("state");
    // The named state differs by style: eParamID_DHCPState on enetd and eParamID_NetworkState on
    // networkd.
    QTest::newRow("enetd") << kEnetdModel << "eParamID_DHCPState";
    QTest::newRow("networkd") << kNetworkdModel << "eParamID_NetworkState";
}

void tst_engine_network_config::failedStateReadLeavesFlags()
{
    QFETCH(QString, model);
    QFETCH(QString, state);
    SimulatedEngine sim(model.toStdString());
    QVERIFY(sim.startConnected());
    // With the state parameter gone from the device, the read answers with no such parameter.
    sim.device().removeValue(state.toStdString());
    DebugLineCapture debug;

    bool running = true;
    bool bound = true;
    bool nfsRoot = true;
    QCOMPARE(sim.engine().GetModuleDHCPNegotiationRunning(CCmdEngine::eNetIfControl, running, bound, nfsRoot),
             eResultGetSetCmdNoSuchParamID);

    // The running and bound flags keep their starting values when the read fails, while the NFS
    // flag is still cleared.
    QVERIFY(running);
    QVERIFY(bound);
    QVERIFY(!nfsRoot);
    // Exactly one failure line names the quoted parameter and the method.
    QCOMPARE(debug.linesWith({"\"" + state + "\"", "in GetModuleDHCPNegotiationRunning () at"}).size(), 1);
}

QTEST_GUILESS_MAIN(tst_engine_network_config)
#include "tst_engine_network_config.moc"
