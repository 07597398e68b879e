// The device panels: building and wiring all 25 at start-up, the central refresh of the visible
// one, its enable state and Copy wiring, and the system-name request.
#include "MainWindow.h"

#include "DeviceValueEdit.h"
#include "PanelPicture.h"
#include "RunMode.h"
#include "product_features.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTabWidget>

#include <type_traits>
#include <utility>

namespace {

template <class Ui> constexpr bool IsFallbackPanel = std::is_same_v<Ui, Ui_UnknownUi>;

// Keeps the value of a read that succeeded; value is read after the read has run.
template <class T> eResult_t Keep(eResult_t result, const T& value, std::optional<T>& reading)
{
    if (result == eResultOK) {
        reading = value;
    }
    return result;
}

// The edit's text when it is the user's entry: a blank one is none, as it writes nothing.
std::optional<KeptEntries::Edit> EntryOf(const QLineEdit* edit)
{
    if (!DeviceValueEdit::HoldsUserText(edit) || edit->text().trimmed().isEmpty()) {
        return std::nullopt;
    }
    return KeptEntries::Edit{edit->text(), edit->inputMask()};
}

// An edit the user has typed into since the connection began keeps what it holds.
void PutBackEntry(QLineEdit* edit, const std::optional<KeptEntries::Edit>& entry)
{
    if (!entry || DeviceValueEdit::HoldsUserText(edit)) {
        return;
    }
    const QSignalBlocker blocker(edit);
    if (edit->inputMask() != entry->inputMask) {
        edit->setInputMask(entry->inputMask);
    }
    DeviceValueEdit::ShowUserEntry(edit, entry->text);
}

} // namespace

// ---- Central refresh ---------------------------------------------------------------------------

// A refresh reads first and then shows what it read. Its reads stop at the tick's budget and at a
// time-out, and go on at the next tick; a value not read leaves what the panel shows.
void MainWindow::UpdateUi()
{
    if (mConnection.GivenUp()) {
        SetEnableState();
        return;
    }
    mReadings = {};
    mReads.StartRefresh();
    ContinuePanelRefresh();
}

void MainWindow::ContinuePanelRefresh()
{
    if (!mReads.RefreshPending()) {
        return;
    }
    const auto round = DeviceRoundScope();
    // As the poll's: a refresh's read that loses its answer waits for a later tick, also when an
    // action's round runs the refresh after its writes.
    const CCmdEngine::LostReadsAskedAgain notAskedAgain(false);
    if (!ReadPanelValues()) {
        return;
    }
    // A retry that was answered nothing has nothing new to show.
    if (mReads.FinishRefresh()) {
        ApplyPanelRefresh();
    }
}

// The panel's reads that timed out are asked again on their own, as their pauses end, and not only
// when a poll finds a change: the values they left unshown (or old) are shown once answered. The
// retry keeps what the last refresh read.
void MainWindow::RetryPanelReads()
{
    if (mReads.RefreshPending() || !mConnection.PollDone() || !mCmdEngine || !mLinkOwner.MayUse()) {
        return;
    }
    unsigned int reads = 0;
    for (int step = 0; step < kPanelReadCount; ++step) {
        if (PanelReadNeeded(PanelRead(step)) && mBackOff.PauseOver(kPanelReadKeys + step)) {
            reads |= 1U << step;
        }
    }
    if (reads == 0) {
        return;
    }
    mReads.StartRetry(reads);
    ContinuePanelRefresh();
}

bool MainWindow::ReadPanelValues()
{
    if (!mCmdEngine || !mConnection.LinkOpen() || !mLinkOwner.MayUse()) {
        return true;
    }
    const auto needed = [this](int read) { return PanelReadNeeded(PanelRead(read)); };
    for (int step = mReads.NextPanelRead(needed); step != ReadProgress::kNoRead;
         step = mReads.NextPanelRead(needed)) {
        if (!mRounds.MayRead(*mCmdEngine)) {
            return false;
        }
        const int key = kPanelReadKeys + step;
        if (!mBackOff.Due(key)) {
            mReads.PassPanelRead(false);
            continue;
        }
        // A read that timed out stays unread in this refresh: the next tick goes on with the reads
        // behind it, and a retry asks it again once its pause is over (RetryPanelReads).
        const eResult_t result = mBackOff.Ask(key, [this, step] { return ReadPanelValue(PanelRead(step)); });
        mReads.PassPanelRead(result != eResultTimeout && result != eResultDisconnected);
        if (result == eResultTimeout) {
            NoteTimedOutRead(key);
            return false;
        }
    }
    return true;
}

bool MainWindow::PanelReadNeeded(PanelRead read) const
{
    switch (read) {
    case PanelRead::Revision:
        return QString::fromStdString(CProductID::GetModelNameFromBoardID(mBoardID))
            .contains(QStringLiteral("10G2"));
    case PanelRead::SafebootVersion:
    case PanelRead::BootloaderVersion:
        return sUserRunMode > 0;
    default:
        return true;
    }
}

