// The main window with a TALVEK-25 on the USB test bed whose answers come 0, 0.1 and 0.3 s late,
// and then with the device falling silent. For each case it prints one line:
//
//   case=<name> longest_gap_ms=<n> all_values_ms=<n>
//
// longest_gap_ms is the longest time the event loop went without serving a 10 ms timer;
// all_values_ms the time from changing every value the panel shows (name, firmware version,
// addresses, masks, gateways, MAC addresses, link speeds, authentication) on the device to the
// panel showing them all (-1 for the silent device, which has none to show; -2 when not within
// the limit). Then the device never answers one read (its control interface's link state), and the
// loop is watched for a minute from 5 s on:
//
//   case=never_answered_read longest_gap_ms=<n> blocked_ms=<n> blocked_share_pct=<n>
//
// blocked_ms is the time in event-loop gaps over 1 s. The silent case watches the loop for 15 s:
// the rounds up to the give-up. Last, a scan meets the silent device: scan_ms is the time from
// Refresh to the empty list's status line.
//
//   QT_QPA_PLATFORM=offscreen umockdev-wrapper build/bench/slowdevice/slowdevice_bench
//
// Then, with a fresh TALVEK-25 and a VESKAR 1616 on the bed, the choice of each device at 0, 0.1,
// 0.3 and 1 s per answer:
//
//   case=choose_<model>_<n>_ms_late longest_gap_ms=<n> first_poll_ms=<n>
//
// first_poll_ms is the time from choosing the device (its name, version and address changed on it
// just before) until the panel shows them and its links; and a TALVEK-25 that loses every 5th
// answer, polled for 60 s:
//
//   case=loses_every_5th longest_gap_ms=<n> given_up=<0|1> requests=<n>
//
// then the VESKAR 1616 polled at 0.3 s per answer for 15 s after its first poll, and the choice of
// the TALVEK-25 while it loses every 5th answer, until its first poll is done (Set System Name
// enabled), with the time-outs the program wrote to its debug stream meanwhile:
//
//   case=poll_VESKAR-1616_300_ms_late longest_gap_ms=<n>
//   case=choose_lossy longest_gap_ms=<n> first_poll_ms=<n> timeouts=<n>
//
// Before all of them, a fresh healthy TALVEK-25: its poll passes a second over 10 s once its first
// poll is done (the requests a second over the requests of one pass), answering at once and 5 ms
// late; then one whose control interface's link state never answers from the start, whose MAC
// address changes with its next answer lost: the time until the panel shows the new address.
//
//   case=healthy_TALVEK-25[_5_ms_late] requests_per_s=<n> passes_per_s=<n>
//   case=lost_once_beside_never_answered new_value_ms=<n>
//
// With the argument "freshness" only these run.
//
// With the argument "lossy" only this runs: a fresh window and a PELMORA that loses one answer in
// five at random (every kind of answer, a fixed seed) from the moment it is plugged in, watched for
// kLossySpanMs:
//
//   case=loses_one_in_5_at_random span_s=<n> first_poll_ms=<n> connected_s=<n> given_up=<0|1>
//        blocked_share_pct=<n> requests=<n>
//
// connected_s is the time from the first poll's end to the first give-up (the span's end when none);
// blocked_share_pct the share of the span spent in event-loop gaps over 1 s.
//
// bench/slowdevice/compare.sh runs it from two build folders, so a change is measured against the
// code it changes in one run.
#include "MainWindow.h"
#include "ModelTable.h"
#include "ParamDefaults.h"
#include "SimulatedDevice.h"
#include "UsbTestBed.h"
#include "product_features.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kRefreshLimitMs = 120000;
constexpr int kSilentWatchMs = 15000;
constexpr int kNeverAnsweredWatchMs = 60000;
constexpr int kLossySpanMs = 300000;

// The program's debug lines that say a request timed out; critical lines still reach stderr.
std::atomic<int> sTimeOuts{0};

void CountTimeOuts(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("Failed to find header"))) {
        ++sTimeOuts;
    }
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

