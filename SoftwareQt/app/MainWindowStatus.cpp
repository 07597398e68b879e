// Status polling: every 157 ms the connected device's name, network interfaces and
// authentication flag are read into the device model and the visible panel's network tabs are
// refreshed from it. The reads of a tick stop at its time budget and go on at the next tick where
// they stopped; a round of them ends at its first timed-out request, and after two such in a row
// the device is left alone until a scan or another choice of device.
#include "MainWindow.h"

#include "product_features.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <type_traits>
#include <utility>

namespace {

const QString& ToBeDetermined()
{
    static const QString text = MainWindow::tr("To be determined");
    return text;
}

// Stores a value read when it differs; value is read after the read has run.
template <class T> eResult_t Store(eResult_t result, T& field, const T& value, bool& changed)
{
    if (result == eResultOK && !(field == value)) {
        field = value;
        changed = true;
    }
    return result;
}

} // namespace

void MainWindow::StatusTimer()
{
    // A tick that resumes work left over runs at the normal rate again from here.
    if (mStatusTimer && mStatusTimer->interval() != kStatusIntervalMs) {
        mStatusTimer->setInterval(kStatusIntervalMs);
    }
    if (mCmdEngine && mCmdEngine->IsConnected() && mLinkOwner.MayUse() && !mRounds.GivenUp()) {
        UpdateStatusUi();
    }
}

void MainWindow::StartStatusTimer()
{
    if (mStatusTimer) {
        mStatusTimer->start(kStatusIntervalMs);
    }
}

void MainWindow::UpdateStatusUi()
{
    if (!mCmdEngine) {
        qDebug() << "UpdateStatusUi() - mCmdEngine is null, bailing out.";
        return;
    }
    if (!mCmdEngine->IsConnected()) {
        qDebug() << "UpdateStatusUi() - mCmdEngine is not connected, bailing out.";
        return;
    }
    if (!mLinkOwner.MayUse()) {
        qDebug() << "UpdateStatusUi() - the link is in use" << mLinkOwner.BusyReason() << ", bailing out.";
        return;
    }
    if (mRounds.GivenUp()) {
        qDebug() << "UpdateStatusUi() - the device is not answering, bailing out.";
        return;
    }
    const auto round = DeviceRoundScope();
    ++mStatusPollDepth;
    ContinuePanelRefresh();
    GetParameterValues();
    WithPanel(mBoardID, [this](auto* ui) {
        GenericUpdateStatusUi(ui);
        if constexpr (std::is_same_v<std::remove_pointer_t<decltype(ui)>, Ui_UnknownUi>) {
            ui->mUpdatePushButton->setEnabled(false);
        }
    });
    --mStatusPollDepth;
}

// On a device that stops answering, each read of a round would otherwise wait out its own
// time-outs on the user-interface thread: tens of seconds per tick.
void MainWindow::BeginDeviceRound()
{
    if (mCmdEngine) {
        mRounds.Begin(*mCmdEngine);
    }
}

void MainWindow::EndDeviceRound()
{
    if (!mCmdEngine) {
        return;
    }
    switch (mRounds.End(*mCmdEngine)) {
    case DeviceRounds::Outcome::TimedOut:
        // The next round waits a whole interval, so input is handled between the two.
        if (mStatusTimer && mStatusTimer->isActive()) {
            mStatusTimer->start(kStatusIntervalMs);
        }
        break;
    case DeviceRounds::Outcome::GivenUp:
        GiveUpOnSilentDevice();
        break;
    case DeviceRounds::Outcome::Answered:
        // Reads left for the next tick come soon, once the event loop has had its turn.
        if (mStatusTimer && mStatusTimer->isActive() && (mRefreshPending || mPollStep > 0)) {
            mStatusTimer->start(kResumeIntervalMs);
        }
        break;
    case DeviceRounds::Outcome::Nested:
        break;
    }
}

bool MainWindow::NoAnswer(eResult_t result) const
{
    return result == eResultTimeout || result == eResultDisconnected ||
           (mCmdEngine && mCmdEngine->RequestsEndedByTimeout());
}

void MainWindow::ReportNoAnswer(const QString& action)
{
    PostAppStatusMessage(NoAnswerText(action));
}

// A read the device refused is said as such, not as silence.
void MainWindow::ReportFailedRead(const QString& action, eResult_t result)
{
    PostAppStatusMessage(NoAnswer(result) ? NoAnswerText(action)
                                          : tr("%1 failed with error %2").arg(action).arg(int(result)));
}

QString MainWindow::NoAnswerText(const QString& action)
{
    return tr("%1: the device did not answer.").arg(action);
}

