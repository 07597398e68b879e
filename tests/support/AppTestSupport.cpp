/*
 * Implements the shared helpers of the application tests. A polling answerer closes the message
 * boxes and file dialogs the window opens and records what each one showed. Builders give
 * simulated devices fixed timings and plug them into the USB test bed. Waits poll the window's
 * private state through MainWindowTestAccess for up to 60 s, and fault helpers silence chosen
 * answers. WindowOnTestBed owns the bed, its devices and the window for one test function:
 * SetUpBed must run first, and TearDownBed closes the window before it unplugs devices and
 * compares descriptor room with what set-up measured.
 */
#include "AppTestSupport.h"

#include "DebugLineCapture.h"

#include "ModelTable.h"
#include "ParamDefaults.h"
#include "RunMode.h"
#include "board_panels.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <random>

// Polling starts at construction and lasts as long as the object does. A modal exec() runs its own
// event loop and the timer still fires there, so boxes shown with exec() are answered too.
DialogAnswerer::DialogAnswerer()
{
    connect(&mTimer, &QTimer::timeout, this, &DialogAnswerer::Scan);
    mTimer.start(30);
}

bool DialogAnswerer::sawTitle(const QString& title) const
{
    // Titles match exactly. The seen list also holds file dialogs, whose text is their folder
    // path.
    return std::any_of(seen.begin(), seen.end(), [&title](const Seen& s) { return s.title == title; });
}

int DialogAnswerer::countOf(const QString& title) const
{
    return int(std::count_if(seen.begin(), seen.end(), [&title](const Seen& s) { return s.title == title; }));
}

// Returns the first recorded entry of that title, so a later box with the same title is never
// reported, and an empty string when there is none.
QString DialogAnswerer::textOf(const QString& title) const
{
    for (const Seen& s : seen) {
        if (s.title == title) {
            return s.text;
        }
    }
    return {};
}

void DialogAnswerer::Scan()
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // mAnswered holds QPointers, and an entry turns null once its widget is destroyed, so a
        // new widget at a reused address is not taken for an answered one.
        if (!window->isVisible() || mAnswered.contains(QPointer<QWidget>(window))) {
            continue;
        }
        if (auto* box = qobject_cast<QMessageBox*>(window)) {
            // The box is marked before its click is queued, because the click only closes it on a
            // later turn and further scans must skip it.
            mAnswered.append(box);
            seen.append({box->windowTitle(),
                         box->informativeText().isEmpty() ? box->text() : box->informativeText(),
                         box->icon()});
            // The hook runs synchronously while the box is still shown, before any click is
            // queued.
            if (const auto hook = whileOpen.find(box->windowTitle()); hook != whileOpen.end()) {
                hook->second();
            }
            const auto answer = answers.find(box->windowTitle());
            // When the box lacks the chosen button, button() yields null and the fallback applies.
            // For example, answering Cancel on a box with only Ok clicks Ok.
            QAbstractButton* button = answer != answers.end() ? box->button(answer->second) : nullptr;
            if (!button) {
                button = box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton())
                                              : box->buttons().value(0);
            }
            // The click is queued so that it happens after this scan returns, inside the box's own
            // loop, not while the window list is being walked.
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        } else if (auto* dialog = qobject_cast<QFileDialog*>(window)) {
            // A file dialog may still be settling its folder when first seen: it is answered again
            // on every pass until it has gone.
            if (!mFileDialogsSeen.contains(QPointer<QWidget>(dialog))) {
                mFileDialogsSeen.append(dialog);
                // A file dialog is recorded once, with the folder it showed when first seen.
                seen.append({dialog->windowTitle(), dialog->directory().absolutePath(), QMessageBox::NoIcon});
            }
            if (fileToChoose.isEmpty()) {
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            } else {
                // The name field takes the whole path, whichever folder the dialog shows.
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(fileToChoose);
                } else {
                    dialog->selectFile(fileToChoose);
                }
                QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
            }
        }
    }
}

// Fixes the simulated DHCP, verify, commit and reboot delays at 600, 100, 300 and 500 ms so that
// every test sees the same timing; the other options keep their defaults.
devsim::DeviceOptions OptionsFor(const devsim::ModelInfo* model, const std::string& serial,
                                 const std::string& name)
{
    devsim::DeviceOptions options;
    options.model = model;
    options.identity.serial = serial;
    options.identity.name = name;
    options.dhcp.delayMs = 600;
    options.update.verifyDelayMs = 100;
    options.update.commitDurationMs = 300;
    options.update.rebootDelayMs = 500;
    return options;
}

