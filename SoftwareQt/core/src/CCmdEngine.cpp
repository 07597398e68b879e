// Command engine: construction, connection to a device and the generic parameter access that every
// device operation is built on.
#include "CCmdEngine.h"

#include "CAppIF.h"
#include "CDottedQuad.h"
#include "CSerialIF.h"
#include "board_panels.h"

#include <QDebug>
#include <QList>
#include <QScopeGuard>
#include <cstdio>
#include <iterator>
#include <utility>

namespace {

using BoardID = CProductID::ORVBoardID_t;

// The boards that have a panel of their own, in the board table's order; any other model is
// connected as the undefined product.
QList<BoardID> BoardsWithPanel()
{
    QList<BoardID> boards;
    for (const BoardPanel& row : kBoardPanels) {
        if (HasOwnPanel(row)) {
            boards.append(row.boardID);
        }
    }
    return boards;
}

QList<BoardID>& _supportedModuleBoardIDs()
{
    static QList<BoardID> boards;
    return boards;
}

constexpr int kNegotiationAttempts = 3;
constexpr uint32_t kModuleNameParamID = 0x108;
constexpr auto kModuleNameParamName = "eParamID_SysName";
// The UPnP host flags of the media interfaces; many models lack them, so their failures stay quiet.
constexpr uint32_t kQuietParamIDs[] = {0x3D, 0x97};
// What a device on protocol version 1 is; such devices cannot be asked.
constexpr auto kVersion1ProductID = "PELMORA";

QByteArray cutAtNul(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

QString textOf(const QByteArray& answer)
{
    return QString::fromUtf8(cutAtNul(answer));
}

QByteArray nulTerminated(QByteArray bytes)
{
    bytes.append('\0');
    return bytes;
}

const uint8_t* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

uint32_t sizeOf(const QByteArray& bytes)
{
    return static_cast<uint32_t>(bytes.size());
}

bool isQuietParamID(uint32_t paramID)
{
    return std::find(std::begin(kQuietParamIDs), std::end(kQuietParamIDs), paramID) !=
           std::end(kQuietParamIDs);
}

// A device answers numbers as decimal text; anything else (a text parameter read as a number, a
// value beyond 32 bits) is a failure of the request, not a value.
eResult_t parseNumber(const QByteArray& answer, uint32_t& value, const char* operation)
{
    bool ok = false;
    const uint32_t parsed = cutAtNul(answer).toUInt(&ok, 10);
    if (!ok) {
        qDebug() << "Exception in" << operation;
        return eResultUnknownError;
    }
    value = parsed;
    return eResultOK;
}

QString hexBoardID(BoardID boardID)
{
    return QStringLiteral("0x%1").arg(boardID, 8, 16, QLatin1Char('0'));
}

// This thread's user action asks its lost reads again (CCmdEngine::LostReadsAskedAgain).
thread_local bool tLostReadsAskedAgain = false;
// This thread is inside MadeSure: its requests are the tries and read-backs, already bounded.
thread_local int tMadeSureDepth = 0;

} // namespace

CCmdEngine::CCmdEngine(CSerialIF* serialIF, CErrorReportIF& errorReportIF, CAppIF& appIF,
                       CProductID::ORVBoardID_t boardID, QObject* parent)
    : QObject(parent)
    , _serialIF(serialIF)
    , _errorReportIF(&errorReportIF)
    , _appIF(&appIF)
    , _commProtocol(*serialIF, *this, parent)
    , _boardID(boardID)
{
    connect(&_commProtocol, &CCommProtocol::CommandProtocol, this, &CCmdEngine::DebugCommandProtocol);
    _supportedModuleBoardIDs() = BoardsWithPanel();
    _appIF->ChangeModuleType();
}

CCmdEngine::~CCmdEngine()
{
    delete _serialIF;
}

void CCmdEngine::SetProgress(float fraction)
{
    _progress = fraction;
}

float CCmdEngine::GetProgress()
{
    return _progress;
}

void CCmdEngine::DebugCommandProtocol(QString message, QString messageText)
{
    if (!_debugCapture) {
        return;
    }
    _debugLog.append(message);
    _debugTextLog.append(messageText);
}

bool CCmdEngine::IsModule(QDeadlineTimer deadline)
{
    if (_connected) {
        qDebug() << "IsModule" << __LINE__ << "Connected, returning true";
        return true;
    }
    if (NegotiateProtocolVersion(deadline) == eResultOK) {
        qDebug() << "IsModule" << __LINE__ << "NegotiateProtocolVersion() succeeded, returning true";
        return true;
    }
    qDebug() << "IsModule" << __LINE__ << "NegotiateProtocolVersion() failed, returning false";
    return false;
}

eResult_t CCmdEngine::NegotiateProtocolVersion(QDeadlineTimer deadline)
{
    eResult_t result = eResultTimeout;
    for (int attempt = 0; attempt < kNegotiationAttempts; ++attempt) {
        if (deadline.hasExpired()) {
            qDebug() << "NegotiateProtocolVersion" << __LINE__ << "deadline passed before attempt" << attempt;
            return eResultTimeout;
        }
        if (attempt > 0 && !MayTryAgainAfterLoss()) {
            qDebug() << "NegotiateProtocolVersion" << __LINE__ << "the caller's round ended; no retry";
            return result;
        }
        if (attempt > 0) {
            qDebug() << "NegotiateProtocolVersion" << __LINE__ << "retry" << attempt;
        }
        QByteArray answer;
        result = Request(answer, kAnyParamID, CCommProtocol::ePktHWDY, CCommProtocol::_myMaxProtocolVersion);
        if (result == eResultOK) {
            uint32_t peerVersion = 0;
            if (parseNumber(answer, peerVersion, "NegotiateProtocolVersion") != eResultOK) {
                std::fprintf(stderr, "%s:%d: caught exception\n", __FILE__, __LINE__);
                return eResultUnknownError;
            }
            _commProtocol.negotiateProtocolVersion(peerVersion);
            return eResultOK;
        }
        LogFailedCall(result, "_commProtocol.recvPkt()", "NegotiateProtocolVersion");
    }
    return result;
}

CCmdEngine::ResultCode CCmdEngine::Connect(QDeadlineTimer deadline)
{
    return BeginConnect(deadline) ? FinishConnect() : eConnectNoAnswer;
}

bool CCmdEngine::BeginConnect(QDeadlineTimer deadline)
{
    StartLink();
    return IsModule(deadline);
}

// A request of the connection is tried again after a lost answer: its exchange first brings the
// link back into step (a resync), then sends it. A caller whose round ends its requests at the
// first time-out (the window's) has had its time-out: the link refuses every later request at once
// without sending it, so a try there would be none. That caller tries the connection again itself,
// in a later round.
bool CCmdEngine::MayTryAgainAfterLoss() const
{
    return !RequestsEndedByTimeout();
}

CCmdEngine::ResultCode CCmdEngine::FinishConnect()
{
    QString productID;
    eResult_t identity = GetModuleProductID(productID);
    for (int attempt = 1;
         attempt < kNegotiationAttempts && identity == eResultTimeout && MayTryAgainAfterLoss(); ++attempt) {
        qDebug() << "FinishConnect" << __LINE__ << "product ID retry" << attempt;
        identity = GetModuleProductID(productID);
    }
    if (identity != eResultOK) {
        return eConnectNoAnswer;
    }
    _boardID = CProductID::GetBoardIDFromProductID(productID.toUtf8().toStdString());
    if (_boardID == CProductID::kUninitialisedBoardID) {
        qDebug() << "Module type " << hexBoardID(_boardID)
                 << "indicates unitialized data. Check source code of CProductID for missing support.";
        _connected = false;
        return eConnectUnsupportedModule;
    }
    if (!_supportedModuleBoardIDs().contains(_boardID)) {
        qDebug() << hexBoardID(_boardID) << "is not known, setting to undefined product.";
        _boardID = CProductID::kUndefinedBoardID;
    }
    // The name is the first poll's to read: one exchange less on a slow device.
    _connected = true;
    _appIF->ChangeModuleType();
    _appIF->NewConnection();
    return eConnectOK;
}

eResult_t CCmdEngine::GetModuleProductID(QString& productID) const
{
    if (_commProtocol.getProtocolVersion() == 1) {
        productID = QString::fromLatin1(kVersion1ProductID);
        return eResultOK;
    }
    QByteArray answer;
    const eResult_t result = Request(answer, kAnyParamID, CCommProtocol::ePktHURU);
    if (result == eResultOK) {
        productID = QString::fromUtf8(answer);
    }
    return result;
}

// One exchange, in the style the connected model's other parameters use; a product the engine does
// not know, or a device not connected yet (a scan's probe), is asked by number and then by name.
eResult_t CCmdEngine::GetModuleName(QString& name) const
{
    if (_connected && _boardID != CProductID::kUndefinedBoardID) {
        return UsesEnetD() ? GetStringParamByID(kModuleNameParamID, name)
                           : GetStringParamByName(QString::fromLatin1(kModuleNameParamName), name);
    }
    eResult_t result = GetStringParamByID(kModuleNameParamID, name);
    if (result == eResultGetSetCmdNoSuchParamID || result == eResultGetSetCmdWrongType || name.isEmpty()) {
        result = GetStringParamByName(QString::fromLatin1(kModuleNameParamName), name);
    }
    return result;
}

// A name written twice is the same name: a lost answer sends it again.
eResult_t CCmdEngine::SetModuleName(QString name, QString& echoedName) const
{
    eResult_t result = MadeSure(
        [this, &name, &echoedName] { return SetStringParamByID(kModuleNameParamID, name, echoedName); });
    if (result == eResultGetSetCmdNoSuchParamID || result == eResultGetSetCmdWrongType) {
        result = MadeSure([this, &name, &echoedName] {
            return SetStringParamByName(QString::fromLatin1(kModuleNameParamName), name, echoedName);
        });
    }
    return result;
}

eResult_t CCmdEngine::SendHeartBeat() const
{
    QByteArray answer;
    return Request(answer, kAnyParamID, CCommProtocol::ePktYUHU);
}

eResult_t CCmdEngine::GetIntParamByID(uint32_t paramID, uint32_t& value) const
{
    if (AskReadAgainAfterLoss()) {
        return MadeSure([this, paramID, &value] { return GetIntParamByID(paramID, value); });
    }
    QByteArray answer;
    const eResult_t result = Request(answer, paramID, CCommProtocol::ePktPGID, paramID);
    if (result != eResultOK) {
        if (!isQuietParamID(paramID)) {
            LogFailure(result, paramID, "GetIntParamByID");
        }
        return result;
    }
    return parseNumber(answer, value, "GetIntParamByID");
}

eResult_t CCmdEngine::SetIntParamByID(uint32_t paramID, uint32_t value) const
{
    const uint32_t words[] = {paramID, value};
    QByteArray answer;
    return Request(answer, paramID, CCommProtocol::ePktPSID, uint32_t(std::size(words)),
                   static_cast<const uint32_t*>(words));
}

eResult_t CCmdEngine::GetStringParamByID(uint32_t paramID, QString& value) const
{
    if (AskReadAgainAfterLoss()) {
        return MadeSure([this, paramID, &value] { return GetStringParamByID(paramID, value); });
    }
    QByteArray answer;
    const eResult_t result = Request(answer, paramID, CCommProtocol::ePktPGID, paramID);
    if (result == eResultOK) {
        value = textOf(answer);
    }
    return result;
}

eResult_t CCmdEngine::SetStringParamByID(uint32_t paramID, const QString& value, QString& echoedValue) const
{
    QByteArray text = value.toUtf8();
    if (paramID == kModuleNameParamID) {
        text = cutAtNul(text);
    }
    const QByteArray bytes = nulTerminated(text);
    QByteArray answer;
    const eResult_t result =
        Request(answer, paramID, CCommProtocol::ePktPSID, paramID, sizeOf(bytes), bytesOf(bytes));
    if (result == eResultOK) {
        echoedValue = textOf(answer);
    }
    return result;
}

eResult_t CCmdEngine::SetStringParamByID(uint32_t paramID, const QString& value) const
{
    QString echoed;
    return SetStringParamByID(paramID, value, echoed);
}

eResult_t CCmdEngine::GetIntParamByName(const QString& name, uint32_t& value) const
{
    if (AskReadAgainAfterLoss()) {
        return MadeSure([this, &name, &value] { return GetIntParamByName(name, value); });
    }
    const QByteArray bytes = nulTerminated(name.toUtf8());
    QByteArray answer;
    const eResult_t result =
        Request(answer, kAnyParamID, CCommProtocol::ePktPGNM, sizeOf(bytes), bytesOf(bytes));
    if (result != eResultOK) {
        LogFailure(result, name, "GetIntParamByName");
        return result;
    }
    return parseNumber(answer, value, "GetIntParamByName");
}

eResult_t CCmdEngine::SetIntParamByName(const QString& name, uint32_t value) const
{
    const QByteArray bytes = nulTerminated(name.toUtf8());
    QByteArray answer;
    const eResult_t result =
        Request(answer, kAnyParamID, CCommProtocol::ePktPSNM, sizeOf(bytes), bytesOf(bytes), value);
    if (result != eResultOK) {
        LogFailure(result, name, "SetIntParamByName");
    }
    return result;
}

eResult_t CCmdEngine::GetStringParamByName(const QString& name, QString& value) const
{
    if (AskReadAgainAfterLoss()) {
        return MadeSure([this, &name, &value] { return GetStringParamByName(name, value); });
    }
    const QByteArray bytes = nulTerminated(name.toUtf8());
    QByteArray answer;
    const eResult_t result =
        Request(answer, kAnyParamID, CCommProtocol::ePktPGNM, sizeOf(bytes), bytesOf(bytes));
    if (result == eResultOK) {
        value = textOf(answer);
    }
    return result;
}

eResult_t CCmdEngine::SetStringParamByName(const QString& name, const QString& value,
                                           QString& echoedValue) const
{
    static const qsizetype maxPayload = CCommProtocol::maxVariablePayloadLen(CCommProtocol::ePktPSNM);
    const QByteArray nameBytes = cutAtNul(name.toUtf8());
    const QByteArray valueBytes = cutAtNul(value.toUtf8());
    if (nameBytes.size() + valueBytes.size() + 2 > maxPayload) {
        return eResultPayloadTooLong;
    }
    const QByteArray bytes = nulTerminated(nameBytes) + nulTerminated(valueBytes);
    QByteArray answer;
    const eResult_t result = Request(answer, kAnyParamID, CCommProtocol::ePktPSNM, uint32_t(0),
                                     static_cast<const uint32_t*>(nullptr), sizeOf(bytes), bytesOf(bytes));
    if (result != eResultOK) {
        LogFailure(result, name, "SetStringParamByName");
        return result;
    }
    echoedValue = textOf(answer);
    return result;
}

eResult_t CCmdEngine::SetStringParamByName(const QString& name, const QString& value) const
{
    QString echoed;
    return SetStringParamByName(name, value, echoed);
}

eResult_t CCmdEngine::GetNetworkDottedIPParamByName(const QString& name, QString& dotted) const
{
    uint32_t address = 0;
    const eResult_t result = GetIntParamByName(name, address);
    if (result != eResultOK) {
        LogFailure(result, name, "GetNetworkDottedIPParamByName");
        return result;
    }
    dotted = CDottedQuad::FromU32(address);
    return result;
}

eResult_t CCmdEngine::SetNetworkDottedIPParamByName(const QString& name, const QString& dotted) const
{
    return SetIntParamByName(name, CDottedQuad::ToU32(dotted));
}

eResult_t CCmdEngine::GetStringParam(uint32_t paramID, QString& value) const
{
    if (AskReadAgainAfterLoss()) {
        return MadeSure([this, paramID, &value] { return GetStringParam(paramID, value); });
    }
    QByteArray answer;
    const eResult_t result = Request(answer, paramID, CCommProtocol::ePktPGST, paramID);
    if (result != eResultOK) {
        LogFailure(result, paramID, "GetStringParam");
        return result;
    }
    value = textOf(answer);
    return result;
}

bool CCmdEngine::AnswerLost(eResult_t result) const
{
    switch (result) {
    case eResultOK:
    case eResultDisconnected:
        return false;
    case eResultTimeout:
        return true;
    default:
        // A refusal is the device's own answer; a damaged or foreign one leaves the link out of step.
        return !_commProtocol.inStep();
    }
}

eResult_t CCmdEngine::MadeSure(const std::function<eResult_t()>& send,
                               const std::function<eResult_t(bool& took)>& readBack) const
{
    // The round's requests ended at an earlier time-out: nothing of this write went out.
    if (_commProtocol.closedByTimeout()) {
        return eResultTimeout;
    }
    ++tMadeSureDepth;
    const auto depth = qScopeGuard([] { --tMadeSureDepth; });
    const quint64 answersBefore = AnswersSeen();
    bool silenceProbed = false;
    eResult_t result = send();
    int sends = 1;
    int lostAnswers = 0;
    int silentResyncs = 0;
    while (AnswerLost(result) && ++lostAnswers < kLostAnswersPerWrite && sends < kWriteTries &&
           !_commProtocol.stopRequested()) {
        // A device that gave no answer at all since the call began (to a request, a heartbeat or a
        // trial), not even to the probe's trials, is silent: on the window's thread every further
        // try would be one more time-out of a window that handles no input.
        if (silenceProbed && AnswersSeen() == answersBefore) {
            qDebug() << "The device has answered nothing since the request was made; it is not tried again";
            break;
        }
        // Only this write's own time-out can have ended the round's requests; the last try that
        // fails ends them again.
        _commProtocol.reopen();
        const bool probe = AnswersSeen() == answersBefore;
        silenceProbed = silenceProbed || probe;
        if (const eResult_t sync = _commProtocol.resynchronise(probe ? kSilenceProbeTrials : 1);
            sync != eResultOK) {
            result = sync;
            if (sync == eResultDisconnected || ++silentResyncs >= kResyncsToGiveUpWrite) {
                break;
            }
            continue;
        }
        silentResyncs = 0;
        if (readBack) {
            bool took = false;
            const eResult_t read = readBack(took);
            if (read == eResultOK && took) {
                return eResultOK;
            }
            if (AnswerLost(read)) {
                result = read;
                continue;
            }
        }
        qDebug() << "The answer to a request was lost; it is sent again";
        result = send();
        ++sends;
    }
    return result;
}

quint64 CCmdEngine::AnswersSeen() const
{
    return _commProtocol.requestAnswersSeen() + _commProtocol.linkAnswersSeen();
}

bool CCmdEngine::AskReadAgainAfterLoss()
{
    return tLostReadsAskedAgain && tMadeSureDepth == 0;
}

CCmdEngine::LostReadsAskedAgain::LostReadsAskedAgain(bool armed)
    : _before(std::exchange(tLostReadsAskedAgain, armed))
{}

CCmdEngine::LostReadsAskedAgain::~LostReadsAskedAgain()
{
    tLostReadsAskedAgain = _before;
}

eResult_t CCmdEngine::SetIntParamByIDReadBack(uint32_t paramID, uint32_t value) const
{
    return MadeSure([this, paramID, value] { return SetIntParamByID(paramID, value); },
                    [this, paramID, value](bool& took) {
                        uint32_t held = 0;
                        const eResult_t result = GetIntParamByID(paramID, held);
                        took = result == eResultOK && held == value;
                        return result;
                    });
}

eResult_t CCmdEngine::SetIntParamByNameReadBack(const QString& name, uint32_t value) const
{
    return MadeSure([this, &name, value] { return SetIntParamByName(name, value); },
                    [this, &name, value](bool& took) {
                        uint32_t held = 0;
                        const eResult_t result = GetIntParamByName(name, held);
                        took = result == eResultOK && held == value;
                        return result;
                    });
}

void CCmdEngine::LogFailure(eResult_t result, uint32_t paramID, const char* operation,
                            std::source_location where)
{
    qDebug() << "Got error code" << int(result) << enumToString(result) << "for"
             << QStringLiteral("0x%1").arg(paramID, 8, 16, QLatin1Char('0')) << "in" << operation << "() at"
             << where.file_name() << where.line();
}

void CCmdEngine::LogFailure(eResult_t result, const QString& paramName, const char* operation,
                            std::source_location where)
{
    qDebug() << "Got error code" << int(result) << enumToString(result) << "for" << paramName << "in"
             << operation << "() at" << where.file_name() << where.line();
}

void CCmdEngine::LogFailedCall(eResult_t result, const char* call, const char* operation,
                               std::source_location where)
{
    qDebug() << "Got error code" << int(result) << enumToString(result) << "for" << call << "in" << operation
             << "() at" << where.file_name() << where.line();
}
