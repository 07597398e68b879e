// The choice of panel by the board-to-panel table (board_panels.h) and the per-tab widget access
// every per-panel member of MainWindow goes through. Included at the end of MainWindow.h.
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
    switch (PanelOf(boardID)) {
    case Panel::Pelmora:
        return f(&mPelmoraUi);
    case Panel::Drumel:
        return f(&mDrumelUi);
    case Panel::DrumelPlus:
        return f(&mDrumelPlusUi);
    case Panel::VeskarCP40:
        return f(&mVeskarCP40Ui);
    case Panel::VeskarCP80:
        return f(&mVeskarCP80Ui);
    case Panel::Veskar1604:
        return f(&mVeskar1604Ui);
    case Panel::Veskar1616:
        return f(&mVeskar1616Ui);
    case Panel::Veskar3232:
        return f(&mVeskar3232Ui);
    case Panel::Veskar6464:
        return f(&mVeskar6464Ui);
    case Panel::Veskar1616_12g:
        return f(&mVeskar1616_12gUi);
    case Panel::Veskar3232_12g:
        return f(&mVeskar3232_12gUi);
    case Panel::Veskar6464_12g:
        return f(&mVeskar6464_12gUi);
    case Panel::Vimbrel:
        return f(&mVimbrelUi);
    case Panel::Talvek1gHdmi:
        return f(&mTalvek1gHdmiUi);
    case Panel::Talvek1gSdi:
        return f(&mTalvek1gSdiUi);
    case Panel::Demrak1gHdmi:
        return f(&mDemrak1gHdmiUi);
    case Panel::Demrak1gSdi:
        return f(&mDemrak1gSdiUi);
    case Panel::Talvek10gHdmi:
        return f(&mTalvek10gHdmiUi);
    case Panel::Sarvel10gam:
        return f(&mSarvel10gamUi);
    case Panel::Talvek10g2Hdmi:
        return f(&mTalvek10g2HdmiUi);
    case Panel::Talvek10g2Sdi:
        return f(&mTalvek10g2SdiUi);
    case Panel::Demrak10g2Hdmi:
        return f(&mDemrak10g2HdmiUi);
    case Panel::Demrak10g2Sdi:
        return f(&mDemrak10g2SdiUi);
    case Panel::Talvek25:
        return f(&mTalvek25Ui);
    case Panel::Unknown:
        break;
    }
    return f(&mUnknownUi);
}