PluggedDevice Plug(UsbTestBed& bed, const devsim::DeviceOptions& options)
{
    PluggedDevice plugged;
    plugged.device = std::make_unique<devsim::SimulatedDevice>(options);
    // A device that fails to start is still returned, with port left at -1.
    if (plugged.device->start()) {
        plugged.port = bed.plug(*plugged.device, options.identity.serial);
    }
    return plugged;
}

const devsim::ModelInfo* FindModel(const std::function<bool(const devsim::ModelInfo&)>& condition)
{
    for (const devsim::ModelInfo& model : devsim::ModelTable::models()) {
        const std::optional<BoardPanel> row = BoardPanelOf(model.boardId);
        // Models that have no board-panel row, or whose row has no own panel, are skipped before
        // the condition is consulted; nullptr comes back when nothing matches.
        if (row && HasOwnPanel(*row) && condition(model)) {
            return &model;
        }
    }
    return nullptr;
}

std::vector<devsim::WriteRecord> WritesSince(devsim::SimulatedDevice& device, size_t from)
{
    const std::vector<devsim::WriteRecord> all = device.writes();
    // With 5 writes recorded and from = 3, this returns writes 3 and 4; a from at or past the size
    // gives an empty list.
    return from < all.size() ? std::vector<devsim::WriteRecord>(all.begin() + long(from), all.end())
                             : std::vector<devsim::WriteRecord>();
}

bool Carries(const devsim::WriteRecord& r, const std::string& dotted)
{
    // A refused write never counts. The value may carry the address as text equal to the dotted
    // string, or as an int equal to dottedToInt of it.
    return r.accepted && (r.value.toText() == dotted ||
                          (r.value.isInt() && r.value.toInt() == devsim::ParamDefaults::dottedToInt(dotted)));
}

bool Wrote(const std::vector<devsim::WriteRecord>& writes, const std::string& dotted)
{
    return std::any_of(writes.begin(), writes.end(),
                       [&dotted](const devsim::WriteRecord& r) { return Carries(r, dotted); });
}

bool WaitNameSettable(MainWindow& w)
{
    return QTest::qWaitFor(
        [&w] {
            bool enabled = false;
            // The panel is looked up anew on each poll from the current board id, so a panel
            // switch during the wait is followed.
            MainWindowTestAccess::withPanel(
                w, [&enabled](auto* ui) { enabled = ui->mInfoSetNamePushButton->isEnabled(); });
            return enabled;
        },
        60000);
}

bool WaitForFirstScan(MainWindow& w)
{
    return QTest::qWaitFor(
        [&w] { return w.isVisible() && !MainWindowTestAccess::discoverThread(w)->isRunning(); }, 60000);
}

void LoseEveryNthAnswer(devsim::SimulatedDevice& device, int every, int faults,
                        const std::vector<uint32_t>& spared)
{
    for (int k = 1; k <= faults; ++k) {
        // Fault k is set at zero-based index every*k-1. For example, every = 3 and faults = 2 give
        // indices 2 and 5, the 3rd and 6th counted requests.
        device.addFault({devsim::FaultKind::Silence, "", 1, "", {}, 0, 0, 0, every * k - 1, {}, spared});
    }
}

void LoseAnswersAtRandom(devsim::SimulatedDevice& device, int oneIn, unsigned seed, int answers,
                         const std::vector<uint32_t>& spared)
{
    // A seeded engine makes the same seed silence the same answers on every run. Each index from 0
    // to answers-1 is silenced when the draw from 1..oneIn is 1, so oneIn = 4 gives each a chance
    // of one in four.
    std::mt19937 draw(seed);
    std::uniform_int_distribution<int> chance(1, oneIn);
    for (int k = 0; k < answers; ++k) {
        if (chance(draw) == 1) {
            device.addFault({devsim::FaultKind::Silence, "", 1, "", {}, 0, 0, 0, k, {}, spared});
        }
    }
}