// The link stays closed: no request reaches the device until ForgetSilentDevice. The picture no
// longer claims the network links it cannot see.
void MainWindow::GiveUpOnSilentDevice()
{
    qDebug() << "The device did not answer in" << kTimedOutRoundsToGiveUp
             << "rounds in a row; polling stops.";
    if (mStatusTimer) {
        mStatusTimer->stop();
    }
    WithPanel(mBoardID, [this](auto* ui) {
        using Ui = std::remove_pointer_t<decltype(ui)>;
        for (int netIf = 0; netIf < NetIfCountOf<Ui>(); ++netIf) {
            LanOf(ui, netIf).linkStatus->setText(tr("No answer"));
        }
    });
    SetEnableState();
    PostAppStatusMessage(DeviceNotAnsweringText());
}

QString MainWindow::DeviceNotAnsweringText()
{
    return tr("The device is not answering. Choose Refresh or plug it in again to try again.");
}

void MainWindow::ForgetSilentDevice()
{
    mRounds.Forget(mCmdEngine);
    mPollStep = 0;
    mPollChanged = false;
    mRefreshPending = false;
}

void MainWindow::GetParameterValues()
{
    GetParameterValuesTolvi();
}

QList<MainWindow::PollStep> MainWindow::PollSteps() const
{
    QList<PollStep> steps{{PollRead::Name, CCmdEngine::eNetIfControl}};
    const bool upnp = CProductFeatures::canDisableUpnp(mCmdEngine->GetBoardID());
    for (int i = 0; i < mDevice->netIfCount && i < int(mDevice->netIfs.size()); ++i) {
        const auto netIf = static_cast<CCmdEngine::eNetIf_t>(i);
        for (PollRead read : {PollRead::Address, PollRead::Mask, PollRead::Gateway, PollRead::Mac,
                              PollRead::Speed, PollRead::IpState, PollRead::NetworkConnected}) {
            steps.append({read, netIf});
        }
        if (upnp) {
            steps.append({PollRead::UPnP, netIf});
        }
    }
    steps.append({PollRead::Authentication, CCmdEngine::eNetIfControl});
    return steps;
}

eResult_t MainWindow::ReadPollStep(const PollStep& step, bool& changed)
{
    CTolvi::NetIfState& rec = mDevice->netIfs[size_t(step.netIf)];
    QString text;
    bool flag = false;
    switch (step.read) {
    case PollRead::Name:
        return Store(mCmdEngine->GetModuleName(text), mDevice->moduleName, text, changed);
    case PollRead::Address:
        return Store(mCmdEngine->GetModuleIpAddressActive(step.netIf, text), rec.ipAddress, text, changed);
    case PollRead::Mask:
        return Store(mCmdEngine->GetModuleSubnetMaskActive(step.netIf, text), rec.subnetMask, text, changed);
    case PollRead::Gateway:
        return Store(mCmdEngine->GetModuleGatewayActive(step.netIf, text), rec.gateway, text, changed);
    case PollRead::Mac:
        return Store(mCmdEngine->GetModuleMacAddress(step.netIf, text), rec.macAddress, text, changed);
    case PollRead::Speed:
        return Store(mCmdEngine->GetModuleSpeed(step.netIf, text), rec.speed, text, changed);
    case PollRead::IpState: {
        unsigned int state = 0;
        return Store(mCmdEngine->GetModuleIpState(step.netIf, state), rec.ipState, state, changed);
    }
    case PollRead::NetworkConnected:
        return Store(mCmdEngine->GetModuleNetworkConnected(step.netIf, flag), rec.networkConnected, flag,
                     changed);
    case PollRead::UPnP:
        return Store(mCmdEngine->GetModuleUPnPHostEnabled(step.netIf, flag), rec.upnpHostEnabled, flag,
                     changed);
    case PollRead::Authentication:
        return Store(mCmdEngine->GetModuleAuthenticationEnabled(flag), mDevice->authenticationEnabled, flag,
                     changed);
    }
    return eResultUnknownError;
}

// The reads of one poll, resumed where the last tick's budget ended them. A timed-out read is asked
// again by the next round; the pass looks for a change only once all its reads were made.
void MainWindow::GetParameterValuesTolvi()
{
    if (!mDevice) {
        return;
    }
    const QList<PollStep> steps = PollSteps();
    while (mPollStep < steps.size()) {
        if (!mRounds.MayRead(*mCmdEngine)) {
            return;
        }
        const eResult_t result = ReadPollStep(steps[mPollStep], mPollChanged);
        if (result == eResultDisconnected) {
            qDebug().nospace() << "Device disconnected at GetParameterValuesTolvi, read " << mPollStep
                               << ".  Returning early.";
            mPollStep = 0;
            mPollChanged = false;
            return;
        }
        if (result == eResultTimeout && mCmdEngine->RequestsEndedByTimeout()) {
            return;
        }
        ++mPollStep;
    }
    mPollStep = 0;
    if (std::exchange(mPollChanged, false)) {
        UpdateUi();
    }
}

