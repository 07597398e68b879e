// Status polling: every 157 ms the connected device's name, network interfaces and
// authentication flag are read into the device model and the visible panel's network tabs are
// refreshed from it. A poll or a panel refresh ends at its first timed-out request; after two such
// in a row the device is left alone until a scan or another choice of device.
#include "MainWindow.h"

#include "product_features.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <type_traits>

namespace {

const QString& ToBeDetermined()
{
    static const QString text = MainWindow::tr("To be determined");
    return text;
}

// Stores a value read when it differs; false when the read reported a disconnected device.
template <class T> bool Store(eResult_t result, T& field, const T& value, bool& changed, int line)
{
    if (result == eResultOK) {
        if (!(field == value)) {
            field = value;
            changed = true;
        }
        return true;
    }
    if (result == eResultDisconnected) {
        qDebug().nospace().noquote() << "Device disconnected at GetParameterValuesTolvi:" << line
                                     << ".  Returning early.";
        return false;
    }
    return true;
}

} // namespace

void MainWindow::StatusTimer()
{
    if (mCmdEngine && mCmdEngine->IsConnected() && mLinkOwner.MayUse() && !mDeviceNotAnswering) {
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
    if (mDeviceNotAnswering) {
        qDebug() << "UpdateStatusUi() - the device is not answering, bailing out.";
        return;
    }
    BeginDeviceRound();
    ++mStatusPollDepth;
    GetParameterValues();
    WithPanel(mBoardID, [this](auto* ui) {
        GenericUpdateStatusUi(ui);
        if constexpr (std::is_same_v<std::remove_pointer_t<decltype(ui)>, Ui_UnknownUi>) {
            ui->mUpdatePushButton->setEnabled(false);
        }
    });
    --mStatusPollDepth;
    EndDeviceRound();
}

// On a device that stops answering, each read of a round would otherwise wait out its own
// time-outs on the user-interface thread: tens of seconds per tick.
void MainWindow::BeginDeviceRound()
{
    if (mCmdEngine && mDeviceRoundDepth++ == 0) {
        mCmdEngine->_commProtocol.setEndAtFirstTimeout(true);
    }
}

void MainWindow::EndDeviceRound()
{
    if (!mCmdEngine || --mDeviceRoundDepth > 0) {
        return;
    }
    CCommProtocol& link = mCmdEngine->_commProtocol;
    link.setEndAtFirstTimeout(false);
    if (!link.closedByTimeout()) {
        mTimedOutRounds = 0;
    } else if (++mTimedOutRounds < kTimedOutRoundsToGiveUp) {
        link.reopen();
    } else {
        GiveUpOnSilentDevice();
    }
}

// The link stays closed: no request reaches the device until ForgetSilentDevice.
void MainWindow::GiveUpOnSilentDevice()
{
    qDebug() << "The device did not answer in" << mTimedOutRounds << "rounds in a row; polling stops.";
    mDeviceNotAnswering = true;
    if (mStatusTimer) {
        mStatusTimer->stop();
    }
    SetEnableState();
    PostAppStatusMessage(DeviceNotAnsweringText());
}

QString MainWindow::DeviceNotAnsweringText()
{
    return tr("The device is not answering. Choose Refresh or plug it in again to try again.");
}

void MainWindow::ForgetSilentDevice()
{
    mDeviceNotAnswering = false;
    mTimedOutRounds = 0;
    if (mCmdEngine) {
        mCmdEngine->_commProtocol.reopen();
    }
}

void MainWindow::GetParameterValues()
{
    GetParameterValuesTolvi();
}

void MainWindow::GetParameterValuesTolvi()
{
    if (!mDevice) {
        return;
    }
    bool changed = false;
    QString text;
    if (!Store(mCmdEngine->GetModuleName(text), mDevice->moduleName, text, changed, __LINE__)) {
        return;
    }
    const bool upnp = CProductFeatures::canDisableUpnp(mCmdEngine->GetBoardID());
    for (int i = 0; i < mDevice->netIfCount && i < int(mDevice->netIfs.size()); ++i) {
        const auto netIf = static_cast<CCmdEngine::eNetIf_t>(i);
        CTolvi::NetIfState& rec = mDevice->netIfs[size_t(i)];
        QString value;
        if (!Store(mCmdEngine->GetModuleIpAddressActive(netIf, value), rec.ipAddress, value, changed,
                   __LINE__) ||
            !Store(mCmdEngine->GetModuleSubnetMaskActive(netIf, value), rec.subnetMask, value, changed,
                   __LINE__) ||
            !Store(mCmdEngine->GetModuleGatewayActive(netIf, value), rec.gateway, value, changed, __LINE__) ||
            !Store(mCmdEngine->GetModuleMacAddress(netIf, value), rec.macAddress, value, changed, __LINE__) ||
            !Store(mCmdEngine->GetModuleSpeed(netIf, value), rec.speed, value, changed, __LINE__)) {
            return;
        }
        unsigned int state = 0;
        const eResult_t stateResult = mCmdEngine->GetModuleIpState(netIf, state);
        if (!Store(stateResult, rec.ipState, uint32_t(state), changed, __LINE__)) {
            return;
        }
        bool flag = false;
        if (!Store(mCmdEngine->GetModuleNetworkConnected(netIf, flag), rec.networkConnected, flag, changed,
                   __LINE__)) {
            return;
        }
        if (upnp && !Store(mCmdEngine->GetModuleUPnPHostEnabled(netIf, flag), rec.upnpHostEnabled, flag,
                           changed, __LINE__)) {
            return;
        }
    }
    bool authentication = false;
    if (!Store(mCmdEngine->GetModuleAuthenticationEnabled(authentication), mDevice->authenticationEnabled,
               authentication, changed, __LINE__)) {
        return;
    }
    if (changed) {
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
    const bool typeChange = uiType != mUiIpType[netIf];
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
    if (uiType == 2) {
        if (typeChange) {
            QString value;
            mCmdEngine->GetModuleIpAddress(netIf, value, false);
            lan.ipEdit->setInputMask(sIpInputMask);
            lan.ipEdit->setText(value);
            value.clear();
            mCmdEngine->GetModuleSubnetMask(netIf, value, false);
            lan.maskEdit->setInputMask(sIpInputMask);
            lan.maskEdit->setText(value);
            value.clear();
            mCmdEngine->GetModuleGateway(netIf, value, false);
            lan.gatewayEdit->setInputMask(sIpInputMask);
            lan.gatewayEdit->setText(value);
        }
    } else {
        for (QString* copy : {&address, &mask, &gateway}) {
            if (copy->isEmpty()) {
                *copy = ToBeDetermined();
            }
        }
        QLineEdit* const edits[] = {lan.ipEdit, lan.maskEdit, lan.gatewayEdit};
        if (typeChange) {
            for (QLineEdit* edit : edits) {
                edit->setInputMask(QString());
            }
            if (state == 1) {
                QString value;
                mCmdEngine->GetModuleIpAddress(netIf, value, true);
                lan.ipEdit->setText(value.isEmpty() ? ToBeDetermined() : value);
                value.clear();
                mCmdEngine->GetModuleSubnetMask(netIf, value, true);
                lan.maskEdit->setText(value.isEmpty() ? ToBeDetermined() : value);
                value.clear();
                mCmdEngine->GetModuleGateway(netIf, value, true);
                lan.gatewayEdit->setText(value.isEmpty() ? ToBeDetermined() : value);
            } else {
                for (QLineEdit* edit : edits) {
                    edit->setText(ToBeDetermined());
                }
            }
        } else if (!lan.ipEdit->isModified() && !lan.maskEdit->isModified() &&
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
