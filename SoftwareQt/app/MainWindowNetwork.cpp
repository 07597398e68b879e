// Network configuration of the visible panel's network tabs: which interface a tab is, which tabs
// the user touched, validation, confirmation and apply (static, or DHCP in its worker), UPnP, the
// device's web page and the web-access authentication.
#include "MainWindow.h"

#include "DHCPThread.h"
#include "DeviceValueEdit.h"

#include <QDebug>
#include <QHostAddress>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

namespace {

const QStringList kSpeedNames = {QStringLiteral("10G"), QStringLiteral("10G FEC74"), QStringLiteral("25G"),
                                 QStringLiteral("25G FEC74"), QStringLiteral("25G FEC108")};

const QRegularExpression& TabNamePattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("m\\w+Tab")));
    return pattern;
}

const QString& ToBeDeterminedByDhcp()
{
    static const QString text = MainWindow::tr("To be determined by DHCP");
    return text;
}

const Qt::WindowFlags kDialogFlags =
    Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

// Leading zeros of each dot-separated part go: 010.001.000.100 becomes 10.1.0.100.
QString NormalizeDottedQuad(const QString& text)
{
    QStringList parts = text.split(QLatin1Char('.'));
    for (QString& part : parts) {
        while (part.startsWith(QLatin1Char('0')) && part != QLatin1String("0")) {
            part.remove(0, 1);
        }
    }
    return parts.join(QLatin1Char('.'));
}

// The canonical text of an entry, or a null text when it is no address.
QString CanonicalAddress(const QString& entry)
{
    const QHostAddress address(NormalizeDottedQuad(entry));
    return address.isNull() ? QString() : address.toString();
}

void Warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

} // namespace

bool MainWindow::TolviGetNetIfFromUiLanObject(QObject const* object, CCmdEngine::eNetIf_t& netIf)
{
    if (const auto* tabWidget = qobject_cast<const QTabWidget*>(object)) {
        object = tabWidget->currentWidget();
    }
    for (; object; object = object->parent()) {
        if (TabNamePattern().match(object->objectName()).hasMatch()) {
            break;
        }
    }
    if (!object) {
        return false;
    }
    static const QString names[] = {QStringLiteral("mNetworkTab"), QStringLiteral("mMediaNetworkTab"),
                                    QStringLiteral("mMedia2NetworkTab")};
    for (int i = 0; i < 3; ++i) {
        if (object->objectName() == names[i]) {
            netIf = static_cast<CCmdEngine::eNetIf_t>(i);
            return true;
        }
    }
    return false;
}

void MainWindow::TolviGroupBoxChanged(int index)
{
    mCurrentTabIndex = index;
    CCmdEngine::eNetIf_t netIf = mCurrentNetIf;
    if (TolviGetNetIfFromUiLanObject(sender(), netIf)) {
        mCurrentNetIf = netIf;
    }
}

void MainWindow::LanConfigurationModified()
{
    CCmdEngine::eNetIf_t netIf = CCmdEngine::eNetIfControl;
    QObject* origin = sender();
    // What the program sets while it fills the panel, and a tab looked at before the device's
    // values are in, are no edits of the user's.
    if (mFillingPanel || (qobject_cast<QTabWidget*>(origin) && !mConnection.PollDone()) ||
        !TolviGetNetIfFromUiLanObject(origin, netIf)) {
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(origin); combo && combo->parentWidget()) {
        static const QRegularExpression applyPattern(QStringLiteral("^m\\w*NetworkConfigApplyPushButton$"));
        for (QPushButton* button : combo->parentWidget()->findChildren<QPushButton*>()) {
            if (applyPattern.match(button->objectName()).hasMatch()) {
                button->setEnabled(false);
            }
        }
    }
    WithPanel(mBoardID, [this, netIf, origin](auto* ui) {
        using Ui = std::remove_pointer_t<decltype(ui)>;
        if (netIf >= NetIfCountOf<Ui>()) {
            return;
        }
        const LanWidgets lan = LanOf(ui, netIf);
        if (lan.speedCombo && origin == lan.speedCombo) {
            mLan[netIf].speedChosen = true;
        }
        if (origin == lan.modeCombo) {
            mLan[netIf].typeChosen = true;
        }
        const bool readOnly = lan.modeCombo->currentIndex() == 0;
        for (QLineEdit* edit : {lan.ipEdit, lan.maskEdit, lan.gatewayEdit}) {
            edit->setReadOnly(readOnly);
        }
    });
}

