// The one object through which the program talks to a device: connection (protocol version,
// identity, model), generic parameter access by number and by name over the packet protocol, and
// every device operation built on it (network settings, firmware update, identity, maintenance).
// It owns the serial transport it is given and is the progress sink of long device operations.
#pragma once

#include "CCommProtocol.h"
#include "CProgressIF.h"
#include "CommonConfig.h"
#include "product_features.h"
#include "product_id.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <source_location>

class CAppIF;
class CErrorReportIF;
class CSerialIF;

class CCmdEngine : public QObject, public CProgressIF
{
    Q_OBJECT

public:
    // Network interface of a device. Any other value is accepted and reaches the device as
    // parameter number 0xDEADBEEF or as an empty parameter name.
    enum eNetIf_t : int
    {
        eNetIfControl = 0,
        eNetIfMedia = 1,
        eNetIfMedia2 = 2,
    };
    Q_ENUM(eNetIf_t)

    // Outcome of Connect; the main window has a text for each.
    enum ResultCode
    {
        eConnectOK = 0,
        eConnectWrongModule = 1,
        eConnectUnsupportedModule = 2,
        eConnectNoAnswer = 3,
        eConnectFailed = 4,
        eConnectProtocolMismatch = 5,
        eConnectUnknownDevice = 6,
    };

    CCmdEngine(CSerialIF* serialIF, CErrorReportIF& errorReportIF, CAppIF& appIF,
               CProductID::ORVBoardID_t boardID, QObject* parent);
    ~CCmdEngine() override;

    bool IsConnected() const { return _connected; }
    void SetConnected(bool connected) { _connected = connected; }
    CProductID::ORVBoardID_t GetBoardID() const { return _boardID; }
    CSerialIF* GetSerialIF() const { return _serialIF; }
    CAppIF* GetAppIF() const { return _appIF; }

    void SetProgress(float fraction) override;
    float GetProgress() override;

    // A write of the program's own (a network setting and its commit, the address type, the name,
    // the UPnP and authentication flags, the password reset, the factory resets, the update's claim,
    // release, states and verification request) whose answer is lost, or comes back damaged, is made
    // sure of before the operation returns: once the link is back in step it is sent again where
    // twice is harmless, or the device's value is read back and the write sent again only when it
    // did not take. The tries end, and the operation fails as not answered, at the first of:
    // - a device that has answered nothing since the call began (no request, heartbeat or trial
    //   answer), not even the kSilenceProbeTrials trials that the first resync after the loss sends
    //   back to back: it is silent, and gets no further try. That costs a call two header hunts
    //   (about 4 s): the first try's (its request's time-out, or the resync before it on a link
    //   already out of step) and the probe's; on a line that brings bytes but no answer, the first
    //   try and at most CCommProtocol::kResyncMs. A device that lost one answer, or a few in a row,
    //   answers one of the probe's trials and goes on with the tries below; one losing answers at
    //   random with a chance p is taken for silent with a chance of p to the fourth per call;
    // - the kWriteTries-th send, the kLostAnswersPerWrite-th lost answer (sends, read-backs and
    //   resyncs alike), or kResyncsToGiveUpWrite resyncs in a row that find the device silent
    //   after it answered something in the call.
    // So a device that answers the link but never this write gets it kWriteTries times, each a
    // time-out (about 8 s), and one that loses an answer now and then costs a time-out per lost
    // answer. With one answer in five lost at random, about one write in 150 still fails, one in
    // 3000 at one in ten (every fifth answer lost: none).
    // A write's time-out ends the round's requests (EndRequestsAtFirstTimeout) only when its tries
    // are over: a write made sure of lets the rest of the round go on. A round that had already
    // ended before the write sends nothing.
    static constexpr int kWriteTries = 4;
    static constexpr int kLostAnswersPerWrite = 6;
    static constexpr int kResyncsToGiveUpWrite = 3;
    static constexpr int kSilenceProbeTrials = 3;

