// The device scan: lists the family's serial ports, probes each for a device, reads its name and
// serial number and posts the list to the main window. After a firmware update it also tells the
// reconnection stage that the updated device is back.
#pragma once

#include "AppTypes.h"
#include "CSerialIF.h"

#include <QStringList>
#include <QThread>

#include <atomic>

class CCmdEngine;

class DiscoverThread : public QThread
{
    Q_OBJECT

public:
    // A port that answers no protocol negotiation within this time holds no device.
    static constexpr int kProbeTimeoutMs = 10000;
    // Time a rebooted device is given before the first probe after an update.
    static constexpr int kUpdatedDeviceSettleMs = 10000;

    explicit DiscoverThread(QObject* parent = nullptr);

    void SetCmdEngine(CCmdEngine* engine) { mCmdEngine = engine; }

    // The status line of a scan that found no device while a port of the family refused to
    // open: the port, the reason and the remedy, in one line that fits the status label.
    static QString RefusedPortText(const QString& port, CSerialIF::OpenRefusal refusal);
    // The status line of a scan that found no device while a port of the family opened but no
    // device on it answered: something is plugged in, so "no devices" would be untrue.
    static QString SilentPortText(const QString& port);

    // Written by the user-interface thread only while the scan is blocked in the list call or not
    // running.
    std::atomic<bool> mUpdatedDevicePending{false};
    std::atomic<bool> mAbort{false};

signals:
    void PostAppStatusMessage(QString message);
    void PostDeviceAddedList(QStringList deviceNameList, QIntList deviceIndexList, QStringList serialIDList);
    void SignalUpdatedDeviceReconnected();

protected:
    void run() override;

private:
    enum class Probe
    {
        Module,
        Nothing,
        Aborted
    };
    Probe ProbePort(int index, int& secondsWaited);

    CCmdEngine* mCmdEngine = nullptr;
};