template <class Ui> void MainWindow::GenericUpdateStatusUi(Ui* ui)
{
    if (!mConnected || !mCmdEngine->IsConnected()) {
        return;
    }
    for (int netIf = 0; netIf < NetIfCountOf<Ui>(); ++netIf) {
        RefreshStatusUiIpSettingsAfterUiIpTypeSelectionChange(static_cast<CCmdEngine::eNetIf_t>(netIf),
                                                              LanOf(ui, netIf));
        if (netIf == 0 && mDevice) {
            const QString text = mDevice->authenticationEnabled ? tr("Enabled") : tr("Disabled");
            if (ui->mInfoAuthenticationLineEdit->text() != text) {
                ui->mInfoAuthenticationLineEdit->setText(text);
            }
            ui->mInfoDisableAuthenticationPushButton->setEnabled(mDevice->authenticationEnabled);
        }
    }
}

void MainWindow::RefreshStatusUiIpSettingsAfterUiIpTypeSelectionChange(CCmdEngine::eNetIf_t netIf,
                                                                       const LanWidgets& lan)
{
    if (!mConnected || !mCmdEngine->IsConnected() || !mDevice || netIf >= mDevice->netIfCount) {
        return;
    }
    const CTolvi::NetIfState& rec = mDevice->netIfs[size_t(netIf)];
    const uint32_t state = rec.ipState;
    lan.modeStatus->setText((state & ~2U) != 0 ? tr("DHCP") : tr("Static"));
    const int uiType = lan.modeCombo->currentIndex() == 0 ? 1 : 2;
    const int previousUiType = mUiIpType[netIf];
    const bool typeChange = uiType != previousUiType;
    mUiIpType[netIf] = uiType;
    if (lan.speedStatus) {
        lan.speedStatus->setText(rec.speed);
    }
    if (lan.macEdit->text() != rec.macAddress) {
        lan.macEdit->setText(rec.macAddress);
    }
    QString address = rec.ipAddress;
    QString mask = rec.subnetMask;
    QString gateway = rec.gateway;
    // A type change whose reads were not all made counts again at the next tick.
    if (typeChange && !FillAddressEdits(netIf, lan, uiType == 2, state)) {
        mUiIpType[netIf] = previousUiType;
    }
    if (uiType == 1) {
        for (QString* copy : {&address, &mask, &gateway}) {
            if (copy->isEmpty()) {
                *copy = ToBeDetermined();
            }
        }
        QLineEdit* const edits[] = {lan.ipEdit, lan.maskEdit, lan.gatewayEdit};
        if (!typeChange && !lan.ipEdit->isModified() && !lan.maskEdit->isModified() &&
            !lan.gatewayEdit->isModified() && state == 1) {
            const QString* const copies[] = {&address, &mask, &gateway};
            for (int i = 0; i < 3; ++i) {
                if (edits[i]->text() != *copies[i]) {
                    edits[i]->setInputMask(QString());
                    edits[i]->setText(*copies[i]);
                }
            }
            mLanConfigModified[netIf] = false;
        }
    }
    lan.ipStatus->setText(address);
    lan.maskStatus->setText(mask);
    lan.gatewayStatus->setText(gateway);
    if (lan.upnpStatus->isVisible()) {
        lan.upnpStatus->setText(rec.upnpHostEnabled ? tr("Enabled") : tr("Disabled"));
        const int index = rec.upnpHostEnabled ? 0 : 1;
        if (lan.upnpCombo->currentIndex() != index) {
            lan.upnpCombo->setCurrentIndex(index);
        }
    }
    lan.linkStatus->setText(rec.networkConnected ? tr("Connected") : tr("Disconnected"));
    SetEnableState();
}

// The address edits after a change of the address type: for Static the configured values, for
// DHCP the values in use while the device uses DHCP. The three values are read first and written
// only when the device answered all three (a value it refuses stays empty): false, with the edits
// as they were, when it did not answer or the tick's budget was spent.
bool MainWindow::FillAddressEdits(CCmdEngine::eNetIf_t netIf, const LanWidgets& lan, bool configured,
                                  uint32_t state)
{
    QLineEdit* const edits[] = {lan.ipEdit, lan.maskEdit, lan.gatewayEdit};
    QString values[3];
    if (configured || state == 1) {
        using Read = eResult_t (CCmdEngine::*)(CCmdEngine::eNetIf_t, QString&, bool) const;
        const Read reads[] = {&CCmdEngine::GetModuleIpAddress, &CCmdEngine::GetModuleSubnetMask,
                              &CCmdEngine::GetModuleGateway};
        for (int i = 0; i < 3; ++i) {
            if (mRounds.BudgetSpent() || NoAnswer((mCmdEngine->*reads[i])(netIf, values[i], !configured))) {
                return false;
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        edits[i]->setInputMask(configured ? sIpInputMask : QString());
        edits[i]->setText(configured || !values[i].isEmpty() ? values[i] : ToBeDetermined());
    }
    return true;
}
