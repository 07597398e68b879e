// Status polling: every 157 ms the connected device's name, network interfaces and
// authentication flag are read into the device model and the visible panel's network tabs are
// refreshed from it. The reads of a tick stop at its time budget and go on at the next tick where
// they stopped; a round of them ends at its first timed-out request (that read pauses for a while,
// ReadBackOff, and is asked first in a later round: GetParameterValuesTolvi), and a device that
// stopped answering (GiveUpRule) is left alone until a scan or another choice of device. The status line's
// texts of the connection's state live here too.
#include "MainWindow.h"

#include "DeviceValueEdit.h"
#include "ShiftedRound.h"
#include "product_features.h"

#include <QAbstractButton>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSignalBlocker>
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
    if (mCmdEngine && mConnection.Connected() && mLinkOwner.MayUse()) {
        UpdateStatusUi();
    }
    // A tick that took longer than the interval (a device slower than it, or a model with many
    // values) leaves the timer overdue: the next tick would run at once, a second exchange with no
    // turn of the event loop between. It waits the resume pause, one turn, not a whole interval.
    if (mStatusTimer && mStatusTimer->isActive() && mStatusTimer->remainingTime() == 0) {
        mStatusTimer->start(kResumeIntervalMs);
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
    if (!mConnection.LinkOpen()) {
        qDebug() << "UpdateStatusUi() - mCmdEngine is not connected, bailing out.";
        return;
    }
    if (!mLinkOwner.MayUse()) {
        qDebug() << "UpdateStatusUi() - the link is in use" << mLinkOwner.BusyReason() << ", bailing out.";
        return;
    }
    if (mConnection.GivenUp()) {
        qDebug() << "UpdateStatusUi() - the device is not answering, bailing out.";
        return;
    }
    const auto round = DeviceRoundScope();
    // Essential: the poll's reads end at their first lost answer, also when a user's action runs
    // the poll while it waits. Asked again, one lost answer of a tick would hold the window for a
    // resync and another try, and a poll of thirty reads on a lossy device for many seconds; a read
    // the poll lost is asked at a later tick instead, which the window can wait for.
    const CCmdEngine::LostReadsAskedAgain notAskedAgain(false);
    const ShiftedRound shifted(*mCmdEngine, mReads);
    ++mStatusPollDepth;
    ContinuePanelRefresh();
    RetryPanelReads();
    // The edits' reads go before the poll's, which would otherwise spend every tick's budget.
    if (mConnection.PollDone()) {
        WithPanel(mBoardID, [this](auto* ui) {
            using Ui = std::remove_pointer_t<decltype(ui)>;
            for (int netIf = 0; netIf < NetIfCountOf<Ui>(); ++netIf) {
                FollowAddressType(static_cast<CCmdEngine::eNetIf_t>(netIf), LanOf(ui, netIf));
            }
        });
    }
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

// A value shown whose read is pausing, or not answered lately, is late: the status line says so
// while values are late, and says the device is connected once every such read was answered
// again. A read never answered shows no value, and leaves its field empty. What the user's last
// action came to is not overwritten while it is held; the losing of answers is said after it.
void MainWindow::FollowLateValues()
{
    mConnection.MarkValuesLate(mBackOff.AnyValueLate());
    // Said only over values shown: a connection still being made says its own text.
    mStatusLine.FollowLateValues(mConnection.Connected(), mConnection.LosingAnswers());
}

void MainWindow::NoteUserAction()
{
    mStatusLine.UserActed(mConnection.Connected(), mConnection.LosingAnswers());
}

// Every button of the window and its panels: pressed comes before the button's own handler runs.
void MainWindow::WatchUserActions()
{
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        connect(button, &QAbstractButton::pressed, this, &MainWindow::NoteUserAction);
    }
}

