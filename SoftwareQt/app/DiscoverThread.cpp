/*
 * Runs the device scan on its own thread. run() lists the ports, waits for a pending updated
 * device to settle, then opens each port in turn. For each open port it probes with ProbePort
 * under one deadline, reads a device's name and serial number through WithTries, and closes the
 * port. The first port that refused to open and the first that stayed silent are remembered for
 * the status line, which states in order: devices found, refusal, silence, none. mAbort ends the
 * scan during the settle wait or between probe attempts, and then no list is posted.
 */
#include "DiscoverThread.h"

#include "CCmdEngine.h"
#include "CSerialIF.h"
#include "WorkerWait.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>

DiscoverThread::DiscoverThread(QObject* parent)
    : QThread(parent)
{}

QString DiscoverThread::RefusedPortText(const QString& port, CSerialIF::OpenRefusal refusal)
{
    // OpenRefusal::None falls through to the plain no-device line, so every value yields a status
    // text.
    switch (refusal) {
    case CSerialIF::OpenRefusal::NoPermission:
        return tr("No permission for %1: add the udev rule or join dialout and log in again.").arg(port);
    case CSerialIF::OpenRefusal::Busy:
        return tr("%1 is busy: close the program that holds it, then choose File > Refresh.").arg(port);
    case CSerialIF::OpenRefusal::LineSettingsRefused:
        return tr("%1 refused its line settings: unplug the device and plug it in again.").arg(port);
    case CSerialIF::OpenRefusal::None:
        break;
    }
    return tr("No ORV Tolvi devices found.");
}

QString DiscoverThread::SilentPortText(const QString& port)
{
    return tr("%1 did not answer: choose File > Refresh, or plug the device in again.").arg(port);
}

// Asks IsModule again and again until the one deadline expires; secondsWaited belongs to the
// caller and keeps counting across ports, while lastSecond starts at zero for each port.
DiscoverThread::Probe DiscoverThread::ProbePort(int index, int& secondsWaited)
{
    CSerialIF* serial = mCmdEngine->GetSerialIF();
    qDebug().noquote() << QString::asprintf("Checking to see if device %d is a module", index);
    QElapsedTimer clock;
    clock.start();
    // The bound holds between every request of the probe, not only between its attempts.
    const QDeadlineTimer deadline(kProbeTimeoutMs);
    qint64 lastSecond = 0;
    while (!deadline.hasExpired()) {
        if (mAbort) {
            return Probe::Aborted;
        }
        serial->FlushInput();
        if (mCmdEngine->IsModule(deadline)) {
            qDebug().noquote() << QString::asprintf("Yes, device %d is a module", index);
            return Probe::Module;
        }
        qDebug().noquote() << "DeviceAdded(): No one home on serial port " << index
                           << ", waiting for potential usbcfgd to start after reboot";
        QCoreApplication::processEvents();
        // Catches up every whole second passed since the last count; an attempt ending at 2.4 s
        // with lastSecond 0 counts two seconds at once.
        while (clock.elapsed() / 1000 > lastSecond) {
            ++lastSecond;
            ++secondsWaited;
            qDebug().noquote() << QString::asprintf("Waited %d seconds...", secondsWaited);
        }
    }
    // Reports the configured bound (10000 / 1000 = 10 s), not the measured time.
    qDebug().noquote() << QString::asprintf("DeviceAdded(): Tried for %d seconds, giving up.",
                                            kProbeTimeoutMs / 1000);
    return Probe::Nothing;
}

namespace {

// The device answered the probe: an answer lost now is asked again (the link resyncs before each
// try), so a device losing answers is listed by its name and its serial number, which the choice of
// the last connected device goes by.
constexpr int kReadTries = 3;

// Calls read once and repeats only on eResultTimeout, up to kReadTries calls in all; eResultOK or
// any other failure returns at once, so three time-outs give three calls and return
// eResultTimeout.
template <class Read> eResult_t WithTries(Read read)
{
    eResult_t result = read();
    for (int attempt = 1; attempt < kReadTries && result == eResultTimeout; ++attempt) {
        result = read();
    }
    return result;
}

} // namespace