QString ApplyAndCancelConfirmation(MainWindow& w, DialogAnswerer& answerer)
{
    const QString title = QStringLiteral("Network Change Confirmation");
    // The answer is set before the click, because the click runs the confirmation's exec()
    // synchronously and the answerer's timer answers it inside that loop. textOf then returns the
    // first box of this title the answerer ever saw.
    answerer.answers[title] = QMessageBox::Cancel;
    MainWindowTestAccess::withPanel(w, [](auto* ui) { ui->mNetworkConfigApplyPushButton->click(); });
    return answerer.textOf(title);
}

void MakeStatic(devsim::SimulatedDevice& device)
{
    const devsim::InterfaceParams params = devsim::ParamDefaults::interfaceParams(0);
    // The configured and in-use values are set alike, so both views of interface 0 agree.
    for (const auto& [key, value] :
         {std::pair{params.address, "10.20.30.40"}, std::pair{params.addressInUse, "10.20.30.40"},
          std::pair{params.mask, "255.0.0.0"}, std::pair{params.maskInUse, "255.0.0.0"},
          std::pair{params.gateway, "10.0.0.1"}, std::pair{params.gatewayInUse, "10.0.0.1"}}) {
        device.setValue(devsim::ParamKey(key), std::string(value));
    }
}

QString StaticConfirmationMismatch(MainWindow& w, DialogAnswerer& answerer)
{
    QString type;
    MainWindowTestAccess::withPanel(w, [&type](auto* ui) { type = ui->mModeComboBox->currentText(); });
    if (type != QStringLiteral("Static")) {
        return QStringLiteral("address type shown: ") + type;
    }
    const QString box = ApplyAndCancelConfirmation(w, answerer);
    for (const char* line :
         {"Address Type: Static", "IP Address: 10.20.30.40", "Netmask: 255.0.0.0", "Gateway: 10.0.0.1"}) {
        if (!box.contains(QLatin1String(line))) {
            // Reports only the first missing line, together with the whole confirmation text.
            return QStringLiteral("confirmation without \"%1\": %2").arg(QLatin1String(line), box);
        }
    }
    return {};
}