eResult_t MainWindow::ReadPanelValue(PanelRead read)
{
    QString text;
    unsigned int number = 0;
    bool flag = false;
    switch (read) {
    case PanelRead::SafebootMode:
        return Keep(mCmdEngine->GetModuleSafebootModeEnabled(number), number, mReadings.safebootMode);
    case PanelRead::Version:
        return Keep(mCmdEngine->GetModuleCurrentFirmwareVersion(text), text, mReadings.version);
    case PanelRead::Name:
        return Keep(mCmdEngine->GetModuleName(text), text, mReadings.name);
    case PanelRead::Serial: {
        const eResult_t result = mCmdEngine->GetModuleSerialNumber(text);
        KeepConnectedSerial(result, text);
        return result;
    }
    case PanelRead::Revision:
        return Keep(mCmdEngine->GetModulePCBRevision(number), number, mReadings.revision);
    case PanelRead::Authentication:
        return Keep(mCmdEngine->GetModuleAuthenticationEnabled(flag), flag, mReadings.authentication);
    case PanelRead::SafebootVersion:
        return Keep(mCmdEngine->GetModuleSafebootVersion(text), text, mReadings.safebootVersion);
    case PanelRead::BootloaderVersion:
        return Keep(mCmdEngine->GetModuleBootloaderVersion(text), text, mReadings.bootloaderVersion);
    }
    return eResultUnknownError;
}

void MainWindow::ApplyPanelRefresh()
{
    const QScopedValueRollback filling(mFillingPanel, true);
    // A safeboot mode not read leaves the label hidden, as the connection left it.
    if (!mConnection.Connected()) {
        mUi.mImageSafebootModeLabel->hide();
    } else if (mLinkOwner.MayUse() && mReadings.safebootMode) {
        mUi.mImageSafebootModeLabel->setVisible(*mReadings.safebootMode != 0);
    }
    WithPanel(mBoardID, [this](auto* ui) {
        using Ui = std::remove_pointer_t<decltype(ui)>;
        if constexpr (IsFallbackPanel<Ui>) {
            UpdateUnknownUi();
        } else {
            UpdateDeviceUi(ui);
            SetEnableState();
        }
    });
    const QSize sizeBefore = size();
    adjustSize();
    // A window grown by another model's panel may reach off its screen; one the user placed stays put.
    if (size() != sizeBefore) {
        FitOnScreen();
    }
    // A retry runs inside a poll already.
    if (mCmdEngine && mConnection.LinkOpen() && mLinkOwner.MayUse() && mStatusPollDepth < 2 &&
        !mReads.RefreshIsRetry()) {
        UpdateStatusUi();
    }
}

void MainWindow::UpdateUnknownUi()
{
    Ui_UnknownUi& ui = mUnknownUi;
    // A connected device whose product has no panel of its own; a device not connected is none.
    if (mCmdEngine && mConnection.Connected()) {
        ui.mImageUnknownNameLabel->setText(QStringLiteral("Unknown"));
        ui.mImageLanStatusLabel->show();
        ui.mImageUSBStatusLabel->show();
        for (QWidget* page : {ui.mNetworkTab, ui.mUpdateTab, ui.mInfoTab}) {
            page->setEnabled(true);
        }
        UpdateDeviceUi(&ui);
        SetEnableState();
        return;
    }
    // While a device is looked for or connected nothing is said of it yet.
    const QString caption = mConnection.Seeking() ? QString() : QStringLiteral("No Device");
    ui.mImageUnknownNameLabel->setText(caption);
    ui.mImageSerialNumberLabel->setText(caption);
    for (QLabel* label : {ui.mModeStatus, ui.mIpAddressStatus, ui.mSubnetMaskStatus, ui.mGatewayIpStatus}) {
        label->setText(QString());
    }
    for (QLineEdit* edit :
         {ui.mIpAddressLineEdit, ui.mSubnetMaskLineEdit, ui.mGatewayIpLineEdit, ui.mInfoNameLineEdit}) {
        DeviceValueEdit::Empty(edit);
    }
    // No device gave a version: none is shown.
    ui.mUpdateCurrVersionLineEdit->setText(QString());
    for (QLineEdit* edit : {ui.mInfoTypeLineEdit, ui.mInfoAuthenticationLineEdit}) {
        edit->setText(QString());
    }
    ui.mInfoTypeLineEdit->setToolTip(QString());
    ui.mUPnPEnableStatus->setText(QString());
    ui.mMacAddressLineEdit->setText(QString());
    ui.mImageLanStatusLabel->hide();
    ui.mImageUSBStatusLabel->hide();
    for (QWidget* page : {ui.mNetworkTab, ui.mUpdateTab, ui.mInfoTab}) {
        page->setEnabled(false);
    }
}