    // Whether this thread's reads are asked again after a lost answer, stated where the requests
    // are made: a scope, put at the start of each user action's requests, armed, and at the start
    // of the poll's, not armed. The contract:
    // - while the innermost scope on a thread is armed, a read that thread asks whose answer is
    //   lost, or comes back damaged, is asked again within the same bounds as a write made sure of
    //   (a read is harmless to ask twice; a silent device ends its tries at once); so one lost
    //   answer does not end the user's action;
    // - outside every scope, and in one not armed, a read ends at its first lost answer: the poll
    //   disarms it so that it leaves the window free, also when an action runs it;
    // - scopes nest; each puts back what it found on its way out;
    // - no event is handled inside an armed scope: a handler run there (a dialog's exec(),
    //   processEvents()) would inherit it. An action that waits on the user or on events ends its
    //   scope first, or handles the events in a scope not armed, and arms one again for its reads
    //   after.
    class LostReadsAskedAgain
    {
    public:
        explicit LostReadsAskedAgain(bool armed = true);
        ~LostReadsAskedAgain();
        LostReadsAskedAgain(const LostReadsAskedAgain&) = delete;
        LostReadsAskedAgain& operator=(const LostReadsAskedAgain&) = delete;

    private:
        bool _before;
    };

    // Connection. With a deadline, no request starts once it has passed: a probe's bound holds
    // between the negotiation's attempts.
    bool IsModule(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    eResult_t NegotiateProtocolVersion(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The deadline bounds the negotiation's attempts, as IsModule's does.
    ResultCode Connect(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // Connect in two steps, for a caller that spreads the connection over turns of its own:
    // BeginConnect starts the link afresh and negotiates the protocol (false: no answer);
    // FinishConnect then reads the product and connects. On a connection, Connect and FinishConnect
    // call the host interface before they return, on the calling thread: ChangeModuleType, then
    // NewConnection (CAppIF). The window takes both signals directly into its own handlers (the
    // device model for the new product, then the first reads), so on the window's thread those
    // handlers run inside the caller's round, as a round nested in it, and what they ask the device
    // is asked before FinishConnect returns.
    bool BeginConnect(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    ResultCode FinishConnect();
    eResult_t GetModuleProductID(QString& productID) const;
    eResult_t GetModuleName(QString& name) const;
    eResult_t SetModuleName(QString name, QString& echoedName) const;
    eResult_t SendHeartBeat() const;

    // Generic parameter access; outputs are written only on eResultOK.
    eResult_t GetIntParamByID(uint32_t paramID, uint32_t& value) const;
    eResult_t SetIntParamByID(uint32_t paramID, uint32_t value) const;
    eResult_t GetStringParamByID(uint32_t paramID, QString& value) const;
    eResult_t SetStringParamByID(uint32_t paramID, const QString& value, QString& echoedValue) const;
    eResult_t SetStringParamByID(uint32_t paramID, const QString& value) const;
    eResult_t GetIntParamByName(const QString& name, uint32_t& value) const;
    eResult_t SetIntParamByName(const QString& name, uint32_t value) const;
    eResult_t GetStringParamByName(const QString& name, QString& value) const;
    eResult_t SetStringParamByName(const QString& name, const QString& value, QString& echoedValue) const;
    eResult_t SetStringParamByName(const QString& name, const QString& value) const;
    eResult_t GetNetworkDottedIPParamByName(const QString& name, QString& dotted) const;
    eResult_t SetNetworkDottedIPParamByName(const QString& name, const QString& dotted) const;
    eResult_t GetStringParam(uint32_t paramID, QString& value) const;

    // Network settings of one interface.
    eResult_t SetModuleIpAddress(eNetIf_t netIf, const QString& address) const;
    eResult_t GetModuleIpAddress(eNetIf_t netIf, QString& address, bool active) const;
    eResult_t GetModuleIpAddressActive(eNetIf_t netIf, QString& address) const;
    eResult_t SetModuleSubnetMask(eNetIf_t netIf, const QString& mask) const;
    eResult_t GetModuleSubnetMask(eNetIf_t netIf, QString& mask, bool active) const;
    eResult_t GetModuleSubnetMaskActive(eNetIf_t netIf, QString& mask) const;
    eResult_t SetModuleGateway(eNetIf_t netIf, const QString& gateway) const;
    eResult_t GetModuleGateway(eNetIf_t netIf, QString& gateway, bool active) const;
    eResult_t GetModuleGatewayActive(eNetIf_t netIf, QString& gateway) const;
    // The values in use for an IP state already read: one exchange each.
    eResult_t GetModuleIpAddressInState(eNetIf_t netIf, unsigned int ipState, QString& address) const;
    eResult_t GetModuleSubnetMaskInState(eNetIf_t netIf, unsigned int ipState, QString& mask) const;
    eResult_t GetModuleGatewayInState(eNetIf_t netIf, unsigned int ipState, QString& gateway) const;
    eResult_t GetModuleIpState(eNetIf_t netIf, unsigned int& mode) const;
    eResult_t SetModuleIpState(eNetIf_t netIf, unsigned int mode) const;
    eResult_t GetModuleMacAddress(eNetIf_t netIf, QString& mac) const;
    eResult_t GetModuleSpeed(eNetIf_t netIf, QString& speed) const;
    eResult_t SetModuleSpeed(eNetIf_t netIf, const QString& speed) const;
    // connected is false whenever the read fails.
    eResult_t GetModuleNetworkConnected(eNetIf_t netIf, bool& connected) const;
    eResult_t SetModuleUPnPHostEnabled(eNetIf_t netIf, bool enabled) const;
    // enabled is false whenever the read fails.
    eResult_t GetModuleUPnPHostEnabled(eNetIf_t netIf, bool& enabled) const;
    eResult_t SetModuleIpChangeCommit(eNetIf_t netIf, unsigned int value) const;
    eResult_t GetModuleIpChangeCommit(eNetIf_t netIf, unsigned int& value) const;
    eResult_t GetModuleDHCPNegotiationRunning(eNetIf_t netIf, bool& running, bool& bound,
                                              bool& nfsRoot) const;
    eResult_t SetModuleNetworkConfiguration(eNetIf_t netIf, QString address, QString mask, QString gateway,
                                            QString speed) const;

    // Firmware update, identity and maintenance.
    eResult_t GetModuleCurrentFirmwareVersion(QString& version) const;
    eResult_t GetModuleIdle(bool& idle) const;
    eResult_t GetModuleUploadRequest(unsigned int& value) const;
    eResult_t SetModuleUploadRequest(unsigned int value) const;
    eResult_t GetModuleUploadPath(QString& path) const;
    eResult_t GetModuleFirmwareUpdateState(unsigned int& state) const;
    eResult_t SetModuleFirmwareUpdateState(unsigned int state) const;
    eResult_t GetModuleImageVerification(unsigned int& result) const;
    eResult_t GetModuleImageCommitState(unsigned int& state) const;
    eResult_t GetModuleImageCommitProgress(unsigned int& percent) const;
    // enabled is false whenever the read fails.
    eResult_t GetModuleAuthenticationEnabled(bool& enabled) const;
    eResult_t SetModuleAuthenticationEnabled(bool enabled) const;
    eResult_t ResetModulePassword() const;
    eResult_t GetModuleSerialNumber(QString& serial) const;
    eResult_t GetModuleSafebootModeEnabled(unsigned int& mode) const;
    eResult_t GetModulePCBRevision(unsigned int& revision) const;
    bool TransferDataFile(QString path) const;
    eResult_t VerifyUploadedFirmware(QString path) const;
    eResult_t GetModuleUpdateFimrwareFromFile(QString& path) const;
    eResult_t GetModuleSafebootVersion(QString& version) const;
    eResult_t GetModuleBootloaderVersion(QString& version) const;
    eResult_t CommitUploadedFirmware() const;
    eResult_t RebootModule(CommonConfig::eFWImage_t image) const;
    eResult_t WarmFuzzyFactoryReset() const;
    eResult_t ColdHardFactoryReset() const;

    // The link as its users steer it, whatever thread they run on.
    // A stop ends every read at once as a time-out, so a worker waiting in one ends promptly.
    void SetStopRequested(bool stop) { _commProtocol.setStopRequested(stop); }
    // Armed, the requests end at the first that times out: every later one fails at once as timed
    // out, sending nothing, until ReopenAfterTimeout(). A round of requests on the user-interface
    // thread is armed so that a silent device costs it one time-out.
    void EndRequestsAtFirstTimeout(bool armed) { _commProtocol.setEndAtFirstTimeout(armed); }
    bool RequestsEndedByTimeout() const { return _commProtocol.closedByTimeout(); }
    void ReopenAfterTimeout() { _commProtocol.reopen(); }
    // False after a request timed out or came back damaged, until a resync proves the device and
    // the link agree again: such a request may have reached the device and been carried out.
    bool LinkInStep() const { return _commProtocol.inStep(); }
    // Armed, the next request's resync ends with one heartbeat more, whose lost answer leaves the
    // request the answer after it (see CLinkResync); LastResyncShift says what that heartbeat met.
    void ShiftNextResync(bool armed) { _commProtocol.shiftNextResync(armed); }
    CLinkResync::Shift LastResyncShift() const { return _commProtocol.lastResyncShift(); }
    // Requests the device answered, with a value or a refusal, since the engine was made; it only
    // grows. The link's heartbeats and trial requests do not count: a round that saw it grow was met
    // by a device serving requests.
    quint64 AnsweredRequests() const { return _commProtocol.requestAnswersSeen(); }
    // Requests sent whose answers did not come; it only grows.
    quint64 LostRequests() const { return _commProtocol.requestsLostSeen(); }
    // Answers to the link's own heartbeats and trials; it only grows. A device that gives them
    // answers, whatever it does with requests.
    quint64 LinkAnswers() const { return _commProtocol.linkAnswersSeen(); }
    // A port was just opened: what the link learnt of the last device (heartbeats still owed, one
    // that answers none) does not carry over to whatever device is there.
    void StartLink() { _commProtocol.startLink(); }
    // Wall-clock milliseconds since the epoch.
    qint64 CurrentTimeMs() const { return _commProtocol.getCurrentTimeMs(); }

public slots:
    void DebugCommandProtocol(QString message, QString messageText);

private:
    CSerialIF* _serialIF;
    CErrorReportIF* _errorReportIF;
    CAppIF* _appIF;

public:
    // The packet protocol of the link. The engine's own requests and the Kermit transfer use it;
    // the window steers it through the engine's calls above.
    CCommProtocol _commProtocol;

private:
    // The three address settings of an interface, each with a configured and an in-use value.
    enum eAddressSetting_t
    {
        eAddressSettingAddress,
        eAddressSettingSubnetMask,
        eAddressSettingGateway,
    };

    // One request and its answer: build, write, read and decode.
    template <typename... Payload>
    eResult_t Request(QByteArray& answer, uint32_t expectedID, CCommProtocol::ePktType_t type,
                      Payload... payload) const
    {
        CCommProtocol::pkt packet{CCommProtocol::ePktNVLD, 0, nullptr, 0};
        _commProtocol.buildPkt(packet, type, payload...);
        return _commProtocol.exchange(packet, answer, expectedID);
    }

    // One write made sure of (see kWriteTries): send it, and after a lost answer bring the link back
    // into step and either read back (readBack says whether the device holds what was written) or
    // send again.
    eResult_t MadeSure(const std::function<eResult_t()>& send,
                       const std::function<eResult_t(bool& took)>& readBack = {}) const;
    // The request may have reached the device and its answer did not come whole.
    bool AnswerLost(eResult_t result) const;
    // A read is to go through MadeSure: this thread armed LostReadsAskedAgain, and the read is not
    // itself one of MadeSure's tries or read-backs.
    static bool AskReadAgainAfterLoss();
    // Answers of any kind received on the link so far, requests' and the link's own.
    quint64 AnswersSeen() const;
    // An integer by name, made sure of by reading it back.
    eResult_t SetIntParamByNameReadBack(const QString& name, uint32_t value) const;
    // An integer by number, made sure of by reading it back.
    eResult_t SetIntParamByIDReadBack(uint32_t paramID, uint32_t value) const;

    bool UsesEnetD() const;
    bool MayTryAgainAfterLoss() const;
    eResult_t GetAddressSetting(eAddressSetting_t setting, eNetIf_t netIf, QString& value, bool active,
                                const char* unsupportedNetIfNote) const;
    eResult_t GetAddressSettingActive(eAddressSetting_t setting, eNetIf_t netIf, QString& value,
                                      const char* operation) const;
    eResult_t GetAddressSettingInState(eAddressSetting_t setting, eNetIf_t netIf, unsigned int ipState,
                                       QString& value) const;
    eResult_t SetAddressSetting(eAddressSetting_t setting, eNetIf_t netIf, const QString& value,
                                const char* unsupportedNetIfNote) const;
    eResult_t CommitNetworkConfiguration(eNetIf_t netIf) const;
    eResult_t GetEnetdDHCPState(eNetIf_t netIf, bool& running, bool& bound, bool& nfsRoot) const;
    eResult_t GetNetworkdState(bool& running, bool& bound) const;
    void CheckForNFSRoot(bool& nfsRoot) const;

    // The failure line of a request: result, its name, the subject, the operation and the place.
    static void LogFailure(eResult_t result, uint32_t paramID, const char* operation,
                           std::source_location where = std::source_location::current());
    static void LogFailure(eResult_t result, const QString& paramName, const char* operation,
                           std::source_location where = std::source_location::current());
    static void LogFailedCall(eResult_t result, const char* call, const char* operation,
                              std::source_location where = std::source_location::current());

    CProductID::ORVBoardID_t _boardID;
    CProductFeatures _productFeatures;
    bool _connected = false;
    // Written by the stage that runs a transfer or commit, read by the user-interface timer.
    std::atomic<float> _progress{0.0F};
    QString _debugLog;
    QString _debugTextLog;
    bool _debugCapture = false;
};
