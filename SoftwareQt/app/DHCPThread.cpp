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
    QString message = StartMessage();
    emit PostAppStatusMessage(message);
    if (!mCmdEngine) {
        return;
    }
    orv::WaitUnlessAborted(kSettleMs, mAbort);
    // An unplugged device ends the wait at once: the removal's scan then runs, and no lease is
    // reported missing for a device that is gone.
    if (mCmdEngine->SetModuleIpState(mNetIf, 1) == eResultDisconnected) {
        qDebug() << "DHCPThread::run() - the device was disconnected, ending.";
        return;
    }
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
        QCoreApplication::processEvents();
    }

    if (lease) {
        emit PostIpAddressOffered(mNetIf);
    } else if (nfsRoot) {
        emit PostAppStatusMessage(QStringLiteral(
            "DHCP failed.  Are you trying to configure DHCP on a device with an NFS-mounted rootfs?"));
    } else {
        emit PostAppStatusMessage(tr("Could not obtain lease from a DHCP server"));
    }
}