template <class Ui> void MainWindow::UpdateDeviceUi(Ui* ui)
{
    if (!mCmdEngine || !mLinkOwner.MayUse()) {
        return;
    }
    UpdateUpdatePane(ui->mUpdateCurrVersionLineEdit);
    UpdateInfoPane(ui->mInfoTypeLineEdit, ui->mInfoNameLineEdit, ui->mInfoAuthenticationLineEdit,
                   ui->mInfoDisableAuthenticationPushButton, ui->mInfoSafebootLineEdit,
                   ui->mInfoBootloaderLineEdit);
    UpdateImageSummaryString(ui->mImageSerialNumberLabel);
    if (!mConnection.Connected() || !mDevice) {
        return;
    }
    const QScopedValueRollback filling(mFillingPanel, true);
    for (int netIf = 0; netIf < NetIfCountOf<Ui>() && netIf < mDevice->netIfCount; ++netIf) {
        const LanWidgets lan = LanOf(ui, netIf);
        const auto n = static_cast<CCmdEngine::eNetIf_t>(netIf);
        const CTolvi::NetIfState& rec = mDevice->netIfs[size_t(netIf)];
        ShowDeviceSettings(n, lan, false);
        if (Given(PollRead::UPnP, n)) {
            const QSignalBlocker blocker(lan.upnpCombo);
            lan.upnpCombo->setCurrentIndex(rec.upnpHostEnabled ? 0 : 1);
        }
    }
}

// The combos show the device's settings once it gave them in this connection: the first time
// whatever marked the tab, later (unless firstOnly) while the user has not edited it.
void MainWindow::ShowDeviceSettings(CCmdEngine::eNetIf_t netIf, const LanWidgets& lan, bool firstOnly)
{
    if (!mDevice || netIf >= mDevice->netIfCount) {
        return;
    }
    const QScopedValueRollback filling(mFillingPanel, true);
    const CTolvi::NetIfState& rec = mDevice->netIfs[size_t(netIf)];
    // A type or speed the user chose stays; a mere look at the tab leaves the combos following the
    // device.
    const bool typeAgain = !firstOnly && !TypeChosen(netIf, lan);
    const bool speedAgain = !firstOnly && !SpeedChosen(netIf, lan.speedCombo);
    if ((typeAgain || !mLan[netIf].typeShown) && Given(PollRead::IpState, netIf)) {
        lan.modeCombo->setCurrentIndex(TypeIndexOf(rec.ipState));
        mLan[netIf].typeShown = true;
        mLan[netIf].typeIndexShown = lan.modeCombo->currentIndex();
    }
    if ((speedAgain || !mLan[netIf].speedShown) && Given(PollRead::Speed, netIf)) {
        ShowDeviceSpeed(netIf, lan.speedCombo);
        mLan[netIf].speedShown = true;
    }
}

void MainWindow::SetDeviceListText(const QString& name, QString serial)
{
    QComboBox* list = mUi.mGlobalDeviceComboBox;
    if (list->currentIndex() < 0) {
        return;
    }
    const QString text = serial.isEmpty() ? name : name + QStringLiteral(" - ") + serial;
    if (list->itemText(list->currentIndex()) != text) {
        list->setItemText(list->currentIndex(), text);
    }
}

void MainWindow::UpdateInfoPane(QLineEdit* typeEdit, QLineEdit* nameEdit, QLineEdit* authenticationEdit,
                                QPushButton* disableAuthenticationButton, QLineEdit* safebootEdit,
                                QLineEdit* bootloaderEdit)
{
    if (!mCmdEngine || !mConnection.Connected()) {
        DeviceValueEdit::Empty(nameEdit);
        for (QLineEdit* edit : {typeEdit, authenticationEdit, safebootEdit, bootloaderEdit}) {
            edit->setText(QString());
        }
        typeEdit->setToolTip(QString());
        return;
    }
    // A name not read is the one the last poll read, so the field and the list keep the device's.
    std::optional<QString> name = mReadings.name;
    if (!name && mDevice && Given(PollRead::Name, CCmdEngine::eNetIfControl) &&
        !mDevice->moduleName.isEmpty()) {
        name = mDevice->moduleName;
    }
    // The list names the device by its name whatever the user is typing in the field.
    if (name) {
        const QString serial = ConnectedSerial();
        if (DeviceValueEdit::Fill(nameEdit, *name)) {
            nameEdit->setCursorPosition(0);
        }
        // A serial number not read yet leaves the entry the scan made, which names the device by
        // it; the entry is written once it is read (FollowFirstSerial).
        if (!serial.isEmpty()) {
            SetDeviceListText(*name, serial);
        }
    }
    const QString model = QString::fromStdString(CProductID::GetModelNameFromBoardID(mBoardID));
    const bool withRevision = model.contains(QStringLiteral("10G2"));
    const QString suffix =
        withRevision && mReadings.revision
            ? QStringLiteral(" version %1").arg(*mReadings.revision, 2, 10, QLatin1Char('0'))
            : QString();
    const bool revisionMissing = withRevision && !mReadings.revision && !typeEdit->text().isEmpty();
    if (!revisionMissing && model + suffix != typeEdit->text()) {
        typeEdit->setText(UserFriendlyName(model.toStdString()) + suffix);
        // A name with the board revision is wider than the field: its start, the model, shows.
        typeEdit->setCursorPosition(0);
    }
    // The whole text on hover, where the field shows only its start.
    typeEdit->setToolTip(typeEdit->text());
    if (mReadings.authentication) {
        const QString text = *mReadings.authentication ? tr("Enabled") : tr("Disabled");
        if (authenticationEdit->text() != text) {
            authenticationEdit->setText(text);
        }
    }
    disableAuthenticationButton->setEnabled(KnownAuthentication().value_or(false) && WriteControlsEnabled());
    if (sUserRunMode > 0) {
        if (mReadings.safebootVersion && safebootEdit->text() != *mReadings.safebootVersion) {
            safebootEdit->setText(*mReadings.safebootVersion);
        }
        if (mReadings.bootloaderVersion && bootloaderEdit->text() != *mReadings.bootloaderVersion) {
            bootloaderEdit->setText(*mReadings.bootloaderVersion);
        }
    }
}