void MainWindow::LanApplyPushButtonChanged()
{
    CCmdEngine::eNetIf_t netIf = CCmdEngine::eNetIfControl;
    if (!TolviGetNetIfFromUiLanObject(sender(), netIf)) {
        return;
    }
    // Nothing is confirmed or written before the interface's settings were read in this connection.
    if (WriteRefused(tr("Changing Module data"))) {
        return;
    }
    if (!Given(PollRead::IpState, netIf) || !mLan[netIf].editsFilled) {
        PostAppStatusMessage(tr("Changing Module data waits until the device's values have been read."));
        return;
    }
    WithPanel(mBoardID, [this, netIf](auto* ui) { ApplyDeviceUiLanConfig(ui, netIf); });
}

template <class Ui> void MainWindow::ApplyDeviceUiLanConfig(Ui* ui, CCmdEngine::eNetIf_t netIf)
{
    static const QString suffixes[] = {QString(), QStringLiteral(" Media LAN"),
                                       QStringLiteral(" Media 2 LAN")};
    if (netIf < 0 || netIf >= NetIfCountOf<Ui>()) {
        return;
    }
    const LanWidgets lan = LanOf(ui, netIf);
    if (!ReadUntouchedSettings(netIf, lan)) {
        return;
    }
    TolviLanConfigApplyPushButtonChanged(lan.modeCombo, lan.ipEdit, lan.maskEdit, lan.gatewayEdit,
                                         lan.speedCombo, suffixes[netIf], netIf);
}

bool MainWindow::TypeChosen(CCmdEngine::eNetIf_t netIf, const LanWidgets& lan) const
{
    return mLan[netIf].typeChosen || lan.modeCombo->currentIndex() != mLan[netIf].typeIndexShown ||
           DeviceValueEdit::HoldsUserText(lan.ipEdit) || DeviceValueEdit::HoldsUserText(lan.maskEdit) ||
           DeviceValueEdit::HoldsUserText(lan.gatewayEdit);
}

bool MainWindow::SpeedChosen(CCmdEngine::eNetIf_t netIf, ORVComboBox const* speedCombo) const
{
    return speedCombo &&
           (mLan[netIf].speedChosen || speedCombo->currentIndex() != mLan[netIf].speedIndexShown);
}

bool MainWindow::ReadUntouchedSettings(CCmdEngine::eNetIf_t netIf, const LanWidgets& lan)
{
    if (!mDevice || netIf >= mDevice->netIfCount) {
        return false;
    }
    CTolvi::NetIfState& rec = mDevice->netIfs[size_t(netIf)];
    const auto round = DeviceRoundScope();
    const CCmdEngine::LostReadsAskedAgain askedAgain;
    const bool typeChosen = TypeChosen(netIf, lan);
    if (!typeChosen) {
        unsigned int state = 0;
        const eResult_t result = mCmdEngine->GetModuleIpState(netIf, state);
        if (result != eResultOK) {
            ReportFailedRead(tr("Changing Module data"), result);
            return false;
        }
        rec.ipState = state;
    }
    // Only a static configuration writes a speed.
    const bool dhcp = (typeChosen ? lan.modeCombo->currentIndex() : TypeIndexOf(rec.ipState)) == 0;
    if (lan.speedCombo && !dhcp && !SpeedChosen(netIf, lan.speedCombo)) {
        QString speed;
        const eResult_t result = mCmdEngine->GetModuleSpeed(netIf, speed);
        if (result != eResultOK) {
            ReportFailedRead(tr("Changing Module data"), result);
            return false;
        }
        rec.speed = speed;
    }
    ShowDeviceSettings(netIf, lan, false);
    return true;
}

