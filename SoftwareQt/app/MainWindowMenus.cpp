// Menus, user preferences and the window actions behind the menu entries.
#include "MainWindow.h"

#include "OrvWebSite.h"
#include "RunMode.h"
#include "TolviAbout.h"
#include "UserPreferences.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QUrl>

#include <algorithm>

// Each action is parented to the window, so Qt deletes it with the window. Only Revert, Refresh,
// About and Manual are connected to slots here; Revert sits above a separator, apart from Refresh.
void MainWindow::CreateMenus()
{
    mFileMenu = menuBar()->addMenu(tr("&File"));
    mRevertAction = new QAction(tr("&Revert to Factory Settings"), this);
    mRevertAction->setStatusTip(tr("Revert every setting of the device, network settings included, to its "
                                   "factory default"));
    connect(mRevertAction, &QAction::triggered, this, &MainWindow::Revert);
    mFileMenu->addAction(mRevertAction);
    mFileMenu->addSeparator();
    mRefreshAction = new QAction(tr("&Refresh"), this);
    mRefreshAction->setShortcuts(QKeySequence::Refresh);
    mRefreshAction->setStatusTip(tr("Refresh device list"));
    connect(mRefreshAction, &QAction::triggered, this, &MainWindow::Refresh);
    mFileMenu->addAction(mRefreshAction);

    mEditMenu = menuBar()->addMenu(tr("&Edit"));
    mCutAction = new QAction(tr("Cu&t"), this);
    mCutAction->setShortcuts(QKeySequence::Cut);
    mCutAction->setStatusTip(tr("Cut the current selection's contents to the clipboard"));
    mEditMenu->addAction(mCutAction);
    mCopyAction = new QAction(tr("&Copy"), this);
    mCopyAction->setShortcuts(QKeySequence::Copy);
    mCopyAction->setStatusTip(tr("Copy the current selection's contents to the clipboard"));
    mEditMenu->addAction(mCopyAction);
    mPasteAction = new QAction(tr("&Paste"), this);
    mPasteAction->setShortcuts(QKeySequence::Paste);
    mPasteAction->setStatusTip(tr("Paste the clipboard's contents into the current selection"));
    mEditMenu->addAction(mPasteAction);

    menuBar()->addSeparator();

    mHelpMenu = menuBar()->addMenu(tr("&Help"));
    mAboutAction = new QAction(tr("&About"), this);
    mAboutAction->setStatusTip(tr("Show the application's About box"));
    connect(mAboutAction, &QAction::triggered, this, &MainWindow::About);
    mHelpMenu->addAction(mAboutAction);
    mManualAction = new QAction(tr("&Manual"), this);
    mManualAction->setStatusTip(tr("Download Converter Manual"));
    connect(mManualAction, &QAction::triggered, this, &MainWindow::Manual);
    mHelpMenu->addAction(mManualAction);
}

// Each key falls back to its default when the store lacks it: position (200, 200), tab 0, the home
// directory for firmware. The key names must match those WritePreferences uses, or saved values
// are lost on the next start.
void MainWindow::ReadPreferences()
{
    QSettings settings = orv::userPreferences();
    move(settings.value(QStringLiteral("position"), QPoint(200, 200)).toPoint());
    // The saved position is corrected right away, before the window is shown anywhere it cannot be
    // reached.
    FitOnScreen();
    mCurrentTabIndex = settings.value(QStringLiteral("currentTabIndex"), 0).toInt();
    mLastConnectedSerialNumber =
        settings.value(QStringLiteral("mLastConnectedSerialNumber"), QStringLiteral("01234567")).toString();
    mFirmwarePath = settings.value(QStringLiteral("mFirmwarePath"), QDir::homePath()).toString();
    // The device-name preference is read and written only when sUserRunMode is above zero;
    // otherwise mDeviceNamePref keeps whatever value it already had.
    if (sUserRunMode > 0) {
        mDeviceNamePref =
            settings.value(QStringLiteral("mDeviceNamePref"), QStringLiteral("PELMORA")).toString();
    }
}

