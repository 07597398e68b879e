/*
 * Turns logind's PrepareForSleep signal into calls of a callback shaped like the power messages of
 * IOTypes.h. The constructor connects the signal on the system bus and, if that works, takes a
 * delay inhibitor that holds sleep back. Each message carries its own type as its argument, and
 * AllowPowerChange reads that type back to drop the inhibitor before sleep or take a new one after
 * power-on.
 */
#include "SystemPowerNotifier.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include <cstdint>

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int kLogindCallTimeoutMs = 2000;

} // namespace

SystemPowerNotifier::SystemPowerNotifier(void* refCon, Callback callback, QObject* parent)
    : QObject(parent)
    , mRefCon(refCon)
    , mCallback(callback)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return;
    }
    // If the bus or the connect fails, mActive stays false: no inhibitor is taken and the
    // destructor disconnects nothing.
    mActive = bus.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"),
                          this, SLOT(PrepareForSleep(bool)));
    if (mActive) {
        TakeDelayLock();
    }
}

SystemPowerNotifier::~SystemPowerNotifier()
{
    if (mActive) {
        QDBusConnection::systemBus().disconnect(kLogindService, kLogindPath, kLogindManager,
                                                QStringLiteral("PrepareForSleep"), this,
                                                SLOT(PrepareForSleep(bool)));
    }
}

void SystemPowerNotifier::TakeDelayLock()
{
    QDBusInterface manager(kLogindService, kLogindPath, kLogindManager, QDBusConnection::systemBus());
    manager.setTimeout(kLogindCallTimeoutMs);
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), QStringLiteral("ORV Tolvi-Setup"),
                     QStringLiteral("Closing the device link before sleep"), QStringLiteral("delay"));
    // An invalid reply, such as one that takes longer than kLogindCallTimeoutMs, leaves no
    // inhibitor held.
    if (reply.isValid()) {
        mDelayLock = reply.value();
    }
}

void SystemPowerNotifier::PrepareForSleep(bool start)
{
    Deliver(start ? kIOMessageSystemWillSleep : kIOMessageSystemWillPowerOn);
}

void SystemPowerNotifier::Deliver(unsigned int messageType)
{
    // The service argument is always null, and the message type itself is carried in the pointer
    // argument.
    mCallback(mRefCon, nullptr, messageType, reinterpret_cast<void*>(static_cast<uintptr_t>(messageType)));
}

void SystemPowerNotifier::AllowPowerChange(void* messageArgument)
{
    ++mAcknowledgements;
    const auto messageType = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(messageArgument));
    if (messageType == kIOMessageSystemWillSleep) {
        // Putting an empty descriptor in its place closes the held one, which releases the
        // inhibitor so the sleep can go on.
        mDelayLock = QDBusUnixFileDescriptor();
    } else if (messageType == kIOMessageSystemWillPowerOn && mActive && !mDelayLock.isValid()) {
        TakeDelayLock();
    }
}