// Runs the event loop until done() holds or limitMs passed; records the loop's longest gap.
class LoopWatch
{
public:
    qint64 RunUntil(const std::function<bool()>& done, int limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer ticker;
        const auto tick = [&] {
            const qint64 gap = clock.elapsed() - last;
            mLongestGap = std::max(mLongestGap, gap);
            if (gap > kBlockedGapMs) {
                mBlockedMs += gap;
            }
            last = clock.elapsed();
        };
        QObject::connect(&ticker, &QTimer::timeout, tick);
        ticker.start(10);
        while (!done() && clock.elapsed() < limitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        tick();
        return done() ? clock.elapsed() : -2;
    }
    qint64 longestGap() const { return mLongestGap; }
    // The time spent in gaps longer than kBlockedGapMs.
    qint64 blockedMs() const { return mBlockedMs; }

    static constexpr qint64 kBlockedGapMs = 1000;

private:
    qint64 mLongestGap = 0;
    qint64 mBlockedMs = 0;
};

struct Shown
{
    QString widget;
    QString text;
};

QString TextOf(QWidget* panel, const QString& name)
{
    if (auto* edit = panel->findChild<QLineEdit*>(name)) {
        return edit->text();
    }
    if (auto* label = panel->findChild<QLabel*>(name)) {
        return label->text();
    }
    return {};
}

// Gives every value the panel shows a new value on the device (`round` tells the sets apart) and
// returns what the panel shows once it has them all.
std::vector<Shown> ChangeEveryValue(devsim::SimulatedDevice& device, int round)
{
    std::vector<Shown> shown;
    const auto set = [&](const devsim::ParamKey& key, const std::string& value, const QString& widget,
                         const QString& text) {
        device.setValue(key, value);
        shown.push_back({widget, text});
    };
    const std::string tag = std::to_string(round);
    set(devsim::ParamKey(devsim::ids::kName), "Bench " + tag, QStringLiteral("mInfoNameLineEdit"),
        QString::fromStdString("Bench " + tag));
    set(devsim::ParamKey(devsim::ids::kFirmwareVersion), "3.1." + tag + ".12",
        QStringLiteral("mUpdateCurrVersionLineEdit"), QString::fromStdString("3.1." + tag + ".12"));
    const char* const prefixes[] = {"", "Media", "Media2"};
    for (int netIf = 0; netIf < 3; ++netIf) {
        const devsim::InterfaceParams params = devsim::ParamDefaults::interfaceParams(netIf);
        const QString p = QString::fromLatin1(prefixes[netIf]);
        const std::string n = std::to_string(netIf);
        const std::string address = "10." + n + "." + tag + ".7";
        const std::string mask = "255.255." + tag + ".0";
        const std::string gateway = "10." + n + "." + tag + ".1";
        const std::string mac = "00:11:22:33:4" + n + ":" + (tag.size() < 2 ? "0" + tag : tag);
        set(devsim::ParamKey(params.addressInUse), address, QStringLiteral("m%1IpAddressStatus").arg(p),
            QString::fromStdString(address));
        set(devsim::ParamKey(params.maskInUse), mask, QStringLiteral("m%1SubnetMaskStatus").arg(p),
            QString::fromStdString(mask));
        set(devsim::ParamKey(params.gatewayInUse), gateway, QStringLiteral("m%1GatewayIpStatus").arg(p),
            QString::fromStdString(gateway));
        set(devsim::ParamKey(params.mac), mac, QStringLiteral("m%1MacAddressLineEdit").arg(p),
            QString::fromStdString(mac));
        if (netIf > 0) {
            const std::string speed = round % 2 ? "25G" : "10G";
            set(devsim::ParamKey(params.speedActual), speed, QStringLiteral("m%1SpeedStatus").arg(p),
                QString::fromStdString(speed));
        }
    }
    device.setValue(devsim::ParamKey(devsim::names::kAuthentication), uint32_t(round % 2));
    shown.push_back({QStringLiteral("mInfoAuthenticationLineEdit"),
                     round % 2 ? QStringLiteral("Enabled") : QStringLiteral("Disabled")});
    return shown;
}

bool AllShown(QWidget* panel, const std::vector<Shown>& shown)
{
    for (const Shown& s : shown) {
        if (TextOf(panel, s.widget) != s.text) {
            return false;
        }
    }
    return true;
}

struct Chosen
{
    const char* label;
    const char* board;
    const char* widget;
    const char* serial;
};

// Name, firmware version and the control interface's address changed on the device; the texts the
// panel shows once it has read them.
std::vector<Shown> ChangeIdentity(devsim::SimulatedDevice& device, bool enetd, int round)
{
    const std::string tag = std::to_string(round);
    const std::string address = "10.9." + tag + ".7";
    // The name in the model's style: by number where the model's parameters are numbered.
    device.setValue(enetd ? devsim::ParamKey(devsim::ids::kName) : devsim::ParamKey(devsim::names::kSysName),
                    "Chosen " + tag);
    // The version by number, and by name (a dotted number) for the boards that read it so.
    device.setValue(devsim::ParamKey(devsim::ids::kFirmwareVersion), "3.2." + tag + ".1");
    device.setValue(devsim::ParamKey(devsim::names::kSwVersion),
                    devsim::ParamDefaults::dottedToInt("3.2." + tag + ".1"));
    if (enetd) {
        device.setValue(devsim::ParamKey(devsim::ParamDefaults::interfaceParams(0).addressInUse), address);
    } else {
        device.setValue(devsim::ParamKey(devsim::names::kStaticAddress),
                        devsim::ParamDefaults::dottedToInt(address));
    }
    return {{QStringLiteral("mInfoNameLineEdit"), QString::fromStdString("Chosen " + tag)},
            {QStringLiteral("mUpdateCurrVersionLineEdit"), QString::fromStdString("3.2." + tag + ".1")},
            {QStringLiteral("mIpAddressStatus"), QString::fromStdString(address)},
            {QStringLiteral("mImageLanStatusLabel"), QStringLiteral("Connected")},
            {QStringLiteral("mModeStatus"), QStringLiteral("Static")}};
}

// Chooses the device in the list once the list takes a choice; a choice refused while a scan holds
// the link is made again.
class Choice
{
public:
    Choice(QComboBox* list, QLabel* status, int index)
        : mList(list)
        , mStatus(status)
        , mIndex(index)
    {}
    bool Made()
    {
        if (mMade && mStatus->text().contains(QStringLiteral("disabled while"))) {
            mMade = false;
        }
        if (!mMade && mList->isEnabled()) {
            mStatus->clear();
            mList->setCurrentIndex(mIndex);
            emit mList->activated(mIndex);
            mMade = true;
        }
        return mMade;
    }

private:
    QComboBox* mList;
    QLabel* mStatus;
    int mIndex;
    bool mMade = false;
};

int ListIndexOf(QComboBox* list, const char* serial)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).endsWith(QString::fromLatin1(serial))) {
            return i;
        }
    }
    return -1;
}