void MainWindow::TolviLanConfigApplyPushButtonChanged(ORVComboBox const* modeCombo, QLineEdit* ipEdit,
                                                      QLineEdit* maskEdit, QLineEdit* gatewayEdit,
                                                      ORVComboBox const* speedCombo, QString const& lanSuffix,
                                                      CCmdEngine::eNetIf_t netIf)
{
    const bool dhcp = modeCombo->currentIndex() == 0;
    const QString modeText = dhcp ? tr("DHCP") : tr("Static");
    // The box lists only what is written: a DHCP change writes the address type alone.
    const QString speed = speedCombo && !dhcp ? SpeedToApply(netIf, speedCombo) : QString();
    QString address;
    QString mask;
    QString gateway;
    if (dhcp) {
        address = mask = gateway = ToBeDeterminedByDhcp();
    } else {
        if (!ReadUntouchedAddresses(netIf, ipEdit, maskEdit, gatewayEdit)) {
            return;
        }
        address = CanonicalAddress(ipEdit->text());
        mask = CanonicalAddress(maskEdit->text());
        gateway = CanonicalAddress(gatewayEdit->text());
        if (address.isNull() || address == QLatin1String("255.255.255.255") ||
            address == QLatin1String("0.0.0.0")) {
            Warn(this, QStringLiteral("Bogus IP Address"),
                 QStringLiteral("Invalid IP Address:\n\n%1").arg(ipEdit->text()));
            return;
        }
        QRegularExpressionValidator validator(sSubnetRegex);
        QString maskText = mask;
        int position = 0;
        const QValidator::State maskState =
            mask.isNull() ? QValidator::Invalid : validator.validate(maskText, position);
        if (maskState == QValidator::Invalid) {
            Warn(this, QStringLiteral("Bogus Subnet Mask"),
                 QStringLiteral("Invalid subnet mask:\n\n%1").arg(maskEdit->text()));
            return;
        }
        if (maskState == QValidator::Intermediate) {
            Warn(this, QStringLiteral("Bogus Subnet Mask"),
                 QStringLiteral("Incomplete subnet mask:\n\n%1").arg(maskEdit->text()));
            return;
        }
        if (netIf == CCmdEngine::eNetIfControl && gateway.isNull()) {
            Warn(this, QStringLiteral("Bogus Gateway Address"),
                 QStringLiteral("Invalid gateway address:\n\n%1").arg(gatewayEdit->text()));
            return;
        }
    }

    QString text = QStringLiteral("%1%2%3%4%5%6%7%8%9%10%11")
                       .arg(QStringLiteral("Change the "), ModelDisplayName(), lanSuffix,
                            QStringLiteral(" to the following:\n\nAddress Type: "), modeText,
                            QStringLiteral("\nIP Address: "), address, QStringLiteral("\nNetmask: "), mask)
                       .arg(QStringLiteral("\nGateway: "), gateway);
    if (!speed.isEmpty()) {
        text += QStringLiteral("\nSpeed: %1").arg(speed);
    }
    const QString serial = SerialForConfirmation(tr("Changing Module data"));
    if (serial.isEmpty()) {
        return;
    }
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Network Change Confirmation"));
    box.setWindowFlags(kDialogFlags);
    box.setInformativeText(text);
    box.setStandardButtons(QMessageBox::Apply | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Apply);
    box.setWindowModality(Qt::WindowModal);
    if (box.exec() != QMessageBox::Apply || !MayWriteTo(serial, tr("Changing Module data")) ||
        !StillAsConfirmed(netIf, {dhcp, address, mask, gateway, speed})) {
        return;
    }
    if (dhcp) {
        InvokeDHCPService(netIf);
        UpdateUi();
        return;
    }
    const auto round = DeviceRoundScope();
    const CCmdEngine::LostReadsAskedAgain askedAgain;
    if (mCmdEngine->IsConnected()) {
        const eResult_t result =
            mCmdEngine->SetModuleNetworkConfiguration(netIf, address, mask, gateway, speed);
        if (NoAnswer(result)) {
            ReportNoAnswer(tr("Changing Module data"));
        } else {
            PostAppStatusMessage(result != eResultOK ? QStringLiteral("Set Network Configuration Failed")
                                                     : tr("Connected to module"));
        }
        // A change that took shows what the device holds, once it has said it; one that did not
        // leaves the user's entries to correct or apply again.
        if (result == eResultOK && !NoAnswer(result)) {
            ForgetNetIfSettings(netIf);
        } else {
            KeepUserEntries(ipEdit, maskEdit, gatewayEdit);
        }
    }
    UpdateUi();
}