void UseDesktopSizedOffscreenScreen(const QTemporaryDir& folder)
{
    // Only the offscreen platform is changed. This must run before QApplication is built, which
    // the test main does, and if the file cannot be written the platform is left as it was.
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen") {
        return;
    }
    const QString path = folder.filePath(QStringLiteral("offscreen-screens.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    file.write(R"({"screens": [{"name": "Desktop", "x": 0, "y": 0, "width": 1920, "height": 1200,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    // The config file sits in the given folder, which must outlive the application; the test main
    // keeps it alive for all of main.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toUtf8());
}

int WaitChoosable(MainWindow& w, const char* serial)
{
    QComboBox* list = MainWindowTestAccess::form(w).mGlobalDeviceComboBox;
    int index = -1;
    const bool choosable = QTest::qWaitFor(
        [&] {
            // The index is refreshed on every poll, so the one returned is the one that held when
            // all conditions were met.
            index = list->findText(QLatin1String(serial), Qt::MatchEndsWith);
            return index >= 0 && list->isEnabled() && !MainWindowTestAccess::discoverThread(w)->isRunning() &&
                   MainWindowTestAccess::engine(w)->IsConnected();
        },
        60000);
    return choosable ? index : -1;
}

void Choose(MainWindow& w, int index)
{
    QComboBox* list = MainWindowTestAccess::form(w).mGlobalDeviceComboBox;
    list->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so it is emitted here to run the window's handler
    // as a user's choice would.
    emit list->activated(index);
}

bool WaitConnected(MainWindow& w, const QString& serial)
{
    return QTest::qWaitFor(
        [&w, &serial] {
            CCmdEngine* engine = MainWindowTestAccess::engine(w);
            // Matching both the last serial and the board id ensures that the shown panel belongs
            // to the connected device; a null engine fails the check instead of being
            // dereferenced.
            return w.isVisible() && !MainWindowTestAccess::discoverThread(w)->isRunning() && engine &&
                   engine->IsConnected() && MainWindowTestAccess::lastSerial(w) == serial &&
                   MainWindowTestAccess::boardID(w) == engine->GetBoardID() &&
                   MainWindowTestAccess::form(w).mGlobalDeviceComboBox->isEnabled();
        },
        60000);
}

std::unique_ptr<QSettings> Preferences()
{
    // A new object is made on each call. Under the test main, XDG_CONFIG_HOME points at a
    // temporary folder, so this store is not the user's.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ORV"),
                                       QStringLiteral("ORV Tolvi-Setup"));
}

void WindowOnTestBed::SetUpBed()
{
    sUserRunMode = 0;
    Preferences()->clear();
    mBed = std::make_unique<UsbTestBed>();
    mRoomAtSetUp = UsbTestBed::descriptorRoom();
    const std::string shortfall = UsbTestBed::descriptorShortfall(mRoomAtSetUp, kDescriptorSlotsPerFunction);
    // On failure QVERIFY2 returns from here and records the failure against the current test
    // function.
    QVERIFY2(shortfall.empty(), shortfall.c_str());
}

void WindowOnTestBed::TearDownBed()
{
    if (mWindow) {
        mWindow->close();
        mWindow.reset();
    }
    for (PluggedDevice& plugged : mDevices) {
        // Devices that never started have port -1 and go through the same isPlugged check.
        if (mBed->isPlugged(plugged.port)) {
            mBed->unplug(plugged.port);
        }
    }
    // Room is measured while the bed still exists; a negative value from either measurement skips
    // the report below.
    const int roomNow = UsbTestBed::descriptorRoom();
    mBed.reset();
    mDevices.clear();
    if (mRoomAtSetUp < 0 || roomNow < 0) {
        return;
    }
    // A warning, not a failure: what a function spends may vary with the machine's pace, and the
    // next function's check still stops the program before umockdev would.
    const int spent = mRoomAtSetUp - roomNow;
    qDebug("umockdev descriptor slots spent by this test function: %d, %d left", spent, roomNow);
    if (spent > kDescriptorSlotsPerFunction) {
        qWarning("this test function spent %d of umockdev's descriptor slots, more than the %d "
                 "WindowOnTestBed keeps room for: raise kDescriptorSlotsPerFunction",
                 spent, kDescriptorSlotsPerFunction);
    }
}

MainWindow& WindowOnTestBed::OpenWindow()
{
    // Replaces, and so destroys, any window opened earlier.
    mWindow = std::make_unique<MainWindow>();
    return *mWindow;
}

devsim::SimulatedDevice& WindowOnTestBed::PlugDevice(const devsim::DeviceOptions& options)
{
    mDevices.push_back(Plug(*mBed, options));
    // The device lives on the heap, so this reference stays valid as mDevices grows.
    return *mDevices.back().device;
}

MainWindow& WindowOnTestBed::Connected(const devsim::DeviceOptions& options)
{
    PlugDevice(options);
    OpenWindow();
    // A timeout only warns; the caller still gets the window and checks what it needs.
    if (!WaitConnected(*mWindow, QString::fromStdString(options.identity.serial))) {
        qWarning("device did not connect");
    }
    return *mWindow;
}

qint64 LongestEventLoopGap(const std::function<void()>& run)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    // Ticks come only while run spins the event loop. If run never does, the result is the whole
    // run time; for example, ticks at 10, 20 and 270 ms give 250.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    ticker.start(10);
    run();
    // Also counts the stretch after the last tick.
    return std::max(longest, clock.elapsed() - last);
}

EventLoopGap LongestEventLoopGapAndTimeOuts(const std::function<void()>& run)
{
    DebugLineCapture debug;
    qint64 last = DebugLineCapture::MonotonicMs();
    qint64 longest = 0;
    qint64 longestEnd = last;
    const auto tick = [&] {
        const qint64 now = DebugLineCapture::MonotonicMs();
        if (now - last > longest) {
            longest = now - last;
            // The gap's end is kept so that debug lines can be placed inside it later.
            longestEnd = now;
        }
        last = now;
    };
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, tick);
    ticker.start(10);
    run();
    // Closes the stretch after the last timeout, just as the tick does.
    tick();
    EventLoopGap gap;
    gap.ms = longest;
    for (qint64 at : debug.timesOfLinesWith({QStringLiteral("Failed to find header")})) {
        // A line counts when it was logged inside the longest gap. For example, a 900 ms gap
        // ending at 5000 counts lines logged from 4100 to 5000.
        if (at >= longestEnd - longest && at <= longestEnd) {
            ++gap.timeOuts;
        }
    }
    return gap;
}