// Each fault lets the others' requests pass: from now on the k-th is lost at the 5k-th request.
void LoseEveryFifthAnswer(devsim::SimulatedDevice& device)
{
    for (int k = 1; k <= 2000; ++k) {
        device.addFault({devsim::FaultKind::Silence, "", 1, "", {}, 0, 0, 0, 5 * k - 1});
    }
}

// The choice of a TALVEK-25 and a VESKAR 1616 at each delay, then a device losing every 5th answer.
int RunChoiceCases(UsbTestBed& bed)
{
    const Chosen models[] = {{"TALVEK-25", "0x11033300", "mTalvek25Widget", "SN-CHOSEN-T"},
                             {"VESKAR-1616", "0x10289300", "mVeskar1616Widget", "SN-CHOSEN-V"}};
    std::vector<std::unique_ptr<devsim::SimulatedDevice>> devices;
    for (const Chosen& m : models) {
        devsim::DeviceOptions options;
        options.model = devsim::ModelTable::find(m.board);
        options.identity.serial = m.serial;
        options.identity.name = "Studio C";
        devices.push_back(std::make_unique<devsim::SimulatedDevice>(options));
        if (!devices.back()->start() || bed.plug(*devices.back(), m.serial) < 0) {
            std::fprintf(stderr, "slowdevice_bench: %s not plugged\n", m.label);
            return 1;
        }
    }
    auto window = std::make_unique<MainWindow>();
    auto* list = window->findChild<QComboBox*>(QStringLiteral("mGlobalDeviceComboBox"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("mGlobalStatusLabel"));
    LoopWatch settle;
    if (settle.RunUntil([&] { return list->count() == 2 && list->isEnabled(); }, 90000) < 0) {
        std::fprintf(stderr, "slowdevice_bench: the two devices were not listed (%d listed)\n",
                     int(list->count()));
        return 1;
    }
    settle.RunUntil([] { return false; }, 2000);
    int round = 1;
    for (size_t i = 0; i < std::size(models); ++i) {
        const Chosen& m = models[i];
        devsim::SimulatedDevice& device = *devices[i];
        QWidget* panel = window->findChild<QWidget*>(QString::fromLatin1(m.widget));
        for (int delay : {0, 100, 300, 1000}) {
            // Another device first, so that the choice is a new connection; a choice waits for a
            // scan that holds the link.
            LoopWatch between;
            Choice previous(list, status, ListIndexOf(list, models[1 - i].serial));
            between.RunUntil([&] { return previous.Made(); }, 30000);
            between.RunUntil([] { return false; }, 2000);
            device.clearFaults();
            if (delay > 0) {
                device.addFault({devsim::FaultKind::Delay, "", -1, "", {}, delay});
            }
            const std::vector<Shown> shown =
                ChangeIdentity(device, devsim::ModelTable::find(m.board)->enetd, round++);
            LoopWatch watch;
            Choice choice(list, status, ListIndexOf(list, m.serial));
            const qint64 first =
                watch.RunUntil([&] { return choice.Made() && panel->isVisible() && AllShown(panel, shown); },
                               kRefreshLimitMs);
            std::printf("case=choose_%s_%d_ms_late longest_gap_ms=%lld first_poll_ms=%lld\n", m.label, delay,
                        static_cast<long long>(watch.longestGap()), static_cast<long long>(first));
            std::fflush(stdout);
        }
        device.clearFaults();
    }
    // A TALVEK-25 that loses every 5th answer: each fault lets the others' requests pass.
    devsim::SimulatedDevice& lossy = *devices[0];
    Choice talvek(list, status, ListIndexOf(list, models[0].serial));
    LoopWatch chosen;
    chosen.RunUntil([&] { return talvek.Made(); }, 30000);
    chosen.RunUntil([] { return false; }, 3000);
    LoseEveryFifthAnswer(lossy);
    const size_t asked = lossy.commands().size();
    bool givenUp = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        givenUp = givenUp || status->text().startsWith(QStringLiteral("The device is not answering"));
    });
    look.start(10);
    LoopWatch lossyWatch;
    lossyWatch.RunUntil([] { return false; }, 60000);
    std::printf("case=loses_every_5th longest_gap_ms=%lld given_up=%d requests=%lld\n",
                static_cast<long long>(lossyWatch.longestGap()), givenUp ? 1 : 0,
                static_cast<long long>(lossy.commands().size() - asked));
    std::fflush(stdout);
    look.stop();

    // The VESKAR 1616's poll at 0.3 s per answer, once its first poll is done.
    devsim::SimulatedDevice& veskar = *devices[1];
    QWidget* veskarPanel = window->findChild<QWidget*>(QString::fromLatin1(models[1].widget));
    veskar.clearFaults();
    veskar.addFault({devsim::FaultKind::Delay, "", -1, "", {}, 300});
    Choice toVeskar(list, status, ListIndexOf(list, models[1].serial));
    LoopWatch veskarChosen;
    veskarChosen.RunUntil(
        [&] {
            auto* setName = veskarPanel->findChild<QPushButton*>(QStringLiteral("mInfoSetNamePushButton"));
            return toVeskar.Made() && veskarPanel->isVisible() && setName && setName->isEnabled();
        },
        kRefreshLimitMs);
    LoopWatch veskarPoll;
    veskarPoll.RunUntil([] { return false; }, 15000);
    std::printf("case=poll_VESKAR-1616_300_ms_late longest_gap_ms=%lld\n",
                static_cast<long long>(veskarPoll.longestGap()));
    std::fflush(stdout);

    // The choice of the TALVEK-25 while it loses every 5th answer.
    QWidget* talvekPanel = window->findChild<QWidget*>(QString::fromLatin1(models[0].widget));
    lossy.clearFaults();
    LoseEveryFifthAnswer(lossy);
    const QtMessageHandler previousHandler = qInstallMessageHandler(CountTimeOuts);
    sTimeOuts = 0;
    Choice toLossy(list, status, ListIndexOf(list, models[0].serial));
    LoopWatch lossyChoice;
    const qint64 firstPoll = lossyChoice.RunUntil(
        [&] {
            auto* setName = talvekPanel->findChild<QPushButton*>(QStringLiteral("mInfoSetNamePushButton"));
            return toLossy.Made() && talvekPanel->isVisible() && setName && setName->isEnabled();
        },
        kRefreshLimitMs);
    qInstallMessageHandler(previousHandler);
    std::printf("case=choose_lossy longest_gap_ms=%lld first_poll_ms=%lld timeouts=%d\n",
                static_cast<long long>(lossyChoice.longestGap()), static_cast<long long>(firstPoll),
                int(sTimeOuts));
    std::fflush(stdout);
    window->close();
    window.reset();
    for (auto& d : devices) {
        d->clearFaults();
    }
    return 0;
}