// The box may stay open for as long as the user likes, while the device's settings change under it
// (its web page, another program, a DHCP server): what the user did not type or choose is read once
// more, and compared with what the box listed. A change ends the Apply rather than asking again:
// the tab shows the device's settings now, and the user applies again from there.
bool MainWindow::StillAsConfirmed(CCmdEngine::eNetIf_t netIf, const NetworkChange& confirmed)
{
    const std::optional<LanWidgets> lan = ShownLan(netIf);
    if (!lan || !ReadUntouchedSettings(netIf, *lan)) {
        return false;
    }
    NetworkChange now;
    now.dhcp = lan->modeCombo->currentIndex() == 0;
    now.speed = lan->speedCombo && !now.dhcp ? SpeedToApply(netIf, lan->speedCombo) : QString();
    if (now.dhcp) {
        now.address = now.mask = now.gateway = ToBeDeterminedByDhcp();
    } else if (!confirmed.dhcp) {
        if (!ReadUntouchedAddresses(netIf, lan->ipEdit, lan->maskEdit, lan->gatewayEdit)) {
            return false;
        }
        now.address = CanonicalAddress(lan->ipEdit->text());
        now.mask = CanonicalAddress(lan->maskEdit->text());
        now.gateway = CanonicalAddress(lan->gatewayEdit->text());
    }
    if (now == confirmed) {
        return true;
    }
    PostAppStatusMessage(tr("Nothing was written: the device's network settings changed while the box was "
                            "open. The tab shows them now."));
    return false;
}

std::optional<MainWindow::LanWidgets> MainWindow::ShownLan(CCmdEngine::eNetIf_t netIf)
{
    std::optional<LanWidgets> lan;
    WithPanel(mBoardID, [netIf, &lan](auto* ui) {
        using Ui = std::remove_pointer_t<decltype(ui)>;
        if (netIf >= 0 && netIf < NetIfCountOf<Ui>()) {
            lan = LanOf(ui, netIf);
        }
    });
    return lan;
}

void MainWindow::KeepUserEntries(QLineEdit* ipEdit, QLineEdit* maskEdit, QLineEdit* gatewayEdit)
{
    for (QLineEdit* edit : {ipEdit, maskEdit, gatewayEdit}) {
        if (DeviceValueEdit::HoldsUserText(edit)) {
            DeviceValueEdit::ShowUserEntry(edit, CanonicalAddress(edit->text()));
        }
    }
}

bool MainWindow::ReadUntouchedAddresses(CCmdEngine::eNetIf_t netIf, QLineEdit* ipEdit, QLineEdit* maskEdit,
                                        QLineEdit* gatewayEdit)
{
    using Read = eResult_t (CCmdEngine::*)(CCmdEngine::eNetIf_t, QString&, bool) const;
    const std::pair<QLineEdit*, Read> fields[] = {{ipEdit, &CCmdEngine::GetModuleIpAddress},
                                                  {maskEdit, &CCmdEngine::GetModuleSubnetMask},
                                                  {gatewayEdit, &CCmdEngine::GetModuleGateway}};
    const auto round = DeviceRoundScope();
    const CCmdEngine::LostReadsAskedAgain askedAgain;
    const QScopedValueRollback filling(mFillingPanel, true);
    for (size_t i = 0; i < 3; ++i) {
        const auto [edit, read] = fields[i];
        if (DeviceValueEdit::HoldsUserText(edit)) {
            continue;
        }
        QString value;
        const eResult_t result = (mCmdEngine->*read)(netIf, value, false);
        if (NoAnswer(result)) {
            ReportNoAnswer(tr("Changing Module data"));
            return false;
        }
        // As in the fill after a change of the address type, a value the device refuses is empty.
        if (result != eResultOK) {
            value.clear();
        }
        mLan[netIf].addressShown[i] = value;
        DeviceValueEdit::Show(edit, value);
    }
    // A refill part way holds values read before these.
    mLan[netIf].addressFill = {};
    return true;
}