// ---- Construction ------------------------------------------------------------------------------

template <class Ui> void MainWindow::InitDeviceUi(Ui* ui, QWidget* container)
{
    ui->setupUi(container);
    PanelPicture::CutToLabel(container);
    connect(ui->mGroupBox, &QTabWidget::currentChanged, this, &MainWindow::TolviGroupBoxChanged);
    connect(ui->mGroupBox, &QTabWidget::currentChanged, this, &MainWindow::LanConfigurationModified);
    for (int netIf = 0; netIf < NetIfCountOf<Ui>(); ++netIf) {
        const LanWidgets lan = LanOf(ui, netIf);
        connect(lan.modeCombo, &QComboBox::activated, this, &MainWindow::LanConfigurationModified);
        if (lan.speedCombo) {
            connect(lan.speedCombo, &QComboBox::activated, this, &MainWindow::LanConfigurationModified);
        }
        for (QLineEdit* edit : {lan.ipEdit, lan.maskEdit, lan.gatewayEdit}) {
            DeviceValueEdit::Attach(edit);
            connect(edit, &QLineEdit::textChanged, this, &MainWindow::LanConfigurationModified);
            edit->installEventFilter(this);
        }
        connect(lan.applyButton, &QPushButton::clicked, this, &MainWindow::LanApplyPushButtonChanged);
        connect(lan.upnpCombo, &QComboBox::activated, this, &MainWindow::TolviUPnPEnableComboBoxChanged);
        connect(lan.webPageButton, &QPushButton::clicked, this,
                &MainWindow::TolviOpenWebPagePushButtonClicked);
        if (netIf == 0) {
            connect(ui->mUpdatePushButton, &QPushButton::clicked, this, &MainWindow::UpdatePushButtonChanged);
            connect(mCopyAction, &QAction::triggered, ui->mUpdateCurrVersionLineEdit, &QLineEdit::copy);
            connect(ui->mInfoSetNamePushButton, &QPushButton::clicked, this,
                    &MainWindow::InfoSetPushButtonChanged);
            DeviceValueEdit::Attach(ui->mInfoNameLineEdit);
            ui->mInfoNameLineEdit->installEventFilter(this);
            connect(ui->mInfoDisableAuthenticationPushButton, &QPushButton::clicked, this,
                    &MainWindow::TolviDisableAuthenticationPushButtonChanged);
            connect(mCutAction, &QAction::triggered, ui->mInfoNameLineEdit, &QLineEdit::cut);
            connect(mCopyAction, &QAction::triggered, ui->mInfoNameLineEdit, &QLineEdit::copy);
            connect(mCopyAction, &QAction::triggered, ui->mInfoAuthenticationLineEdit, &QLineEdit::copy);
            lan.macEdit->setReadOnly(true);
            ui->mGroupBox->setCurrentIndex(mCurrentTabIndex);
            ui->mUpdateProgressMessageLabel->setText(QString());
            for (QLineEdit* edit : {ui->mInfoTypeLineEdit, ui->mInfoAuthenticationLineEdit,
                                    ui->mInfoSafebootLineEdit, ui->mInfoBootloaderLineEdit}) {
                edit->setReadOnly(true);
            }
            if (sUserRunMode < 1) {
                for (QWidget* widget : {static_cast<QWidget*>(ui->mInfoSafebootLabel),
                                        static_cast<QWidget*>(ui->mInfoSafebootLineEdit),
                                        static_cast<QWidget*>(ui->mInfoBootloaderLabel),
                                        static_cast<QWidget*>(ui->mInfoBootloaderLineEdit)}) {
                    widget->hide();
                }
            }
        } else {
            connect(mCopyAction, &QAction::triggered, lan.macEdit, &QLineEdit::copy);
            lan.upnpLabel->hide();
            lan.upnpStatus->hide();
            lan.upnpCombo->hide();
            lan.macEdit->setReadOnly(true);
        }
    }
}