// Only a device that has answered reads of this connection is excused its never-answered ones: one
// that answered the connection's requests and no read since is given up as a silent one.
void MainWindow::NoteTimedOutRead(int key)
{
    if (mCmdEngine && !mBackOff.AnsweredBefore(key) && mBackOff.AnyAnswered()) {
        mRounds.NeverAnsweredReadTimedOut(key, *mCmdEngine);
    }
}

void MainWindow::EndDeviceRound()
{
    if (!mCmdEngine) {
        return;
    }
    switch (mRounds.End(*mCmdEngine)) {
    case DeviceRounds::Outcome::LosingAnswers:
    case DeviceRounds::Outcome::TimedOut:
        FollowLateValues();
        // The next round waits a whole interval, so input is handled between the two.
        static_assert(kStatusIntervalMs > DeviceRounds::kQuietAfterSilentRoundMs);
        if (mStatusTimer && mStatusTimer->isActive()) {
            mStatusTimer->start(kStatusIntervalMs);
        }
        break;
    case DeviceRounds::Outcome::GivenUp:
        GiveUpOnSilentDevice();
        break;
    case DeviceRounds::Outcome::AnsweredAfterLoss:
    case DeviceRounds::Outcome::Answered:
        FollowLateValues();
        // Reads left for the next tick come soon, once the event loop has had its turn.
        if (mStatusTimer && mStatusTimer->isActive() && mReads.ReadsLeft()) {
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

// A refusal is as much an outcome as silence: a write the user asked for that did not take is never
// shown as nothing.
void MainWindow::ReportFailedWrite(const QString& action, eResult_t result)
{
    if (result != eResultOK || NoAnswer(result)) {
        ReportFailedRead(action, result);
    }
}

QString MainWindow::NoAnswerText(const QString& action)
{
    return tr("%1: the device did not answer.").arg(action);
}

// The link stays closed: no request reaches the device until ForgetSilentDevice. The picture no
// longer claims the network links it cannot see, and the status column no longer shows values as
// if they were current: it is emptied.
void MainWindow::GiveUpOnSilentDevice()
{
    qDebug() << "The device stopped answering; polling stops.";
    if (mStatusTimer) {
        mStatusTimer->stop();
    }
    mConnection.GiveUp();
    WithPanel(mBoardID, [this](auto* ui) {
        using Ui = std::remove_pointer_t<decltype(ui)>;
        for (int netIf = 0; netIf < NetIfCountOf<Ui>(); ++netIf) {
            const LanWidgets lan = LanOf(ui, netIf);
            for (QLabel* status : {lan.modeStatus, lan.ipStatus, lan.maskStatus, lan.gatewayStatus,
                                   lan.upnpStatus, lan.speedStatus}) {
                if (status) {
                    status->clear();
                }
            }
            lan.linkStatus->setText(tr("No answer"));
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
    mBackOff.Clear();
    mReads.DropReads();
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
        // The addresses are read by the names the IP state chooses: it comes first.
        for (PollRead read : {PollRead::IpState, PollRead::Address, PollRead::Mask, PollRead::Gateway,
                              PollRead::Mac, PollRead::Speed, PollRead::NetworkConnected}) {
            steps.append({read, netIf});
        }
        if (upnp) {
            steps.append({PollRead::UPnP, netIf});
        }
    }
    steps.append({PollRead::Authentication, CCmdEngine::eNetIfControl});
    return steps;
}

int MainWindow::GivenKey(PollRead read, CCmdEngine::eNetIf_t netIf)
{
    return int(read) * 4 + int(netIf);
}

bool MainWindow::Given(PollRead read, CCmdEngine::eNetIf_t netIf) const
{
    return mReads.Given(GivenKey(read, netIf));
}

eResult_t MainWindow::ReadPollStep(const PollStep& step, bool& changed)
{
    const eResult_t result = ReadPollValue(step, changed);
    if (result == eResultOK) {
        mReads.NoteGiven(GivenKey(step.read, step.netIf));
    }
    return result;
}

eResult_t MainWindow::ReadPollValue(const PollStep& step, bool& changed)
{
    CTolvi::NetIfState& rec = mDevice->netIfs[size_t(step.netIf)];
    QString text;
    bool flag = false;
    const bool stateKnown = Given(PollRead::IpState, step.netIf);
    switch (step.read) {
    case PollRead::Name:
        return Store(mCmdEngine->GetModuleName(text), mDevice->moduleName, text, changed);
    // Without the IP state the names of the addresses in use are not known: no value is read.
    case PollRead::Address:
        return stateKnown ? Store(mCmdEngine->GetModuleIpAddressInState(step.netIf, rec.ipState, text),
                                  rec.ipAddress, text, changed)
                          : eResultUnknownError;
    case PollRead::Mask:
        return stateKnown ? Store(mCmdEngine->GetModuleSubnetMaskInState(step.netIf, rec.ipState, text),
                                  rec.subnetMask, text, changed)
                          : eResultUnknownError;
    case PollRead::Gateway:
        return stateKnown ? Store(mCmdEngine->GetModuleGatewayInState(step.netIf, rec.ipState, text),
                                  rec.gateway, text, changed)
                          : eResultUnknownError;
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

// The reads of one poll, resumed where the last tick's budget or time-out ended them; the pass
// looks for a change once all its reads were asked.
//
// A read whose answer was lost is owed, and the owed reads are asked first in every later round
// once their pauses are over (ReadBackOff), in the order they were lost, before the pass goes on
// from where it stood. The round after a loss begins with the link's resync, so an owed read is the
// first request after that one exchange: on a device that loses every n-th answer (n of 3 or more)
// it is answered, wherever in the pass the loss fell, and a pass never lines up with the loss so
// that the same reads are lost pass after pass. On one that loses every second answer the round's
// phase is shifted by a heartbeat (ShiftedRound), so its first request gets the answered exchange.
// Each round of such a device answers at least one read, so every value is read again within one
// round per read of the pass. A read that never answers stays owed and is asked as its pauses
// allow, as it would be in its pass.
void MainWindow::GetParameterValuesTolvi()
{
    if (!mDevice) {
        return;
    }
    const QList<PollStep> steps = PollSteps();
    if (!AskOwedPollSteps(steps)) {
        return;
    }
    while (mReads.PollStep() < steps.size()) {
        if (!mRounds.MayRead(*mCmdEngine)) {
            return;
        }
        const int index = mReads.PollStep();
        const std::optional<eResult_t> result = AskPollStep(steps, index);
        if (result && *result == eResultDisconnected) {
            qDebug().nospace() << "Device disconnected at GetParameterValuesTolvi, read " << index
                               << ".  Returning early.";
            mReads.DropPollPass();
            return;
        }
        mReads.PassPollStep(false);
        if (result && *result == eResultTimeout) {
            return;
        }
    }
    const bool changed = mReads.EndPollPass();
    DueAddressRefills();
    // The first pass of a connection had every read asked once: the panel shows what it gave.
    const bool first = mConnection.phase() == ConnectionState::Phase::FirstPoll;
    mConnection.MarkPollDone();
    if (changed || first) {
        UpdateUi();
    }
}

bool MainWindow::AskOwedPollSteps(const QList<PollStep>& steps)
{
    const QList<int> owed = mReads.OwedPollSteps();
    for (const int index : owed) {
        if (index >= steps.size()) {
            mReads.PayPollStep(index, false);
            continue;
        }
        if (!mRounds.MayRead(*mCmdEngine)) {
            return false;
        }
        const std::optional<eResult_t> result = AskPollStep(steps, index);
        if (result && *result == eResultDisconnected) {
            mReads.DropPollPass();
            return false;
        }
        if (result && *result == eResultTimeout) {
            return false;
        }
    }
    return true;
}

std::optional<eResult_t> MainWindow::AskPollStep(const QList<PollStep>& steps, int index)
{
    const PollStep& step = steps[index];
    const int key = GivenKey(step.read, step.netIf);
    mBackOff.KeepFresh(key);
    if (!mBackOff.Due(key)) {
        return std::nullopt;
    }
    bool changed = false;
    const eResult_t result =
        mBackOff.Ask(key, [this, &step, &changed] { return ReadPollStep(step, changed); });
    if (result == eResultTimeout) {
        mReads.OwePollStep(index);
        NoteTimedOutRead(key);
    } else if (result != eResultDisconnected) {
        mReads.PayPollStep(index, changed);
    }
    return result;
}

template <class Ui> void MainWindow::GenericUpdateStatusUi(Ui* ui)
{
    if (!mConnection.PollDone()) {
        return;
    }
    const QScopedValueRollback filling(mFillingPanel, true);
    for (int netIf = 0; netIf < NetIfCountOf<Ui>(); ++netIf) {
        RefreshStatusUiIpSettingsAfterUiIpTypeSelectionChange(static_cast<CCmdEngine::eNetIf_t>(netIf),
                                                              LanOf(ui, netIf));
        if (netIf == 0 && mDevice && Given(PollRead::Authentication, CCmdEngine::eNetIfControl)) {
            const QString text = mDevice->authenticationEnabled ? tr("Enabled") : tr("Disabled");
            if (ui->mInfoAuthenticationLineEdit->text() != text) {
                ui->mInfoAuthenticationLineEdit->setText(text);
            }
        }
    }
}

// Shows what the device gave in this connection; a value it did not give leaves the field empty.
void MainWindow::RefreshStatusUiIpSettingsAfterUiIpTypeSelectionChange(CCmdEngine::eNetIf_t netIf,
                                                                       const LanWidgets& lan)
{
    if (!mConnection.Connected() || !mDevice || netIf >= mDevice->netIfCount) {
        return;
    }
    const CTolvi::NetIfState& rec = mDevice->netIfs[size_t(netIf)];
    const uint32_t state = rec.ipState;
    const bool stateKnown = Given(PollRead::IpState, netIf);
    if (stateKnown) {
        lan.modeStatus->setText((state & ~2U) != 0 ? tr("DHCP") : tr("Static"));
    }
    if (lan.speedStatus && Given(PollRead::Speed, netIf)) {
        lan.speedStatus->setText(rec.speed);
    }
    if (Given(PollRead::Mac, netIf) && lan.macEdit->text() != rec.macAddress) {
        lan.macEdit->setText(rec.macAddress);
    }
    QString address = rec.ipAddress;
    QString mask = rec.subnetMask;
    QString gateway = rec.gateway;
    ShowDeviceSettings(netIf, lan, true);
    const bool typeChange = FollowAddressType(netIf, lan);
    if (mLan[netIf].uiIpType == 1) {
        for (QString* copy : {&address, &mask, &gateway}) {
            if (copy->isEmpty()) {
                *copy = ToBeDetermined();
            }
        }
        QLineEdit* const edits[] = {lan.ipEdit, lan.maskEdit, lan.gatewayEdit};
        if (!typeChange && mLan[netIf].editsFilled && !DeviceValueEdit::HoldsUserText(lan.ipEdit) &&
            !DeviceValueEdit::HoldsUserText(lan.maskEdit) &&
            !DeviceValueEdit::HoldsUserText(lan.gatewayEdit) && state == 1) {
            const QString* const copies[] = {&address, &mask, &gateway};
            for (int i = 0; i < 3; ++i) {
                if (edits[i]->text() != *copies[i]) {
                    const QSignalBlocker blocker(edits[i]);
                    edits[i]->setInputMask(QString());
                    DeviceValueEdit::Show(edits[i], *copies[i]);
                }
            }
        }
    }
    const std::pair<PollRead, QLabel*> statuses[] = {{PollRead::Address, lan.ipStatus},
                                                     {PollRead::Mask, lan.maskStatus},
                                                     {PollRead::Gateway, lan.gatewayStatus}};
    const QString* const values[] = {&address, &mask, &gateway};
    for (int i = 0; i < 3; ++i) {
        if (Given(statuses[i].first, netIf)) {
            statuses[i].second->setText(*values[i]);
        }
    }
    if (lan.upnpStatus->isVisible() && Given(PollRead::UPnP, netIf)) {
        lan.upnpStatus->setText(rec.upnpHostEnabled ? tr("Enabled") : tr("Disabled"));
        const int index = rec.upnpHostEnabled ? 0 : 1;
        if (lan.upnpCombo->currentIndex() != index) {
            const QSignalBlocker blocker(lan.upnpCombo);
            lan.upnpCombo->setCurrentIndex(index);
        }
    }
    if (Given(PollRead::NetworkConnected, netIf)) {
        lan.linkStatus->setText(rec.networkConnected ? tr("Connected") : tr("Disconnected"));
    }
    SetEnableState();
}

// The address type the combo shows; after a change the reads for the edits are kept as they come,
// over as many ticks as they take. True when the type changed.
bool MainWindow::FollowAddressType(CCmdEngine::eNetIf_t netIf, const LanWidgets& lan)
{
    if (!mDevice || netIf >= mDevice->netIfCount) {
        return false;
    }
    // The combo shows no type until the device's was read.
    const int uiType = lan.modeCombo->currentIndex() < 0 ? 0 : lan.modeCombo->currentIndex() == 0 ? 1 : 2;
    const bool typeChange = uiType != mLan[netIf].uiIpType;
    // What the user typed for one address type is no entry for another.
    if (typeChange && mLan[netIf].uiIpType != 0 && uiType != 0) {
        for (QLineEdit* edit : {lan.ipEdit, lan.maskEdit, lan.gatewayEdit}) {
            DeviceValueEdit::GiveBack(edit);
        }
    }
    LanState& state = mLan[netIf];
    state.uiIpType = uiType;
    if (typeChange) {
        state.addressFill = {};
        state.editsFilled = state.refillDue = false;
    }
    if (uiType != 0 && Given(PollRead::IpState, netIf) && (!state.editsFilled || state.refillDue) &&
        FillAddressEdits(netIf, lan, uiType == 2, mDevice->netIfs[size_t(netIf)].ipState)) {
        state.editsFilled = true;
        state.refillDue = false;
        state.addressFill = {};
    }
    return typeChange;
}

// The values in use that a DHCP tab shows come with the poll's own reads; the configured ones that
// a Static tab shows are read apart, once a pass, while the tab stays Static.
void MainWindow::DueAddressRefills()
{
    for (LanState& state : mLan) {
        if (state.editsFilled && state.uiIpType == 2) {
            state.refillDue = true;
        }
    }
}

// The address edits after a change of the address type, and again after each poll pass for a Static
// tab: for Static the configured values, for DHCP the values in use while the device uses DHCP.
// Each value is kept as it is read, over as many ticks as the reads take (a value the device
// refuses stays empty); the edits are written once all three are read, but for those that hold the
// user's text. False while reads are left.
bool MainWindow::FillAddressEdits(CCmdEngine::eNetIf_t netIf, const LanWidgets& lan, bool configured,
                                  uint32_t state)
{
    QLineEdit* const edits[] = {lan.ipEdit, lan.maskEdit, lan.gatewayEdit};
    std::optional<QString>* const kept = mLan[netIf].addressFill.data();
    if (configured || state == 1) {
        using Read = eResult_t (CCmdEngine::*)(CCmdEngine::eNetIf_t, QString&, bool) const;
        const Read reads[] = {&CCmdEngine::GetModuleIpAddress, &CCmdEngine::GetModuleSubnetMask,
                              &CCmdEngine::GetModuleGateway};
        for (int i = 0; i < 3; ++i) {
            if (kept[i]) {
                continue;
            }
            const int key = kAddressFillKeys + 3 * int(netIf) + i;
            if (!mRounds.MayRead(*mCmdEngine) || !mBackOff.Due(key)) {
                return false;
            }
            QString value;
            const eResult_t result =
                mBackOff.Ask(key, [&] { return (mCmdEngine->*reads[i])(netIf, value, !configured); });
            if (NoAnswer(result)) {
                if (result == eResultTimeout) {
                    NoteTimedOutRead(key);
                }
                return false;
            }
            kept[i] = result == eResultOK ? value : QString();
        }
    }
    // A refill leaves an edit that already shows the value as it is, cursor and all.
    const bool refill = mLan[netIf].editsFilled;
    for (int i = 0; i < 3; ++i) {
        const QString value = kept[i].value_or(QString());
        const QString shown = configured || !value.isEmpty() ? value : ToBeDetermined();
        mLan[netIf].addressShown[size_t(i)] = value;
        edits[i]->setReadOnly(!configured);
        if (DeviceValueEdit::HoldsUserText(edits[i]) || (refill && edits[i]->text() == shown)) {
            continue;
        }
        // Written by the program, not by the user: no change of the tab is marked.
        const QSignalBlocker blocker(edits[i]);
        edits[i]->setInputMask(configured ? sIpInputMask : QString());
        DeviceValueEdit::Show(edits[i], shown);
    }
    return true;
}

// The poll's values of the interface are asked again; the edits and combos show the device's
// settings once it has given them, and the tab's controls stay disabled until then. What the write
// carried is no choice of the user's any more.
void MainWindow::ForgetNetIfSettings(CCmdEngine::eNetIf_t netIf, bool speed)
{
    if (netIf < 0 || netIf >= 3) {
        return;
    }
    for (PollRead read : {PollRead::IpState, PollRead::Address, PollRead::Mask, PollRead::Gateway,
                          PollRead::Speed, PollRead::UPnP}) {
        if (read != PollRead::Speed || speed) {
            mReads.ForgetGiven(GivenKey(read, netIf));
        }
    }
    LanState& state = mLan[netIf];
    state.typeChosen = false;
    state.typeShown = state.editsFilled = state.refillDue = false;
    if (speed) {
        state.speedChosen = state.speedShown = false;
    }
    state.addressFill = {};
    state.uiIpType = 0;
    WithPanel(mBoardID, [netIf, speed, &state](auto* ui) {
        using Ui = std::remove_pointer_t<decltype(ui)>;
        if (netIf < NetIfCountOf<Ui>()) {
            const LanWidgets lan = LanOf(ui, netIf);
            state.typeIndexShown = lan.modeCombo->currentIndex();
            if (speed && lan.speedCombo) {
                state.speedIndexShown = lan.speedCombo->currentIndex();
            }
            for (QLineEdit* edit : {lan.ipEdit, lan.maskEdit, lan.gatewayEdit}) {
                DeviceValueEdit::GiveBack(edit);
            }
        }
    });
    SetEnableState();
}

void MainWindow::ForgetName()
{
    mReads.ForgetGiven(GivenKey(PollRead::Name, CCmdEngine::eNetIfControl));
    mReadings.name.reset();
    mReads.AwaitName();
    WithPanel(mBoardID, [](auto* ui) { DeviceValueEdit::GiveBack(ui->mInfoNameLineEdit); });
    SetEnableState();
}

void MainWindow::ForgetAuthentication()
{
    mReads.ForgetGiven(GivenKey(PollRead::Authentication, CCmdEngine::eNetIfControl));
    mReadings.authentication.reset();
    SetEnableState();
}

// A factory reset changes every setting the panel shows.
void MainWindow::ForgetDeviceSettings()
{
    for (int netIf = 0; netIf < 3; ++netIf) {
        ForgetNetIfSettings(static_cast<CCmdEngine::eNetIf_t>(netIf));
    }
    ForgetName();
    ForgetAuthentication();
}