// An unedited tab's speed combo shows the device's link speed; a speed text that is none of the
// combo's items leaves the combo as it is.
void MainWindow::ShowDeviceSpeed(int netIf, ORVComboBox* speedCombo)
{
    if (!speedCombo || !mDevice || netIf >= mDevice->netIfCount) {
        return;
    }
    const int index = int(kSpeedNames.indexOf(mDevice->netIfs[size_t(netIf)].speed));
    if (index >= 0) {
        speedCombo->setCurrentIndex(index);
        mLan[netIf].speedChosen = false;
        mLan[netIf].speedIndexShown = index;
    }
}

// The speed an apply writes: the one the user chose, else the device's own (so an unchanged tab
// keeps the link as it is), else none, and an empty speed skips the write.
QString MainWindow::SpeedToApply(CCmdEngine::eNetIf_t netIf, ORVComboBox const* speedCombo) const
{
    const int index = speedCombo->currentIndex();
    if (SpeedChosen(netIf, speedCombo)) {
        return index >= 0 && index < kSpeedNames.size() ? kSpeedNames[index] : QString();
    }
    if (!mDevice || netIf >= mDevice->netIfCount) {
        return {};
    }
    const QString& deviceSpeed = mDevice->netIfs[size_t(netIf)].speed;
    return kSpeedNames.contains(deviceSpeed) ? deviceSpeed : QString();
}

void MainWindow::InvokeDHCPService(CCmdEngine::eNetIf_t netIf)
{
    if (mLinkOwner.User() == LinkOwner::Worker::DHCP) {
        PostAppStatusMessage(tr("DHCP Service is already running"));
        return;
    }
    if (!mCmdEngine || LinkRefused(tr("Changing Module data")) || !TakeLink(LinkOwner::Worker::DHCP)) {
        return;
    }
    mStatusTimer->stop();
    mDHCPThread->mNetIf = netIf;
    mDHCPThread->start();
}

void MainWindow::PostIpAddressOffered(CCmdEngine::eNetIf_t)
{
    PostAppStatusMessage(tr("Connected to module"));
}

void MainWindow::ObtainIpFromDHCPComplete()
{
    mDHCPThread->wait(QDeadlineTimer(kWorkerJoinMs));
    GiveLinkBack(LinkOwner::Worker::DHCP);
    for (int netIf = 0; netIf < 3; ++netIf) {
        mLan[netIf].uiIpType = 0;
    }
    if (mAppQuitting) {
        return;
    }
    // After a switch that took, the interface's type and addresses are what the device says after
    // its negotiation, and a speed the user chose (not written) stays. A switch that did not take
    // leaves the tab as the user set it.
    const eResult_t switched = mDHCPThread->mSwitchResult;
    if (switched == eResultTimeout) {
        ReportNoAnswer(tr("Changing Module data"));
    } else if (switched != eResultOK && switched != eResultDisconnected) {
        PostAppStatusMessage(QStringLiteral("Set Network Configuration Failed"));
    } else {
        ForgetNetIfSettings(mDHCPThread->mNetIf, false);
    }
    if (mStatusTimer) {
        mStatusTimer->start(kStatusIntervalMs);
    }
    UpdateUi();
    RunHeldScan();
}

void MainWindow::TolviOpenWebPagePushButtonClicked()
{
    CCmdEngine::eNetIf_t netIf = CCmdEngine::eNetIfControl;
    if (!TolviGetNetIfFromUiLanObject(sender(), netIf)) {
        qDebug() << "Not on a network tab, returning early from "
                 << "TolviOpenWebPagePushButtonClicked";
        return;
    }
    if (LinkRefused(tr("Open Web Page"))) {
        return;
    }
    QString address;
    {
        const auto round = DeviceRoundScope();
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        // A failed read is no claim that the interface has no address.
        const eResult_t result = mCmdEngine->GetModuleIpAddressActive(netIf, address);
        if (result != eResultOK) {
            ReportFailedRead(tr("Open Web Page"), result);
            return;
        }
    }
    // The text comes from the device: only a plain IPv4 address becomes a link.
    const QHostAddress host(address);
    if (address.isEmpty() || address == QLatin1String("0.0.0.0") || host.isNull() ||
        host.protocol() != QAbstractSocket::IPv4Protocol || host.toString() != address) {
        Warn(this, QStringLiteral("Incomplete LAN Configuration"),
             QStringLiteral("This ethernet interface doesn't have an IP address."));
        return;
    }
    OpenUrl(QUrl(QStringLiteral("http://") + address));
}