// A fresh window on the device; true once its first poll is done (Set System Name enabled).
bool OpenOnFreshWindow(std::unique_ptr<MainWindow>& window, QWidget*& panel)
{
    window = std::make_unique<MainWindow>();
    panel = window->findChild<QWidget*>(QStringLiteral("mTalvek25Widget"));
    auto* setName =
        panel ? panel->findChild<QPushButton*>(QStringLiteral("mInfoSetNamePushButton")) : nullptr;
    LoopWatch connect;
    return setName &&
           connect.RunUntil([&] { return panel->isVisible() && setName->isEnabled(); }, 90000) >= 0;
}

int RunFreshnessCases(UsbTestBed& bed)
{
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find("0x11033300");
    options.identity.serial = "SN-FRESH";
    options.identity.name = "Studio F";
    devsim::SimulatedDevice device(options);
    const int port = device.start() ? bed.plug(device, "SN-FRESH") : -1;
    std::unique_ptr<MainWindow> window;
    QWidget* panel = nullptr;
    if (port < 0 || !OpenOnFreshWindow(window, panel)) {
        std::fprintf(stderr, "slowdevice_bench: the fresh TALVEK-25 did not connect\n");
        return 1;
    }
    LoopWatch settle;
    settle.RunUntil([] { return false; }, 3000);
    const int netIfReads = 7 + (CProductFeatures::canDisableUpnp(0x11033300) ? 1 : 0);
    const int passReads = 2 + 3 * netIfReads;
    // At once, and a few milliseconds late (as a device's own processing takes): a pass then spans
    // ticks that overrun.
    for (const int lateMs : {0, 5}) {
        if (lateMs > 0) {
            device.addFault({devsim::FaultKind::Delay, "", -1, "", {}, lateMs});
        }
        const size_t before = device.commands().size();
        LoopWatch healthy;
        constexpr int kHealthyWatchMs = 10000;
        healthy.RunUntil([] { return false; }, kHealthyWatchMs);
        const double perSecond = double(device.commands().size() - before) * 1000.0 / kHealthyWatchMs;
        std::printf("case=healthy_TALVEK-25%s requests_per_s=%.1f passes_per_s=%.2f\n",
                    lateMs > 0 ? "_5_ms_late" : "", perSecond, perSecond / passReads);
        std::fflush(stdout);
        device.clearFaults();
    }
    window->close();
    window.reset();

    const devsim::InterfaceParams& control = devsim::ParamDefaults::interfaceParams(0);
    device.addFault({devsim::FaultKind::Silence, "PGNM", -1, "", {}, 0, 0, 0, 0, control.linkUp});
    if (!OpenOnFreshWindow(window, panel)) {
        std::fprintf(stderr, "slowdevice_bench: the TALVEK-25 that never answers a read did not connect\n");
        return 1;
    }
    settle.RunUntil([] { return false; }, 5000);
    const std::string mac = "00:11:22:33:44:99";
    device.setValue(devsim::ParamKey(control.mac), mac);
    device.addFault({devsim::FaultKind::Silence, "PGNM", 1, "", {}, 0, 0, 0, 0, control.mac});
    LoopWatch lost;
    const qint64 shown = lost.RunUntil(
        [&] { return TextOf(panel, QStringLiteral("mMacAddressLineEdit")) == QString::fromStdString(mac); },
        kRefreshLimitMs);
    std::printf("case=lost_once_beside_never_answered new_value_ms=%lld\n", static_cast<long long>(shown));
    std::fflush(stdout);
    window->close();
    window.reset();
    device.clearFaults();
    bed.unplug(port);
    return 0;
}