void MainWindow::InitDeviceUis()
{
    InitDeviceUi(&mUnknownUi, mUi.mUnknownWidget);
    InitDeviceUi(&mPelmoraUi, mUi.mPelmoraWidget);
    InitDeviceUi(&mDrumelUi, mUi.mDrumelWidget);
    InitDeviceUi(&mDrumelPlusUi, mUi.mDrumelPlusWidget);
    InitDeviceUi(&mVeskarCP40Ui, mUi.mVeskarCP40Widget);
    InitDeviceUi(&mVeskarCP80Ui, mUi.mVeskarCP80Widget);
    InitDeviceUi(&mVeskar1604Ui, mUi.mVeskar1604Widget);
    InitDeviceUi(&mVeskar1616Ui, mUi.mVeskar1616Widget);
    InitDeviceUi(&mVeskar3232Ui, mUi.mVeskar3232Widget);
    InitDeviceUi(&mVeskar6464Ui, mUi.mVeskar6464Widget);
    InitDeviceUi(&mVeskar1616_12gUi, mUi.mVeskar1616_12gWidget);
    InitDeviceUi(&mVeskar3232_12gUi, mUi.mVeskar3232_12gWidget);
    InitDeviceUi(&mVeskar6464_12gUi, mUi.mVeskar6464_12gWidget);
    InitDeviceUi(&mTalvek1gHdmiUi, mUi.mTalvek1gHdmiWidget);
    InitDeviceUi(&mTalvek1gSdiUi, mUi.mTalvek1gSdiWidget);
    InitDeviceUi(&mDemrak1gHdmiUi, mUi.mDemrak1gHdmiWidget);
    InitDeviceUi(&mDemrak1gSdiUi, mUi.mDemrak1gSdiWidget);
    InitDeviceUi(&mTalvek10gHdmiUi, mUi.mTalvek10gHdmiWidget);
    InitDeviceUi(&mTalvek10g2HdmiUi, mUi.mTalvek10g2HdmiWidget);
    InitDeviceUi(&mTalvek10g2SdiUi, mUi.mTalvek10g2SdiWidget);
    InitDeviceUi(&mDemrak10g2HdmiUi, mUi.mDemrak10g2HdmiWidget);
    InitDeviceUi(&mDemrak10g2SdiUi, mUi.mDemrak10g2SdiWidget);
    InitDeviceUi(&mVimbrelUi, mUi.mVimbrelWidget);
    InitDeviceUi(&mSarvel10gamUi, mUi.mSarvel12gamWidget);
    InitDeviceUi(&mTalvek25Ui, mUi.mTalvek25Widget);
}

void MainWindow::CreateTypeUiWidgetMap()
{
    for (const BoardPanel& row : kBoardPanels) {
        WithPanel(row.boardID, [this, &row](auto* ui) {
            mTypeUiWidgetMap.insert(row.boardID, ui->mGroupBox->parentWidget());
        });
    }
}

void MainWindow::InitDeviceUiTabWidgetsFont(QTabWidget* tabWidget, const QString& style)
{
    tabWidget->setStyleSheet(style);
    for (int i = 0; i < tabWidget->count(); ++i) {
        tabWidget->widget(i)->setStyleSheet(style);
    }
}

void MainWindow::InitDeviceUisTabWidgetsFont(const QString& style)
{
    QTabWidget* const tabWidgets[] = {
        mPelmoraUi.mGroupBox,        mDrumelUi.mGroupBox,         mDrumelPlusUi.mGroupBox,
        mVeskarCP40Ui.mGroupBox,     mVeskarCP80Ui.mGroupBox,     mVeskar1604Ui.mGroupBox,
        mVeskar1616Ui.mGroupBox,     mVeskar3232Ui.mGroupBox,     mVeskar6464Ui.mGroupBox,
        mVeskar1616_12gUi.mGroupBox, mVeskar3232_12gUi.mGroupBox, mVeskar6464_12gUi.mGroupBox,
        mTalvek1gHdmiUi.mGroupBox,   mTalvek1gSdiUi.mGroupBox,    mDemrak1gHdmiUi.mGroupBox,
        mDemrak1gSdiUi.mGroupBox,    mTalvek10gHdmiUi.mGroupBox,  mTalvek10g2HdmiUi.mGroupBox,
        mTalvek10g2SdiUi.mGroupBox,  mDemrak10g2HdmiUi.mGroupBox, mDemrak10g2SdiUi.mGroupBox,
        mVimbrelUi.mGroupBox,        mSarvel10gamUi.mGroupBox,    mTalvek25Ui.mGroupBox,
        mUnknownUi.mGroupBox,
    };
    for (QTabWidget* tabWidget : tabWidgets) {
        InitDeviceUiTabWidgetsFont(tabWidget, style);
    }
}

