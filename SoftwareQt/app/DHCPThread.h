// Switches one network interface of the connected device to DHCP and waits for its lease.
#pragma once

#include "CCmdEngine.h"

#include <QString>
#include <QThread>

#include <atomic>

class DHCPThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kSettleMs = 250;
    static constexpr int kLeaseTimeoutMs = 30000;
    static constexpr int kDotIntervalMs = 750;

    explicit DHCPThread(QObject* parent = nullptr);

    void SetCmdEngine(CCmdEngine* engine) { mCmdEngine = engine; }

    // Set by the user-interface thread before start.
    CCmdEngine::eNetIf_t mNetIf = CCmdEngine::eNetIfControl;
    std::atomic<bool> mAbort{false};
    // How the device took the switch to DHCP; read once the thread has finished. Anything but
    // eResultOK ends the run without a wait for a lease.
    eResult_t mSwitchResult = eResultUnknownError;

signals:
    void PostAppStatusMessage(QString const& message);
    void PostIpAddressOffered(CCmdEngine::eNetIf_t netIf);

protected:
    void run() override;

private:
    QString StartMessage() const;

    CCmdEngine* mCmdEngine = nullptr;
};
