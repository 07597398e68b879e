// The board-to-panel table and the per-tab widget access every per-panel member of MainWindow
// goes through. Included at the end of MainWindow.h.
#pragma once

template <class Ui> constexpr int MainWindow::NetIfCountOf()
{
    if constexpr (requires(Ui ui) { ui.mMedia2NetworkTab; }) {
        return 3;
    } else if constexpr (requires(Ui ui) { ui.mMediaNetworkTab; }) {
        return 2;
    } else {
        return 1;
    }
}

#define ORV_LAN_WIDGETS(p)                                                                                   \
    lan.tab = ui->m##p##NetworkTab;                                                                          \
    lan.modeCombo = ui->m##p##ModeComboBox;                                                                  \
    lan.modeStatus = ui->m##p##ModeStatus;                                                                   \
    lan.ipEdit = ui->m##p##IpAddressLineEdit;                                                                \
    lan.maskEdit = ui->m##p##SubnetMaskLineEdit;                                                             \
    lan.gatewayEdit = ui->m##p##GatewayIpLineEdit;                                                           \
    lan.ipStatus = ui->m##p##IpAddressStatus;                                                                \
    lan.maskStatus = ui->m##p##SubnetMaskStatus;                                                             \
    lan.gatewayStatus = ui->m##p##GatewayIpStatus;                                                           \
    lan.applyButton = ui->m##p##NetworkConfigApplyPushButton;                                                \
    lan.upnpCombo = ui->m##p##UPnPEnableComboBox;                                                            \
    lan.upnpLabel = ui->m##p##UPnPEnableLabel;                                                               \
    lan.upnpStatus = ui->m##p##UPnPEnableStatus;                                                             \
    lan.macEdit = ui->m##p##MacAddressLineEdit;                                                              \
    lan.webPageButton = ui->m##p##OpenWebPagePushButton

template <class Ui> MainWindow::LanWidgets MainWindow::LanOf(Ui* ui, int netIf)
{
    LanWidgets lan;
    if (netIf == 0) {
        ORV_LAN_WIDGETS();
        lan.linkStatus = ui->mImageLanStatusLabel;
    }
    if constexpr (NetIfCountOf<Ui>() >= 2) {
        if (netIf == 1) {
            ORV_LAN_WIDGETS(Media);
            lan.linkStatus = ui->mImageMediaLanStatusLabel;
            if constexpr (requires { ui->mMediaSpeedComboBox; }) {
                lan.speedStatus = ui->mMediaSpeedStatus;
                lan.speedCombo = ui->mMediaSpeedComboBox;
            }
        }
    }
    if constexpr (NetIfCountOf<Ui>() >= 3) {
        if (netIf == 2) {
            ORV_LAN_WIDGETS(Media2);
            lan.linkStatus = ui->mImageMedia2LanStatusLabel;
            if constexpr (requires { ui->mMedia2SpeedComboBox; }) {
                lan.speedStatus = ui->mMedia2SpeedStatus;
                lan.speedCombo = ui->mMedia2SpeedComboBox;
            }
        }
    }
    return lan;
}

#undef ORV_LAN_WIDGETS

template <class F> void MainWindow::WithPanel(CProductID::ORVBoardID_t boardID, F&& f)
{
    switch (boardID) {
    case 0x10662000:
        return f(&mPelmoraUi);
    case 0x10597500:
        return f(&mDrumelUi);
    case 0x10944400:
        return f(&mDrumelPlusUi);
    case 0x10308000:
        return f(&mVeskarCP40Ui);
    case 0x10730200:
        return f(&mVeskarCP80Ui);
    case 0x10295500:
        return f(&mVeskar1604Ui);
    case 0x10289300:
        return f(&mVeskar1616Ui);
    case 0x10429700:
        return f(&mVeskar3232Ui);
    case 0x10705300:
        return f(&mVeskar6464Ui);
    case 0x10785700:
        return f(&mVeskar1616_12gUi);
    case 0x10795400:
        return f(&mVeskar3232_12gUi);
    case 0x10826100:
    case 0x11002800:
        return f(&mVeskar6464_12gUi);
    case 0x10922400:
        return f(&mVimbrelUi);
    case 0x10684600:
        return f(&mTalvek1gHdmiUi);
    case 0x10693200:
        return f(&mTalvek1gSdiUi);
    case 0x10709400:
        return f(&mDemrak1gHdmiUi);
    case 0x10724000:
        return f(&mDemrak1gSdiUi);
    case 0x10773000:
        return f(&mTalvek10gHdmiUi);
    case 0x11013400:
        return f(&mSarvel10gamUi);
    case 0x10829600:
        return f(&mTalvek10g2HdmiUi);
    case 0x10773200:
        return f(&mTalvek10g2SdiUi);
    case 0x10773400:
        return f(&mDemrak10g2HdmiUi);
    case 0x10773600:
        return f(&mDemrak10g2SdiUi);
    case 0x11033300:
        return f(&mTalvek25Ui);
    default:
        return f(&mUnknownUi);
    }
}