void MainWindow::InitDeviceUisUpdateTab()
{
    const std::pair<QTabWidget*, QWidget*> panels[] = {
        {mVeskarCP40Ui.mGroupBox, mVeskarCP40Ui.mUpdateTab},
        {mVeskarCP80Ui.mGroupBox, mVeskarCP80Ui.mUpdateTab},
        {mVeskar1604Ui.mGroupBox, mVeskar1604Ui.mUpdateTab},
        {mVeskar1616Ui.mGroupBox, mVeskar1616Ui.mUpdateTab},
        {mVeskar3232Ui.mGroupBox, mVeskar3232Ui.mUpdateTab},
        {mVeskar6464Ui.mGroupBox, mVeskar6464Ui.mUpdateTab},
        {mVeskar1616_12gUi.mGroupBox, mVeskar1616_12gUi.mUpdateTab},
        {mVeskar3232_12gUi.mGroupBox, mVeskar3232_12gUi.mUpdateTab},
        {mVeskar6464_12gUi.mGroupBox, mVeskar6464_12gUi.mUpdateTab},
        {mVimbrelUi.mGroupBox, mVimbrelUi.mUpdateTab},
        {mSarvel10gamUi.mGroupBox, mSarvel10gamUi.mUpdateTab},
        {mTalvek25Ui.mGroupBox, mTalvek25Ui.mUpdateTab},
    };
    for (const auto& [tabWidget, updateTab] : panels) {
        if (updateTab) {
            const int index = tabWidget->indexOf(updateTab);
            if (index >= 0) {
                tabWidget->removeTab(index);
            }
        }
    }
}

// ---- Enable state and Copy wiring --------------------------------------------------------------

template <class Ui> void MainWindow::ConnectDeviceUiCopyAction(Ui* ui, int netIf)
{
    if (netIf < 0 || netIf >= NetIfCountOf<Ui>()) {
        return;
    }
    const LanWidgets lan = LanOf(ui, netIf);
    for (QLineEdit* edit : {lan.ipEdit, lan.maskEdit, lan.gatewayEdit, lan.macEdit}) {
        connect(mCopyAction, &QAction::triggered, edit, &QLineEdit::copy, Qt::UniqueConnection);
    }
}

// A control is enabled once the values it shows or writes from were read in this connection.
template <class Ui> void MainWindow::SetDeviceUiEnableState(Ui* ui, bool enable)
{
    for (int netIf = 0; netIf < NetIfCountOf<Ui>(); ++netIf) {
        const LanWidgets lan = LanOf(ui, netIf);
        const auto n = static_cast<CCmdEngine::eNetIf_t>(netIf);
        // The combos and edits once they show the device's settings.
        const bool stateKnown = enable && Given(PollRead::IpState, n) && mLan[netIf].typeShown;
        const bool speedKnown = enable && Given(PollRead::Speed, n) && mLan[netIf].speedShown;
        lan.modeCombo->setEnabled(stateKnown);
        // The edits once they show the values of the type shown.
        for (QLineEdit* edit : {lan.ipEdit, lan.maskEdit, lan.gatewayEdit}) {
            edit->setEnabled(stateKnown && mLan[netIf].editsFilled);
        }
        lan.macEdit->setEnabled(enable);
        lan.upnpCombo->setEnabled(enable && Given(PollRead::UPnP, n));
        if (lan.speedCombo) {
            lan.speedCombo->setEnabled(speedKnown);
        }
        // Apply waits for the address edits of the type shown, and for the speed it writes: it
        // never confirms a value not read.
        lan.applyButton->setEnabled(stateKnown && mLan[netIf].editsFilled && (!lan.speedCombo || speedKnown));
        if (netIf == 0) {
            ui->mUpdatePushButton->setEnabled(enable && CProductFeatures::canUpdateOverUSB(mBoardID));
            // After a rename or a reset, until the device has said its name.
            const bool nameKnown = !mReads.NameAwaited() || KnownName().has_value();
            ui->mInfoNameLineEdit->setEnabled(enable && nameKnown);
            ui->mInfoSetNamePushButton->setEnabled(enable && nameKnown);
        }
    }
    ui->mInfoDisableAuthenticationPushButton->setEnabled(enable && KnownAuthentication().value_or(false));
}

std::optional<QString> MainWindow::KnownName() const
{
    if (mDevice && Given(PollRead::Name, CCmdEngine::eNetIfControl)) {
        return mDevice->moduleName;
    }
    return mReadings.name;
}

std::optional<bool> MainWindow::KnownAuthentication() const
{
    if (mDevice && Given(PollRead::Authentication, CCmdEngine::eNetIfControl)) {
        return mDevice->authenticationEnabled;
    }
    return mReadings.authentication;
}

bool MainWindow::WriteControlsEnabled() const
{
    return mConnection.PollDone() && mLinkOwner.IsFree() && !mUpdate.Running();
}

bool MainWindow::WriteRefused(const QString& action)
{
    if (LinkRefused(action)) {
        return true;
    }
    if (WriteControlsEnabled()) {
        return false;
    }
    PostAppStatusMessage(mConnection.Connected()
                             ? tr("%1 waits until the device's values have been read.").arg(action)
                             : tr("%1: no device is connected.").arg(action));
    return true;
}

void MainWindow::DisableAllWriteControls()
{
    for (const BoardPanel& row : kBoardPanels) {
        WithPanel(row.boardID, [this](auto* ui) { SetDeviceUiEnableState(ui, false); });
    }
    SetDeviceUiEnableState(&mUnknownUi, false);
}

void MainWindow::SetEnableState()
{
    // The list is the way to another device, or back to one that failed or was given up on.
    mUi.mGlobalDeviceComboBox->setEnabled(mLinkOwner.IsFree() && !mUpdate.Running());
    WithPanel(mBoardID, [this](auto* ui) {
        ConnectDeviceUiCopyAction(ui, mCurrentNetIf);
        SetDeviceUiEnableState(ui, WriteControlsEnabled());
    });
}

