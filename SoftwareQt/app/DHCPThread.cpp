/*
 * Runs in a worker thread. It shows the chosen interface on the status line, asks the engine to
 * switch that interface to DHCP, then polls the negotiation until it stops, 30 s pass or mAbort is
 * set. While it waits, it adds a dot to the status message about every 750 ms. It ends by
 * reporting a lease through PostIpAddressOffered, or by showing one of two failure texts. A
 * disconnected device or a refused switch ends the run with only a debug line.
 */
#include "DHCPThread.h"

#include "WorkerWait.h"

#include <QDebug>
#include <QElapsedTimer>

DHCPThread::DHCPThread(QObject* parent)
    : QThread(parent)
{}

QString DHCPThread::StartMessage() const
{
    switch (mNetIf) {
    case CCmdEngine::eNetIfControl:
        return tr("Obtaining IP Address from DHCP for Control LAN...");
    case CCmdEngine::eNetIfMedia:
        return tr("Obtaining IP Address from DHCP for Media LAN...");
    case CCmdEngine::eNetIfMedia2:
        return tr("Obtaining IP Address from DHCP for Media 2 LAN...");
    }
    qDebug() << "DHCPThread::run() - ERROR! Start DHCPThread for *** UNKNOWN *** LAN";
    return tr("Obtaining IP Address from DHCP for unknown LAN...");
}

void DHCPThread::run()
{
    // Reset first, so a run that returns before the switch shows an error rather than a previous
    // run's result.
    mSwitchResult = eResultUnknownError;
    QString message = StartMessage();
    emit PostAppStatusMessage(message);
    // Without an engine, only the start message is shown.
    if (!mCmdEngine) {
        return;
    }
    orv::WaitUnlessAborted(kSettleMs, mAbort);
    // An unplugged device ends the wait at once: the removal's scan then runs, and no lease is
    // reported missing for a device that is gone. A switch refused or not answered leaves the
    // device as it was: no negotiation runs to be waited for.
    mSwitchResult = mCmdEngine->SetModuleIpState(mNetIf, 1);
    if (mSwitchResult == eResultDisconnected) {
        qDebug() << "DHCPThread::run() - the device was disconnected, ending.";
        return;
    }
    if (mSwitchResult != eResultOK) {
        qDebug() << "DHCPThread::run() - the switch to DHCP failed with" << int(mSwitchResult);
        return;
    }
    // A second settling pause, between the accepted switch and the first poll of the negotiation.
    orv::WaitUnlessAborted(kSettleMs, mAbort);

    bool lease = false;
    bool nfsRoot = false;
    QElapsedTimer overall;
    QElapsedTimer dots;
    overall.start();
    dots.start();
    while (overall.elapsed() < kLeaseTimeoutMs) {
        if (mAbort) {
            break;
        }
        bool running = true;
        // running starts true, so the loop ends early only when the engine reports that the
        // negotiation has stopped.
        if (mCmdEngine->GetModuleDHCPNegotiationRunning(mNetIf, running, lease, nfsRoot) ==
            eResultDisconnected) {
            qDebug() << "DHCPThread::run() - the device was disconnected, ending.";
            return;
        }
        if (!running) {
            break;
        }
        if (dots.elapsed() > kDotIntervalMs) {
            dots.restart();
            message += tr(".");
            emit PostAppStatusMessage(message);
        }
        // Handles the events queued for this worker thread between polls.
        QCoreApplication::processEvents();
    }

    // lease and nfsRoot keep the values from the last poll, and a lease wins over the NFS flag. An
    // abort or the time limit without either flag set ends at the generic failure text.
    if (lease) {
        emit PostIpAddressOffered(mNetIf);
    } else if (nfsRoot) {
        emit PostAppStatusMessage(QStringLiteral(
            "DHCP failed.  Are you trying to configure DHCP on a device with an NFS-mounted rootfs?"));
    } else {
        emit PostAppStatusMessage(tr("Could not obtain lease from a DHCP server"));
    }
}