void MainWindow::TolviUPnPEnableComboBoxChanged(int index)
{
    NoteUserAction();
    if (WriteRefused(tr("Changing Module data"))) {
        return;
    }
    if (!Given(PollRead::UPnP, CCmdEngine::eNetIfControl)) {
        PostAppStatusMessage(tr("Changing Module data waits until the device's values have been read."));
        return;
    }
    const auto round = DeviceRoundScope();
    const CCmdEngine::LostReadsAskedAgain askedAgain;
    // A refused write puts the combo back below: the status line says why it went back.
    ReportFailedWrite(tr("Changing Module data"),
                      mCmdEngine->SetModuleUPnPHostEnabled(CCmdEngine::eNetIfControl, index == 0));
    // The combo shows the setting the device holds once it has said it.
    mReads.ForgetGiven(GivenKey(PollRead::UPnP, CCmdEngine::eNetIfControl));
    UpdateUi();
}

void MainWindow::TolviDisableAuthenticationPushButtonChanged()
{
    if (WriteRefused(tr("Changing Module data"))) {
        return;
    }
    bool enabled = false;
    {
        const auto round = DeviceRoundScope();
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        // A failed read is no claim that authentication is disabled.
        const eResult_t result = mCmdEngine->GetModuleAuthenticationEnabled(enabled);
        if (result != eResultOK) {
            ReportFailedRead(tr("Changing Module data"), result);
            return;
        }
    }
    if (!enabled) {
        QMessageBox::information(this, tr("Web Access Authentication"),
                                 tr("Authentication is already disabled."), QMessageBox::Ok);
        return;
    }
    const QString serial = SerialForConfirmation(tr("Changing Module data"));
    if (serial.isEmpty()) {
        return;
    }
    const bool colourProcessor = PanelOf(mCmdEngine->GetBoardID()) == Panel::Vimbrel;
    QMessageBox box(this);
    box.setWindowTitle(tr("Authentication Settings"));
    box.setWindowFlags(kDialogFlags);
    box.setInformativeText(colourProcessor
                               ? tr("Are you sure you want to disable authentication?")
                               : tr("Are you sure you want to disable authentication and reset the "
                                    "password to the factory default value?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowModality(Qt::WindowModal);
    if (box.exec() != QMessageBox::Yes || !MayWriteTo(serial, tr("Changing Module data"))) {
        return;
    }
    // Each step is reported as the device answered it; the panel shows what the device holds now.
    bool disabled = false;
    bool reset = false;
    bool answered = true;
    {
        const auto round = DeviceRoundScope();
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        const eResult_t disabling = mCmdEngine->SetModuleAuthenticationEnabled(false);
        disabled = disabling == eResultOK;
        const eResult_t resetting =
            disabled && !colourProcessor ? mCmdEngine->ResetModulePassword() : eResultOK;
        reset = disabled && !colourProcessor && resetting == eResultOK;
        answered = !NoAnswer(disabling) && !NoAnswer(resetting);
        ForgetAuthentication();
        UpdateUi();
    }
    const QString title = tr("Web Access Authentication");
    if (!answered) {
        ReportNoAnswer(tr("Changing Module data"));
    } else if (!disabled) {
        QMessageBox::warning(this, title, tr("Could not disable authentication."), QMessageBox::Ok);
    } else if (colourProcessor) {
        QMessageBox::information(this, title, tr("Authentication disabled."), QMessageBox::Ok);
    } else if (!reset) {
        QMessageBox::warning(this, title,
                             tr("Authentication disabled, but the password could not be reset to the "
                                "factory default."),
                             QMessageBox::Ok);
    } else {
        QMessageBox::information(this, title,
                                 tr("Authentication disabled and password reset to factory default."),
                                 QMessageBox::Ok);
    }
}