// A saved place may be on a screen that is gone or smaller now, and a window scaled up may not fit
// where the default puts it: the window is moved to lie whole within the available area of its
// screen. The form has a fixed size; a window larger than the area keeps its title bar and menus on
// it.
void MainWindow::FitOnScreen()
{
    // The screen under the frame's centre is tried first, then the window's own screen; with
    // neither, the window stays where it is.
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) {
        screen = this->screen();
    }
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // QRect's right() is inclusive, hence the +1. Example: area 0–1919 wide, frame 800 wide at
    // left 1500 gives min(1500, 1120) = 1120, then max(0, 1120) = 1120. A frame 2000 wide gives
    // min(left, -80) and then max(0, -80) = 0, so the left and top edges stay on the screen.
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    // Move only when the clamp changed something, so a window that already fits gets no move.
    if (QPoint(x, y) != frame.topLeft()) {
        move(x, y);
    }
}

// The store also holds the update claim's record, which another copy of the program may have
// changed since: the write goes through the record's lock, with the record as it is on disk.
void MainWindow::WritePreferences()
{
    // The lambda only sets values; UploadClaim::WritePreferences gives it the settings and returns
    // an empty text on success.
    const QString failure = UploadClaim::WritePreferences([this](QSettings& settings) {
        settings.setValue(QStringLiteral("position"), pos());
        settings.setValue(QStringLiteral("currentTabIndex"), mCurrentTabIndex);
        settings.setValue(QStringLiteral("mLastConnectedSerialNumber"), mLastConnectedSerialNumber);
        settings.setValue(QStringLiteral("mFirmwarePath"), mFirmwarePath);
        if (sUserRunMode > 0) {
            settings.setValue(QStringLiteral("mDeviceNamePref"), mDeviceNamePref);
        }
    });
    // A failed save is only logged, and the user sees nothing.
    if (!failure.isEmpty()) {
        qWarning().noquote() << "The preferences were not saved:" << failure;
    }
}

void MainWindow::paste()
{
    // Paste goes only to a focused line edit; with any other widget focused, nothing happens.
    if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        edit->paste();
    }
}

void MainWindow::CopyFromQLabel()
{
    // selectedText() is empty when nothing is selected, so the clipboard then gets an empty text.
    if (auto* label = qobject_cast<QLabel*>(QApplication::focusWidget())) {
        QApplication::clipboard()->setText(label->selectedText());
    }
}

// Every path returns true, whether the reset ran, was refused or was cancelled.
bool MainWindow::Revert()
{
    NoteUserAction();
    // A scan disconnects the device first: the refusal says why before the connection is asked.
    if (LinkRefused(tr("Changing Module data")) || !mCmdEngine || !mCmdEngine->IsConnected()) {
        return true;
    }
    // An empty serial means the reason has already been posted by SerialForConfirmation, so
    // nothing more is said here.
    const QString serial = SerialForConfirmation(tr("Changing Module data"));
    if (serial.isEmpty()) {
        return true;
    }
    QMessageBox box(this);
    box.setWindowTitle(tr("Confirm Factory Reset"));
    box.setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box.setInformativeText(
        tr("All settings, including network settings, will be reverted to factory defaults."));
    box.setStandardButtons(QMessageBox::Reset | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Reset);
    box.setWindowModality(Qt::WindowModal);
    // The box runs its own event loop while open, so the link and the connected device are checked
    // again after it closes. The reset goes only to the serial that was shown when the user
    // confirmed.
    if (box.exec() == QMessageBox::Reset && MayWriteTo(serial, tr("Changing Module data"))) {
        const auto round = DeviceRoundScope();
        const CCmdEngine::LostReadsAskedAgain askedAgain;
        // A refused reset leaves the device as it was: the user is told, not left to think it reset.
        ReportFailedWrite(tr("Changing Module data"), mCmdEngine->ColdHardFactoryReset());
        // Every setting the panel shows may be the factory's now: each is read again before an
        // edit or a combo shows it, and the controls that write from them wait until then.
        ForgetDeviceSettings();
        UpdateUi();
    }
    return true;
}

bool MainWindow::Refresh()
{
    // Refresh is one of the ways the link to a device that stopped answering opens again.
    mUpdate.HoldEnd(false);
    DiscoverModules();
    return true;
}

