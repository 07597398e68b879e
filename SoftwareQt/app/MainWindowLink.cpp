// The device link's one user at a time: workers take the link when they start and give it back
// when they end, with the enable rule run each time; the user-interface thread's handlers ask
// before they use the engine, and a write that a confirmation box guards goes only to the device
// that was confirmed.
#include "MainWindow.h"

#include <QComboBox>
#include <QLabel>

bool MainWindow::TakeLink(LinkOwner::Worker worker)
{
    if (!mLinkOwner.Take(worker)) {
        return false;
    }
    SetEnableState();
    return true;
}

void MainWindow::GiveLinkBack(LinkOwner::Worker worker)
{
    mLinkOwner.Give(worker);
    SetEnableState();
}

void MainWindow::RunHeldScan()
{
    if (mDiscoveryHeld && mLinkOwner.ScanMayStart()) {
        mDiscoveryHeld = false;
        DiscoverModules();
    }
}

bool MainWindow::LinkRefused(const QString& action)
{
    return WorkerHoldsLink(action) || DeviceGivenUp();
}

bool MainWindow::WorkerHoldsLink(const QString& action)
{
    if (mLinkOwner.MayUse()) {
        return false;
    }
    PostAppStatusMessage(tr("%1 disabled %2.").arg(action, mLinkOwner.BusyReason()));
    return true;
}

// The link to a device that stopped answering stays closed until Refresh, a re-plug or the choice
// of a device.
bool MainWindow::DeviceGivenUp()
{
    if (mConnection.GivenUp()) {
        PostAppStatusMessage(DeviceNotAnsweringText());
    }
    return mConnection.GivenUp();
}

QString MainWindow::ConnectedSerial() const
{
    return mCmdEngine && mCmdEngine->IsConnected() ? mConnectedSerial.value_or(QString()) : QString();
}

// The connection's first good read of the serial number, whichever read it was, is followed by
// what depends on knowing the device (FollowFirstSerial).
void MainWindow::KeepConnectedSerial(eResult_t read, const QString& serial)
{
    if (read != eResultOK || serial.isEmpty()) {
        return;
    }
    const bool first = !mConnectedSerial.has_value();
    const QString last = mLastConnectedSerialNumber;
    mConnectedSerial = serial;
    mLastConnectedSerialNumber = serial;
    if (first) {
        FollowFirstSerial(last);
    }
}

eResult_t MainWindow::ReadSerialIfUnknown()
{
    if (mConnectedSerial) {
        return eResultOK;
    }
    QString serial;
    const eResult_t read = mCmdEngine->GetModuleSerialNumber(serial);
    KeepConnectedSerial(read, serial);
    return read;
}

// The serial number is what a confirmed write is checked against: a connection that could not
// read it gets a second try here, before the box opens.
QString MainWindow::SerialForConfirmation(const QString& action)
{
    if (!mCmdEngine || !mCmdEngine->IsConnected()) {
        PostAppStatusMessage(tr("%1: no device is connected.").arg(action));
        return {};
    }
    if (!mConnectedSerial) {
        const auto round = DeviceRoundScope();
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        if (NoAnswer(ReadSerialIfUnknown())) {
            ReportNoAnswer(action);
            return {};
        }
    }
    if (!mConnectedSerial) {
        PostAppStatusMessage(
            tr("%1: the device's serial number could not be read, so nothing was changed.").arg(action));
    }
    return ConnectedSerial();
}

bool MainWindow::SameDeviceAs(const QString& confirmedSerial)
{
    if (!confirmedSerial.isEmpty() && ConnectedSerial() == confirmedSerial) {
        return true;
    }
    PostAppStatusMessage(
        confirmedSerial.isEmpty()
            ? tr("Nothing was written: no device is connected.")
            : tr("Nothing was written: %1 is no longer the connected device.").arg(confirmedSerial));
    return false;
}

bool MainWindow::MayWriteTo(const QString& confirmedSerial, const QString& action)
{
    return !LinkRefused(action) && SameDeviceAs(confirmedSerial);
}
