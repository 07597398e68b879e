// Connecting to a device and reading who it is: protocol version, product identity, board, name
// and serial number with their fall-backs, against the simulated device.
#include "DebugLineCapture.h"
#include "ModelTable.h"
#include "SimulatedEngine.h"
#include "board_panels.h"

#include <QtTest>
#include <algorithm>

using devsim::Fault;
using devsim::FaultKind;

namespace {

// Counts exact matches of the whole command text.
int countOf(const std::vector<std::string>& commands, const std::string& command)
{
    return int(std::count(commands.begin(), commands.end(), command));
}

// Converted so the result compares directly against the QStringList columns of the data rows.
QStringList commandList(const std::vector<std::string>& commands)
{
    QStringList list;
    for (const std::string& command : commands) {
        list.append(QString::fromStdString(command));
    }
    return list;
}

} // namespace

class tst_engine_connection : public QObject
{
    Q_OBJECT

private slots:
    void connectIdentifiesBoard_data();
    void connectIdentifiesBoard();
    void silentDeviceIsNoModule();
    void isModuleSendsNothingWhenConnected();
    void protocolVersion1IdentityIsNotAsked();
    void nameFallsBackToName_data();
    void nameFallsBackToName();
    void setNameFallsBackToName_data();
    void setNameFallsBackToName();
    void serialNumberFallsBack_data();
    void serialNumberFallsBack();
};

void tst_engine_connection::connectIdentifiesBoard_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<quint32>("board");
    QTest::newRow("streaming converter with panel") << "PELMORA" << 0x10662000U;
    QTest::newRow("recorder with panel") << "DRUMEL Plus" << 0x10944400U;
    QTest::newRow("router with panel") << "VESKAR 6464-12G" << 0x10826100U;
    QTest::newRow("25G model") << "TALVEK-25" << 0x11033300U;
    // 0xFFFFFFFF is the board ID expected whenever no panel applies, as with catalogued models
    // without a panel, board zero and products the catalogue does not know.
    QTest::newRow("catalogued model without panel") << "Sornel" << 0xFFFFFFFFU;
    QTest::newRow("board zero without panel") << "DUVRAN2" << 0xFFFFFFFFU;
    QTest::newRow("product the catalogue does not know") << "" << 0xFFFFFFFFU;
    // Every board of the board table connects as itself (the simulated model chosen by its board ID).
    for (const BoardPanel& row : kBoardPanels) {
        if (!HasOwnPanel(row)) {
            continue;
        }
        // The board ID becomes eight hex digits with leading zeros, for example 0x10662000, which
        // ModelTable::find accepts as model text.
        const QString board = QStringLiteral("0x%1").arg(row.boardID, 8, 16, QLatin1Char('0'));
        const devsim::ModelInfo* model = devsim::ModelTable::find(board.toStdString());
        // A board with its own panel but no simulated model fails the data function before any row
        // runs.
        QVERIFY2(model, qPrintable("no simulated model of board " + board));
        QTest::addRow("board %s %s", qPrintable(board), model->modelName.c_str())
            << board << quint32(row.boardID);
    }
}

void tst_engine_connection::connectIdentifiesBoard()
{
    QFETCH(QString, model);
    QFETCH(quint32, board);
    // An empty model string builds a device of unknown product.
    SimulatedEngine sim(model.toStdString());
    QVERIFY(sim.start());

    QCOMPARE(sim.engine().Connect(), CCmdEngine::eConnectOK);

    QVERIFY(sim.engine().IsConnected());
    QCOMPARE(sim.engine().GetBoardID(), board);
    // Once from the constructor, once from the connection.
    QCOMPARE(sim.appIF().changeModuleTypeCalls, 2);
    QCOMPARE(sim.appIF().newConnectionCalls, 1);
    const std::vector<std::string> commands = sim.device().commands();
    // A successful Connect asks HWDY and HURU exactly once each.
    QCOMPARE(countOf(commands, "HWDY"), 1);
    QCOMPARE(countOf(commands, "HURU"), 1);
}