void DiscoverThread::run()
{
    emit PostAppStatusMessage(tr("Looking for ORV devices..."));
    // With no engine the scan ends after its first status line, posts no list and leaves
    // mUpdatedDevicePending set.
    if (!mCmdEngine) {
        return;
    }
    CSerialIF* serial = mCmdEngine->GetSerialIF();
    // Port names are taken before the settle wait; ports.value(i) gives an empty name for an index
    // past this list.
    const QStringList ports = serial->QuerySerialPorts();
    if (mUpdatedDevicePending && !orv::WaitUnlessAborted(kUpdatedDeviceSettleMs, mAbort)) {
        return;
    }

    QStringList deviceNameList;
    QIntList deviceIndexList;
    QStringList serialIDList;
    QString refusedPort;
    QString silentPort;
    CSerialIF::OpenRefusal refusal = CSerialIF::OpenRefusal::None;
    int secondsWaited = 0;
    const int count = serial->GetSerialPortCount();
    qDebug().noquote() << QString::asprintf("Num serialports = %d", count);
    for (int i = 0; i < count; ++i) {
        qDebug().noquote() << QString::asprintf("Checking for module on serial port = %d", i);
        if (!serial->OpenSerialPort(i)) {
            qDebug().noquote() << QString::asprintf("OpenSerialPort failed for device %d, skipping", i);
            // Only the first refusal and its port are kept; a later refusal does not replace them.
            if (refusal == CSerialIF::OpenRefusal::None) {
                refusal = serial->LastOpenRefusal();
                refusedPort = ports.value(i);
            }
            continue;
        }
        if (!serial->IsOpen()) {
            qDebug().noquote() << QString::asprintf("Serial port %d open failed.", i);
            continue;
        }
        qDebug().noquote() << QString::asprintf(
            "Serial port open for device %d.  Setting foundModule to false prior to checking if it is one.",
            i);
        mCmdEngine->StartLink();
        const Probe probe = ProbePort(i, secondsWaited);
        // An abort returns at once: this port is not closed here, and no status or list is posted.
        if (probe == Probe::Aborted) {
            return;
        }
        if (probe == Probe::Module) {
            qDebug().noquote() << QString::asprintf("Serial port %d IS a module.", i);
            QString name;
            // The name's result is not checked; an empty name shows as "Unknown Device" below.
            WithTries([&] { return mCmdEngine->GetModuleName(name); });
            QString serialNumber;
            QString serialText;
            // On failure the port's index goes in the ID list, "2" for port 2, so the three lists
            // keep the same length.
            if (WithTries([&] { return mCmdEngine->GetModuleSerialNumber(serialNumber); }) != eResultOK) {
                serialIDList.append(QString::number(i));
                serialText = QStringLiteral("Serial Number Not Available");
            } else {
                serialIDList.append(serialNumber);
                serialText = serialNumber;
            }
            QString text = name.isEmpty() ? QObject::tr("Unknown Device") : name;
            // Skipped only when the device answered with an empty serial number.
            if (!serialText.isEmpty()) {
                text += QStringLiteral(" - ") + serialText;
            }
            deviceNameList.append(text);
            deviceIndexList.append(i);
        } else {
            qDebug().noquote() << QString::asprintf("Serial port %d is not a module.", i);
            if (silentPort.isEmpty()) {
                silentPort = ports.value(i);
            }
        }
        serial->CloseSerialPort();
    }

    if (!deviceNameList.isEmpty()) {
        emit PostAppStatusMessage(QStringLiteral("Found %1 ORV Tolvi devices.").arg(deviceNameList.size()));
    } else if (refusal != CSerialIF::OpenRefusal::None) {
        emit PostAppStatusMessage(RefusedPortText(refusedPort, refusal));
    } else if (!silentPort.isEmpty()) {
        emit PostAppStatusMessage(SilentPortText(silentPort));
    } else {
        emit PostAppStatusMessage(tr("No ORV Tolvi devices found."));
    }
    // Posted even when empty, so the window also hears of a scan that found nothing.
    emit PostDeviceAddedList(deviceNameList, deviceIndexList, serialIDList);
    // The reconnection signal follows the list, and the flag is cleared only after it is emitted.
    if (mUpdatedDevicePending) {
        emit SignalUpdatedDeviceReconnected();
        mUpdatedDevicePending = false;
    }
}