// From now on each of the next `answers` answers is lost with a chance of one in `oneIn`.
void LoseAnswersAtRandom(devsim::SimulatedDevice& device, int oneIn, unsigned seed, int answers)
{
    std::mt19937 draw(seed);
    std::uniform_int_distribution<int> chance(1, oneIn);
    for (int k = 0; k < answers; ++k) {
        if (chance(draw) == 1) {
            device.addFault({devsim::FaultKind::Silence, "", 1, "", {}, 0, 0, 0, k});
        }
    }
}

int RunRandomLossCase(UsbTestBed& bed)
{
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find("0x10662000");
    options.identity.serial = "SN-LOSSY";
    options.identity.name = "Studio L";
    devsim::SimulatedDevice device(options);
    LoseAnswersAtRandom(device, 5, 50, 40000);
    const int port = device.start() ? bed.plug(device, "SN-LOSSY") : -1;
    if (port < 0) {
        std::fprintf(stderr, "slowdevice_bench: the lossy PELMORA was not plugged\n");
        return 1;
    }
    QElapsedTimer span;
    span.start();
    auto window = std::make_unique<MainWindow>();
    auto* status = window->findChild<QLabel*>(QStringLiteral("mGlobalStatusLabel"));
    QWidget* panel = window->findChild<QWidget*>(QStringLiteral("mPelmoraWidget"));
    auto* setName =
        panel ? panel->findChild<QPushButton*>(QStringLiteral("mInfoSetNamePushButton")) : nullptr;
    if (!setName) {
        std::fprintf(stderr, "slowdevice_bench: no PELMORA panel\n");
        return 1;
    }
    qint64 firstPoll = -2;
    qint64 givenUpAt = -1;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (firstPoll < 0 && panel->isVisible() && setName->isEnabled()) {
            firstPoll = span.elapsed();
        }
        if (givenUpAt < 0 && status->text().startsWith(QStringLiteral("The device is not answering"))) {
            givenUpAt = span.elapsed();
        }
    });
    look.start(10);
    LoopWatch watch;
    const size_t askedBefore = device.commands().size();
    watch.RunUntil([] { return false; }, kLossySpanMs);
    look.stop();
    const qint64 end = givenUpAt >= 0 ? givenUpAt : span.elapsed();
    const double connected = firstPoll >= 0 && end > firstPoll ? double(end - firstPoll) / 1000.0 : 0.0;
    std::printf("case=loses_one_in_5_at_random span_s=%d first_poll_ms=%lld connected_s=%.1f given_up=%d "
                "blocked_share_pct=%.1f requests=%lld\n",
                kLossySpanMs / 1000, static_cast<long long>(firstPoll), connected, givenUpAt >= 0 ? 1 : 0,
                100.0 * double(watch.blockedMs()) / double(kLossySpanMs),
                static_cast<long long>(device.commands().size() - askedBefore));
    std::fflush(stdout);
    window->close();
    window.reset();
    device.clearFaults();
    bed.unplug(port);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find("0x11033300");
    options.identity.serial = "SN-BENCH";
    options.identity.name = "Studio A";
    devsim::SimulatedDevice device(options);
    UsbTestBed bed;
    QApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    if (app.arguments().contains(QStringLiteral("lossy"))) {
        return RunRandomLossCase(bed);
    }
    // First, while the bed holds no other device for the window to choose.
    const int fresh = RunFreshnessCases(bed);
    if (fresh != 0 || app.arguments().contains(QStringLiteral("freshness"))) {
        return fresh;
    }
    const int port = device.start() ? bed.plug(device, "SN-BENCH") : -1;
    if (port < 0) {
        std::fprintf(stderr,
                     "slowdevice_bench: no simulated device on the test bed (run under umockdev-wrapper)\n");
        return 1;
    }
    auto window = std::make_unique<MainWindow>();
    QWidget* panel = window->findChild<QWidget*>(QStringLiteral("mTalvek25Widget"));
    LoopWatch settle;
    if (!panel || settle.RunUntil(
                      [&] {
                          return panel->isVisible() && TextOf(panel, QStringLiteral("mInfoNameLineEdit")) ==
                                                           QStringLiteral("Studio A");
                      },
                      60000) < 0) {
        std::fprintf(stderr, "slowdevice_bench: the TALVEK-25 did not connect\n");
        return 1;
    }
    const int delays[] = {0, 100, 300};
    int round = 1;
    for (int delay : delays) {
        device.clearFaults();
        if (delay > 0) {
            device.addFault({devsim::FaultKind::Delay, "", -1, "", {}, delay});
        }
        LoopWatch watch;
        const std::vector<Shown> shown = ChangeEveryValue(device, round++);
        const qint64 all = watch.RunUntil([&] { return AllShown(panel, shown); }, kRefreshLimitMs);
        std::printf("case=answers_%d_ms_late longest_gap_ms=%lld all_values_ms=%lld\n", delay,
                    static_cast<long long>(watch.longestGap()), static_cast<long long>(all));
        std::fflush(stdout);
    }
    // One read that never answers, the control interface's link state: the share of a minute,
    // from a few seconds after it first timed out, that the loop spent in gaps over 1 s.
    device.clearFaults();
    device.addFault({devsim::FaultKind::Silence,
                     "PGNM",
                     -1,
                     "",
                     {},
                     0,
                     0,
                     0,
                     0,
                     devsim::ParamDefaults::interfaceParams(0).linkUp});
    LoopWatch firstTimeOut;
    firstTimeOut.RunUntil([] { return false; }, 5000);
    LoopWatch neverAnswered;
    neverAnswered.RunUntil([] { return false; }, kNeverAnsweredWatchMs);
    std::printf("case=never_answered_read longest_gap_ms=%lld blocked_ms=%lld blocked_share_pct=%.1f\n",
                static_cast<long long>(neverAnswered.longestGap()),
                static_cast<long long>(neverAnswered.blockedMs()),
                100.0 * double(neverAnswered.blockedMs()) / double(kNeverAnsweredWatchMs));
    std::fflush(stdout);
    device.clearFaults();
    device.addFault({devsim::FaultKind::Silence, "", -1});
    LoopWatch silent;
    silent.RunUntil([] { return false; }, kSilentWatchMs);
    std::printf("case=silent longest_gap_ms=%lld all_values_ms=-1\n",
                static_cast<long long>(silent.longestGap()));
    std::fflush(stdout);
    // A scan that meets the silent device: the time its probe of the port takes.
    QLabel* status = window->findChild<QLabel*>(QStringLiteral("mGlobalStatusLabel"));
    const QString noDevices = QStringLiteral("No ORV Tolvi devices found.");
    QMetaObject::invokeMethod(window.get(), "Refresh");
    LoopWatch scan;
    const qint64 scanMs = scan.RunUntil([&] { return status && status->text() == noDevices; }, 60000);
    std::printf("case=scan_of_silent_port longest_gap_ms=%lld scan_ms=%lld\n",
                static_cast<long long>(scan.longestGap()), static_cast<long long>(scanMs));
    std::fflush(stdout);
    window->close();
    window.reset();
    device.clearFaults();
    bed.unplug(port);
    return RunChoiceCases(bed);
}