void tst_engine_connection::silentDeviceIsNoModule()
{
    SimulatedEngine sim("PELMORA");
    QVERIFY(sim.start());
    // A Silence fault on HWDY leaves every such request of this connection unanswered.
    sim.device().addFault({FaultKind::Silence, "HWDY", -1});
    // The capture is installed before Connect so that the timeout lines of all attempts are
    // collected.
    DebugLineCapture debug;

    QCOMPARE(sim.engine().Connect(), CCmdEngine::eConnectNoAnswer);

    QVERIFY(!sim.engine().IsConnected());
    QCOMPARE(sim.engine().GetBoardID(), 0xFFFFFFFFU);
    // A silent device records nothing; what went out shows on the line.
    QCOMPARE(sim.transport().Sent().count("HWDY"), 3);
    // Connect stops after three HWDY attempts, one try and two retries, and never goes on to HURU.
    QCOMPARE(sim.transport().Sent().count("HURU"), 0);
    QCOMPARE(sim.appIF().newConnectionCalls, 0);
    QCOMPARE(debug
                 .linesWith({"Got error code 1 \"eResultTimeout\" for _commProtocol.recvPkt() in "
                             "NegotiateProtocolVersion () at"})
                 .size(),
             3);
    QCOMPARE(debug.linesWith({"NegotiateProtocolVersion", "retry"}).size(), 2);
}

void tst_engine_connection::isModuleSendsNothingWhenConnected()
{
    SimulatedEngine sim("TALVEK-10G2-SDI");
    QVERIFY(sim.startConnected());
    sim.mark();

    // IsModule answers from what Connect already learned. Neither the line nor the device sees any
    // request after the mark.
    QVERIFY(sim.engine().IsModule());

    QVERIFY(sim.transport().Sent().isEmpty());
    QVERIFY(sim.commandsSinceMark().empty());
}

void tst_engine_connection::protocolVersion1IdentityIsNotAsked()
{
    // The configure callback runs before the device is built, so the device speaks protocol
    // version 1 from the start.
    SimulatedEngine sim("DRUMEL", [](devsim::DeviceOptions& options) { options.protocolVersion = 1; });
    QVERIFY(sim.startConnected());

    QCOMPARE(sim.engine()._commProtocol.getProtocolVersion(), 1U);
    QCOMPARE(sim.engine().GetBoardID(), 0x10662000U);
    sim.mark();
    QString productID;
    // Under protocol version 1, the product ID is returned without any exchange, so nothing is
    // sent after the mark.
    QCOMPARE(sim.engine().GetModuleProductID(productID), eResultOK);
    QCOMPARE(productID, QStringLiteral("PELMORA"));
    QVERIFY(sim.transport().Sent().isEmpty());
    QCOMPARE(countOf(sim.device().commands(), "HURU"), 0);
}

void tst_engine_connection::nameFallsBackToName_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("requests");
    // PGID reads the name by parameter number and PGNM reads it by name. A product without a panel
    // tries the number first and then falls back to the name.
    QTest::newRow("numbered name") << "PELMORA" << QStringList{"PGID"};
    QTest::newRow("named name, one exchange") << "VESKAR 1616" << QStringList{"PGNM"};
    QTest::newRow("product without a panel: by number, then by name")
        << "DUVRAN2" << QStringList{"PGID", "PGNM"};
}

void tst_engine_connection::nameFallsBackToName()
{
    QFETCH(QString, model);
    QFETCH(QStringList, requests);
    SimulatedEngine sim(model.toStdString(),
                        [](devsim::DeviceOptions& options) { options.identity.name = "Studio A"; });
    QVERIFY(sim.startConnected());
    sim.mark();

    QString name;
    QCOMPARE(sim.engine().GetModuleName(name), eResultOK);

    QCOMPARE(name, QStringLiteral("Studio A"));
    // The exact request order after the mark is compared, so an extra, missing or reordered
    // request fails the row.
    QCOMPARE(commandList(sim.commandsSinceMark()), requests);
}