// ---- A new connection's empty panels -----------------------------------------------------------

// Every field a device fills, on every panel: a new connection shows only what its device gives.
// The edits and combos are emptied under a signal blocker, so no tab is marked as changed.
template <class Ui> void MainWindow::EmptyDeviceFields(Ui* ui)
{
    ui->mImageSerialNumberLabel->clear();
    DeviceValueEdit::Empty(ui->mInfoNameLineEdit);
    for (QLineEdit* edit :
         {ui->mUpdateCurrVersionLineEdit, ui->mInfoTypeLineEdit, ui->mInfoAuthenticationLineEdit,
          ui->mInfoSafebootLineEdit, ui->mInfoBootloaderLineEdit}) {
        const QSignalBlocker blocker(edit);
        edit->clear();
    }
    for (int netIf = 0; netIf < NetIfCountOf<Ui>(); ++netIf) {
        const LanWidgets lan = LanOf(ui, netIf);
        for (QLabel* label : {lan.modeStatus, lan.ipStatus, lan.maskStatus, lan.gatewayStatus, lan.upnpStatus,
                              lan.linkStatus, lan.speedStatus}) {
            if (label) {
                label->clear();
            }
        }
        for (QLineEdit* edit : {lan.ipEdit, lan.maskEdit, lan.gatewayEdit}) {
            const QSignalBlocker blocker(edit);
            edit->setInputMask(QString());
            DeviceValueEdit::Empty(edit);
        }
        {
            const QSignalBlocker blocker(lan.macEdit);
            lan.macEdit->setInputMask(QString());
            lan.macEdit->clear();
        }
        for (ORVComboBox* combo : {lan.modeCombo, lan.upnpCombo, lan.speedCombo}) {
            if (combo) {
                const QSignalBlocker blocker(combo);
                combo->setCurrentIndex(-1);
            }
        }
    }
}

void MainWindow::EmptyDeviceFields()
{
    for (const BoardPanel& row : kBoardPanels) {
        WithPanel(row.boardID, [this](auto* ui) { EmptyDeviceFields(ui); });
    }
    EmptyDeviceFields(&mUnknownUi);
    mReadings = {};
    mReads.ForgetConnection();
    for (LanState& lan : mLan) {
        lan = {};
    }
}

// ---- The user's entries across a closed link ---------------------------------------------------

void MainWindow::KeepShownEntries()
{
    // Only a panel that shows a device's values holds entries made for it, and only a device whose
    // serial number was read can be told from another when a connection comes back.
    if (!mConnectedSerial || !mConnection.LinkOpen()) {
        return;
    }
    KeptEntries::Entries entries;
    WithPanel(mBoardID, [this, &entries](auto* ui) { entries = UserEntriesOf(ui); });
    mKeptEntries.Keep(*mConnectedSerial, entries);
}

template <class Ui> KeptEntries::Entries MainWindow::UserEntriesOf(Ui* ui) const
{
    KeptEntries::Entries entries;
    entries.boardID = mBoardID;
    entries.name = EntryOf(ui->mInfoNameLineEdit);
    for (int netIf = 0; netIf < NetIfCountOf<Ui>(); ++netIf) {
        const LanWidgets lan = LanOf(ui, netIf);
        const auto n = static_cast<CCmdEngine::eNetIf_t>(netIf);
        KeptEntries::Lan& kept = entries.lans[size_t(netIf)];
        if (TypeChosen(n, lan) && lan.modeCombo->currentIndex() >= 0) {
            kept.typeIndex = lan.modeCombo->currentIndex();
        }
        if (SpeedChosen(n, lan.speedCombo) && lan.speedCombo->currentIndex() >= 0) {
            kept.speedIndex = lan.speedCombo->currentIndex();
        }
        const QLineEdit* const edits[] = {lan.ipEdit, lan.maskEdit, lan.gatewayEdit};
        for (size_t i = 0; i < 3; ++i) {
            kept.addresses[i] = EntryOf(edits[i]);
        }
    }
    return entries;
}

void MainWindow::PutBackKeptEntries(const QString& serial)
{
    const std::optional<KeptEntries::Entries> entries = mKeptEntries.Take(serial);
    if (!entries || entries->boardID != mBoardID) {
        return;
    }
    WithPanel(mBoardID, [this, &entries](auto* ui) { PutBackEntries(ui, *entries); });
    SetEnableState();
}