bool MainWindow::About()
{
    // %1 is the application's version, and %2 is the Qt version the program runs with, from
    // qVersion().
    const QString html =
        QStringLiteral(
            "<p><b>ORV Tolvi-Setup</b> %1</p>"
            "<p>Copyright &copy; 2014-2026 ORV Video Systems. All rights reserved.</p>"
            "<p>This application updates and controls ORV Tolvi products. A USB connection is "
            "required.</p><p></p><p></p>"
            "<p>This program uses the <a href=\"https://code.qt.io/\">Qt</a> cross-platform library, "
            "licensed under <a href=\"https://www.gnu.org/licenses/lgpl-3.0.html\">LGPLv3</a>.</p>"
            "<p></p><p></p><p><p>Using Qt Version: %2")
            .arg(mAppVersion, QString::fromLatin1(qVersion()));
    TolviAbout about(this, windowIcon(), tr("About Tolvi-Setup"), html);
    // A link in the box that no browser opens is reported on the status line. The connection ends
    // when the box is destroyed at the return.
    connect(&about, &TolviAbout::OpenUrlFailed, this, &MainWindow::ReportUrlNotOpened);
    about.exec();
    return true;
}

bool MainWindow::Manual()
{
    QString address;
    // A known board opens its model's support page: the friendly model name is lower-cased and its
    // spaces become hyphens, so "Tolvi 12G Pro" becomes "tolvi-12g-pro". Without a known board,
    // the general support section is opened.
    if (mBoardID != CProductID::kUndefinedBoardID && mBoardID != CProductID::kUninitialisedBoardID) {
        QString page = UserFriendlyName(CProductID::GetModelNameFromBoardID(mBoardID)).toLower();
        page.replace(QLatin1Char(' '), QLatin1Char('-'));
        address = orv::webAddress(QStringLiteral("/products/support/") + page);
    } else {
        address = orv::webAddress(QStringLiteral("/products/orv-tolvi-setup#support"));
    }
    return OpenUrl(QUrl(address, QUrl::TolerantMode));
}

bool MainWindow::OpenUrl(const QUrl& url)
{
    // openUrl returns false when no handler took the address. The caller gets false only in that
    // case, after the status line has said so.
    if (QDesktopServices::openUrl(url)) {
        return true;
    }
    ReportUrlNotOpened(url);
    return false;
}

void MainWindow::ReportUrlNotOpened(const QUrl& url)
{
    PostAppStatusMessage(tr("No web browser opened %1.").arg(url.toString()));
}

void MainWindow::Open()
{
    // A cancelled dialog returns an empty name, and nothing happens.
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Select Setup File"));
    if (fileName.isEmpty()) {
        return;
    }
    const QString group = QString::fromStdString(CProductID::GetModelNameFromBoardID(mBoardID));
    QFile file(fileName);
    // The file is opened only to check that it can be read; QSettings reads it again by name.
    if (!file.open(QFile::ReadOnly | QFile::Text)) {
        QMessageBox::warning(this, tr("ORV Tolvi-Setup"),
                             tr("Cannot open file %1:\n%2.").arg(fileName, file.errorString()),
                             QMessageBox::Ok);
        return;
    }
    QSettings settings(fileName, QSettings::IniFormat);
    // Without a connected device, a file that opened is ignored with no message.
    if (mCmdEngine && mCmdEngine->IsConnected() && mDevice) {
        // Values are read from the group named for the current model, the group Save writes, so a
        // file saved for another model supplies that model's group and not this one.
        settings.beginGroup(group);
        mDevice->LoadSettings(settings);
        settings.endGroup();
        UpdateUi();
    }
}

bool MainWindow::Save()
{
    const QString model = QString::fromStdString(CProductID::GetModelNameFromBoardID(mBoardID));
    // The suggested name is "<model> Setup" in the home directory.
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("Save Device Settings to File"), QStringLiteral("%1/%2 Setup").arg(QDir::homePath(), model));
    if (fileName.isEmpty()) {
        return false;
    }
    QFile file(fileName);
    // Opening for writing checks that the file can be written and creates or empties it. It is
    // closed before QSettings writes it by name.
    if (!file.open(QFile::WriteOnly | QFile::Text)) {
        QMessageBox::warning(this, tr("ORV Tolvi-Setup"),
                             tr("Cannot open file %1:\n%2.").arg(fileName, file.errorString()),
                             QMessageBox::Ok);
        return false;
    }
    file.close();
    // QSettings writes its changes at the latest when it is destroyed at the end of this method.
    QSettings settings(fileName, QSettings::IniFormat);
    if (mCmdEngine && mCmdEngine->IsConnected() && mDevice) {
        settings.beginGroup(model);
        mDevice->SaveSettings(settings);
        settings.endGroup();
    }
    // true is also returned when no device was connected, leaving the chosen file empty.
    return true;
}