void tst_engine_connection::setNameFallsBackToName_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("numberHoldsInteger");
    QTest::addColumn<QStringList>("requests");
    // PSID sets the name by number. PSNM, by name, follows when the numbered set does not go
    // through, either because the number holds another type or because the model lacks it.
    QTest::newRow("numbered name") << "PELMORA" << false << QStringList{"PSID"};
    QTest::newRow("number of another type") << "PELMORA" << true << QStringList{"PSID", "PSNM"};
    QTest::newRow("no such number") << "VESKAR 1616" << false << QStringList{"PSID", "PSNM"};
}

void tst_engine_connection::setNameFallsBackToName()
{
    QFETCH(QString, model);
    QFETCH(bool, numberHoldsInteger);
    QFETCH(QStringList, requests);
    SimulatedEngine sim(model.toStdString());
    QVERIFY(sim.startConnected());
    if (numberHoldsInteger) {
        // The number now holds an integer, and the named parameter gets a starting text, so the
        // engine moves on to PSNM.
        sim.device().setValue(0x108u, 7u);
        sim.device().setValue("eParamID_SysName", "old");
    }
    sim.mark();

    QString echoed;
    // The accented name checks that text outside ASCII survives both the set and the echo.
    QCOMPARE(sim.engine().SetModuleName(QStringLiteral("Régie 2"), echoed), eResultOK);

    QCOMPARE(echoed, QStringLiteral("Régie 2"));
    QCOMPARE(commandList(sim.commandsSinceMark()), requests);
    const std::vector<devsim::WriteRecord> writes = sim.writesSinceMark();
    QVERIFY(!writes.empty());
    // Only the last recorded write is checked. It must be accepted and must carry the full text.
    QVERIFY(writes.back().accepted);
    QCOMPARE(writes.back().value.toText(), std::string("Régie 2"));
}

void tst_engine_connection::serialNumberFallsBack_data()
{
    using Formatted = devsim::Identity::FormattedSerial;
    QTest::addColumn<int>("formatted");
    QTest::addColumn<bool>("secondSource");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("requests");
    // The formatted serial is read by name first. When it is missing or zero, the engine reads the
    // second source by number.
    QTest::newRow("formatted") << int(Formatted::Present) << true << int(eResultOK) << "ORVSIM00042"
                               << QStringList{"PGNM"};
    QTest::newRow("formatted missing")
        << int(Formatted::Missing) << true << int(eResultOK) << "ORVSIM00042" << QStringList{"PGNM", "PGID"};
    QTest::newRow("formatted zero") << int(Formatted::Zero) << true << int(eResultOK) << "ORVSIM00042"
                                    << QStringList{"PGNM", "PGID"};
    // When the formatted serial is zero and the second source is gone, the result is the
    // no-such-parameter code and the read text is "0".
    QTest::newRow("formatted zero, second source missing")
        << int(Formatted::Zero) << false << int(eResultGetSetCmdNoSuchParamID) << "0"
        << QStringList{"PGNM", "PGID"};
}

void tst_engine_connection::serialNumberFallsBack()
{
    QFETCH(int, formatted);
    QFETCH(bool, secondSource);
    QFETCH(int, result);
    QFETCH(QString, serial);
    QFETCH(QStringList, requests);
    // formatted is captured by value because the callback runs inside the SimulatedEngine
    // constructor.
    SimulatedEngine sim("PELMORA", [formatted](devsim::DeviceOptions& options) {
        options.identity.serial = "ORVSIM00042";
        options.identity.formattedSerial = devsim::Identity::FormattedSerial(formatted);
    });
    QVERIFY(sim.startConnected());
    if (!secondSource) {
        // Removing this value takes away the second source after connecting, so only the later
        // serial read is affected.
        sim.device().removeValue(0x2000002u);
    }
    sim.mark();

    QString read;
    QCOMPARE(int(sim.engine().GetModuleSerialNumber(read)), result);

    QCOMPARE(read, serial);
    QCOMPARE(commandList(sim.commandsSinceMark()), requests);
}

QTEST_GUILESS_MAIN(tst_engine_connection)
#include "tst_engine_connection.moc"
