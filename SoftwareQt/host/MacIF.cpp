#include "MacIF.h"

#include "CFBundle.h"
#include "LumetNotifier.h"
#include "MacSerialIF.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int kArrivalSettleMs = 2000;
constexpr int kRemovalSettleMs = 1000;

// Lets the user-interface thread go on with its events meanwhile.
void WaitProcessingEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool IsIgnoredMessage(unsigned long message)
{
    return message == kIOMessageServiceIsAttemptingOpen || message == kIOMessageServiceWasClosed ||
           message == kIOMessageCanDevicePowerOff || message == kIOMessageDeviceWillPowerOff;
}

} // namespace

MacIF::MacIF(QObject* parent)
    : CAppIF(parent)
    , mResourcePath(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..") + "/Resources")
{
    mNotifier = new LumetNotifier(&MacIF::DeviceNotifierCallback, this);
#if defined(__SANITIZE_ADDRESS__)
    // A deliberate leak: the notifier outlives this object (see the destructor).
    __lsan_ignore_object(mNotifier);
#endif
    mNotifier->Install(nullptr);
}

// The notifier stays for the life of the process (its callback may be running further up this very
// stack); it only stops naming this object.
MacIF::~MacIF()
{
    mNotifier->SetCallback(nullptr, nullptr);
}

void MacIF::ChangeModuleType()
{
    emit ChangeModuleTypeSignal();
}

void MacIF::NewConnection()
{
    emit NewConnectionSignal();
}

void MacIF::DisConnection() {}

bool MacIF::IsManufacturingMode() const
{
    return mManufacturing;
}

CSerialIF* MacIF::GetSerialIF() const
{
    return new MacSerialIF;
}

QString MacIF::GetResourcePath() const
{
    return mResourcePath;
}

QString MacIF::GetFont() const
{
    return FontSheet();
}

// Linux has no such family; the program maps it to one with the same metrics (FormFonts).
QString MacIF::FontSheet()
{
    return QStringLiteral("font: 13pt \"Lucida Grande\";");
}

QString MacIF::GetAppLevelCustomStyle() const
{
    return tr("");
}

QString MacIF::GetDeviceUICustomStyle() const
{
    return tr("");
}

QString MacIF::GetAppVersionNumber() const
{
    return VersionFromInfoDictionary(CFBundleGetInfoDictionary(CFBundleGetMainBundle()));
}

QString MacIF::VersionFromInfoDictionary(CFDictionaryRef info)
{
    const CFStringRef version = CFCastString(CFDictionaryGetValue(info, "CFBundleShortVersionString"));
    char text[64];
    if (!version || !CFStringGetCString(version, text, sizeof text, kCFStringEncodingWindowsLatin1)) {
        return QStringLiteral("v0.0.0 Build 0");
    }
    QStringList parts = QString::fromLatin1(text).split('.', Qt::SkipEmptyParts);
    while (parts.size() < 4) {
        parts.append(QString());
    }
    return QStringLiteral("v%1.%2.%3.%4").arg(parts[0], parts[1], parts[2], parts[3]);
}

void MacIF::DeviceNotifierCallback(unsigned long message, void* refcon)
{
    if (!refcon) {
        qDebug() << "DeviceNotifierCallback - nullptr refcon\n";
        return;
    }
    // The waits run other events, which may delete the interface.
    const QPointer<MacIF> self = static_cast<MacIF*>(refcon);
    if (message == kORVDeviceInitialOpen) {
        WaitProcessingEvents(kArrivalSettleMs);
        qDebug()
            << "DeviceNotifierCallback - kORVDeviceInitialOpen, done with wait, emitting DeviceAddedSignal\n";
        if (self) {
            emit self->DeviceAddedSignal();
        }
    } else if (message == kIOMessageServiceIsTerminated) {
        WaitProcessingEvents(kRemovalSettleMs);
        qDebug() << "DeviceNotifierCallback - kIOMessageServiceIsTerminated, done with wait, emitting "
                    "DeviceRemovedSignal\n";
        if (self) {
            emit self->DeviceRemovedSignal();
        }
    } else if (!IsIgnoredMessage(message)) {
        qDebug().noquote() << QString::asprintf("DeviceNotifierCallback - unsupported message = %lx",
                                                message);
    }
}