// The type and speed put back are the user's choices; the address edits are filled again for the
// type put back, around the entries.
template <class Ui> void MainWindow::PutBackEntries(Ui* ui, const KeptEntries::Entries& entries)
{
    const QScopedValueRollback filling(mFillingPanel, true);
    PutBackEntry(ui->mInfoNameLineEdit, entries.name);
    for (int netIf = 0; netIf < NetIfCountOf<Ui>(); ++netIf) {
        const LanWidgets lan = LanOf(ui, netIf);
        const auto n = static_cast<CCmdEngine::eNetIf_t>(netIf);
        const KeptEntries::Lan& kept = entries.lans[size_t(netIf)];
        LanState& state = mLan[netIf];
        if (kept.typeIndex && !TypeChosen(n, lan)) {
            const QSignalBlocker blocker(lan.modeCombo);
            lan.modeCombo->setCurrentIndex(*kept.typeIndex);
            state.typeChosen = state.typeShown = true;
            state.uiIpType = 0;
            state.addressFill = {};
            state.editsFilled = state.refillDue = false;
        }
        if (kept.speedIndex && lan.speedCombo && !SpeedChosen(n, lan.speedCombo)) {
            const QSignalBlocker blocker(lan.speedCombo);
            lan.speedCombo->setCurrentIndex(*kept.speedIndex);
            state.speedChosen = state.speedShown = true;
        }
        QLineEdit* const edits[] = {lan.ipEdit, lan.maskEdit, lan.gatewayEdit};
        for (size_t i = 0; i < 3; ++i) {
            PutBackEntry(edits[i], kept.addresses[i]);
        }
    }
}

// ---- The user's edits --------------------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || event->type() != QEvent::KeyPress ||
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape || !DeviceValueEdit::HoldsUserText(edit)) {
        return QMainWindow::eventFilter(watched, event);
    }
    // A value not read yet comes with the next fill.
    if (const std::optional<QString> value = DeviceValueOf(edit)) {
        const QScopedValueRollback filling(mFillingPanel, true);
        DeviceValueEdit::Show(edit, *value);
    } else {
        DeviceValueEdit::GiveBack(edit);
    }
    return true;
}

std::optional<QString> MainWindow::DeviceValueOf(const QLineEdit* edit)
{
    std::optional<QString> value;
    WithPanel(mBoardID, [this, edit, &value](auto* ui) {
        using Ui = std::remove_pointer_t<decltype(ui)>;
        if (edit == ui->mInfoNameLineEdit) {
            value = KnownName();
            return;
        }
        for (int netIf = 0; netIf < NetIfCountOf<Ui>(); ++netIf) {
            const LanWidgets lan = LanOf(ui, netIf);
            const QLineEdit* const edits[] = {lan.ipEdit, lan.maskEdit, lan.gatewayEdit};
            for (int i = 0; i < 3; ++i) {
                // Only a static tab's edits are the user's to change.
                if (edits[i] == edit && mLan[netIf].editsFilled && mLan[netIf].uiIpType == 2) {
                    value = mLan[netIf].addressShown[size_t(i)];
                }
            }
        }
    });
    return value;
}

// ---- System name -------------------------------------------------------------------------------

void MainWindow::InfoSetPushButtonChanged()
{
    if (WriteRefused(tr("Changing Module data"))) {
        return;
    }
    const auto round = DeviceRoundScope();
    const CCmdEngine::LostReadsAskedAgain askedAgain;
    WithPanel(mBoardID, [this](auto* ui) { SetInfoModuleName(ui->mInfoNameLineEdit); });
    UpdateUi();
}

void MainWindow::SetInfoModuleName(QLineEdit* nameEdit)
{
    const QString text = nameEdit->text();
    QString name;
    // Nothing of the user's to write: a blank field, or one that still shows the name the program
    // read (which the device may have changed since). The device's name now comes into the field.
    if (text.trimmed().isEmpty() || !DeviceValueEdit::HoldsUserText(nameEdit)) {
        const eResult_t read = mCmdEngine->GetModuleName(name);
        if (read != eResultOK) {
            if (NoAnswer(read)) {
                ReportNoAnswer(tr("Set System Name"));
            }
            UpdateUi();
            return;
        }
        DeviceValueEdit::Show(nameEdit, name);
    } else {
        mDeviceNamePref = text;
        if (!mConnection.LinkOpen()) {
            UpdateUi();
            return;
        }
        QString echoed;
        const eResult_t written = mCmdEngine->SetModuleName(text, echoed);
        // The device holds the new name: the field shows the name it says it holds. A name it
        // refused or did not answer stays in the field, the user's to change or send again.
        if (written == eResultOK && !NoAnswer(written)) {
            ForgetName();
        }
        if (NoAnswer(written)) {
            ReportNoAnswer(tr("Set System Name"));
        } else if (written != eResultOK) {
            PostAppStatusMessage(QStringLiteral("Set Module Name failed with error %1").arg(int(written)));
        }
        if (written != eResultOK || mCmdEngine->GetModuleName(name) != eResultOK) {
            UpdateUi();
            return;
        }
        if (mDevice) {
            mDevice->moduleName = name;
            mReads.NoteGiven(GivenKey(PollRead::Name, CCmdEngine::eNetIfControl));
        }
        DeviceValueEdit::Show(nameEdit, name);
        nameEdit->setCursorPosition(0);
    }
    mDeviceNamePref = name;
    QString serial;
    if (mCmdEngine->GetModuleSerialNumber(serial) != eResultOK) {
        serial = ConnectedSerial();
    }
    SetDeviceListText(name, serial);
    UpdateUi();
}
