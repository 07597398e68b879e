// System sleep and power-on notices for the main window, from logind over the system bus: a
// "delay" sleep inhibitor is held while the program runs, PrepareForSleep(true) becomes the
// will-sleep message and PrepareForSleep(false) the will-power-on message. Allowing a sleep
// releases the inhibitor; allowing the power-on takes a new one. A sleep that is not allowed waits
// for logind's own delay limit. Without a system bus the notifier stays quietly off.
#pragma once

#include "IOTypes.h"

#include <QDBusUnixFileDescriptor>
#include <QObject>

constexpr natural_t kIOMessageSystemWillPowerOn = 0xE0000320;

class SystemPowerNotifier : public QObject
{
    Q_OBJECT

public:
    using Callback = void (*)(void* refCon, void* service, unsigned int messageType, void* messageArgument);

    SystemPowerNotifier(void* refCon, Callback callback, QObject* parent = nullptr);
    ~SystemPowerNotifier() override;

    bool IsActive() const { return mActive; }
    // The acknowledgement of one message; messageArgument is the one the callback received.
    void AllowPowerChange(void* messageArgument);
    int Acknowledgements() const { return mAcknowledgements; }

    // Delivers a message as logind's signal would.
    void Deliver(unsigned int messageType);

private slots:
    void PrepareForSleep(bool start);

private:
    void TakeDelayLock();

    void* mRefCon;
    Callback mCallback;
    bool mActive = false;
    int mAcknowledgements = 0;
    QDBusUnixFileDescriptor mDelayLock;
};
