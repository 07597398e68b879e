#include "UploadClaim.h"

#include "AppTypes.h"
#include "CCmdEngine.h"
#include "UserPreferences.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutexLocker>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

namespace {

const QString kPendingKey = QStringLiteral("pendingUploadRelease");
const QString kCommittedKey = QStringLiteral("pendingUploadReleaseCommitted");
// Long enough for another copy's change of the record; a copy that died holding the lock leaves
// it stale at once (its process is gone). A user action on the window waits less (WaitScope).
constexpr int kRecordLockWaitMs = 5000;
// The device's commit state while it writes the image.
constexpr unsigned int kCommitRunning = 1;

// The lock wait that the scope of the calling thread still allows, if a scope lives.
thread_local UploadClaim::WaitScope* tWaitScope = nullptr;

std::atomic<bool> gLockWaitsStopped{false};
// A lock wait looks at the stop this often.
constexpr int kLockWaitSliceMs = 20;

// Entries this run dropped from its own view of the record but could not drop on disk (the lock
// was busy): they go with the next change that gets the lock, and until then no held release
// takes them for this run's claim.
QMutex gOwedMutex;
QStringList gOwedDrops;

QStringList OwedDrops()
{
    QMutexLocker lock(&gOwedMutex);
    return gOwedDrops;
}

struct RecordOnDisk
{
    QStringList pending;
    QStringList committed;

    QStringList& List(const QString& key) { return key == kPendingKey ? pending : committed; }
};

// The lock every copy of the program takes around a change of the record. Not the store's own
// "<file>.lock": QSettings takes that one inside sync().
class RecordLock
{
public:
    RecordLock()
        : mLock(LockPath())
    {
        const QDeadlineTimer deadline(tWaitScope ? tWaitScope->RemainingMs() : kRecordLockWaitMs);
        mHeld = mLock.tryLock(0);
        while (!mHeld && !deadline.hasExpired() && !gLockWaitsStopped) {
            mHeld = mLock.tryLock(int(std::min<qint64>(kLockWaitSliceMs, deadline.remainingTime())));
        }
        if (!mHeld) {
            // Once the action has waited in vain, its later changes do not wait again.
            if (tWaitScope) {
                tWaitScope->WaitedInVain();
            }
            qWarning() << "The update claim's record is locked by another copy of the program";
        }
    }
    bool Held() const { return mHeld; }

private:
    static QString LockPath()
    {
        const QString store = orv::userPreferences().fileName();
        QDir().mkpath(QFileInfo(store).absolutePath());
        return store + QStringLiteral(".record-lock");
    }

    QLockFile mLock;
    bool mHeld = false;
};

// The record as the file holds it now; none when the file is there but could not be read, so
// that no change is made from a record that lost entries. QSettings re-reads a file only when its
// size or modification time changed, and two writes can share both: a copy of the file is read
// instead.
std::optional<RecordOnDisk> ReadRecord()
{
    QFile store(orv::userPreferences().fileName());
    if (!store.exists()) {
        return RecordOnDisk{};
    }
    QTemporaryFile copy;
    if (!store.open(QIODevice::ReadOnly) || !copy.open() || copy.write(store.readAll()) < 0 ||
        !copy.flush()) {
        return std::nullopt;
    }
    copy.close();
    const QSettings settings(copy.fileName(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        return std::nullopt;
    }
    return RecordOnDisk{settings.value(kPendingKey).toStringList(),
                        settings.value(kCommittedKey).toStringList()};
}

// Both keys are written as read under the lock, so the store's cached copy of another copy's
// older record never goes back to the file.
bool WriteRecord(QSettings& settings, const RecordOnDisk& record)
{
    const auto put = [&settings](const QString& key, const QStringList& list) {
        if (list.isEmpty()) {
            settings.remove(key);
        } else {
            settings.setValue(key, list);
        }
    };
    put(kPendingKey, record.pending);
    put(kCommittedKey, record.committed);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Runs `write` on the record as the file holds it, under the record's lock; false when the lock
// or the record could not be had, or `write` failed.
bool WithRecord(const std::function<bool(RecordOnDisk&)>& write)
{
    const RecordLock lock;
    if (!lock.Held()) {
        return false;
    }
    std::optional<RecordOnDisk> record = ReadRecord();
    if (!record) {
        return false;
    }
    const QStringList owed = OwedDrops();
    for (const QString& serial : owed) {
        record->pending.removeAll(serial);
        record->committed.removeAll(serial);
    }
    if (!write(*record)) {
        return false;
    }
    QMutexLocker owedLock(&gOwedMutex);
    for (const QString& serial : owed) {
        gOwedDrops.removeAll(serial);
    }
    return true;
}

// One read-modify-write of a list in the record, on disk before it returns; false when the
// change could not be made (the record is as it was).
bool Change(const std::function<void(RecordOnDisk&)>& change)
{
    return WithRecord([&change](RecordOnDisk& record) {
        const RecordOnDisk before = record;
        change(record);
        if (record.pending == before.pending && record.committed == before.committed &&
            OwedDrops().isEmpty()) {
            return true;
        }
        QSettings settings = orv::userPreferences();
        return WriteRecord(settings, record);
    });
}

bool Change(const QString& key, const std::function<void(QStringList&)>& change)
{
    return Change([&key, &change](RecordOnDisk& record) { change(record.List(key)); });
}

// The store is replaced whole on each write, so a read needs no lock. Entries owed a drop are
// not there for this run.
QStringList Read(const QString& key)
{
    QStringList list;
    if (std::optional<RecordOnDisk> record = ReadRecord()) {
        list = record->List(key);
    } else {
        QSettings settings = orv::userPreferences();
        settings.sync();
        list = settings.value(key).toStringList();
    }
    for (const QString& serial : OwedDrops()) {
        list.removeAll(serial);
    }
    return list;
}

} // namespace

void UploadClaim::StopLockWaits(bool stop)
{
    gLockWaitsStopped = stop;
}

UploadClaim::ClaimResult UploadClaim::Claim(const QString& serial)
{
    // A claim that no record names could never be released by a later run.
    if (serial.isEmpty() || !Record(serial)) {
        return ClaimResult::NotRecorded;
    }
    mEngine->SetModuleUploadRequest(1);
    unsigned int request = 0;
    const eResult_t readBack = mEngine->GetModuleUploadRequest(request);
    if (readBack != eResultOK) {
        const bool unanswered = readBack == eResultTimeout || readBack == eResultDisconnected ||
                                mEngine->RequestsEndedByTimeout();
        // The device may have taken the claim: give it back now, or leave it to the record. A round
        // that ended at the lost answer lets this one request through, after the link's resync.
        if (mEngine->RequestsEndedByTimeout()) {
            mEngine->ReopenAfterTimeout();
        }
        if (mEngine->SetModuleUploadRequest(0) == eResultOK) {
            Forget(serial);
        }
        return unanswered ? ClaimResult::Unanswered : ClaimResult::Lost;
    }
    if (request != 1) {
        Forget(serial);
        return ClaimResult::NotGranted;
    }
    QMutexLocker lock(&mMutex);
    mHeldSerial = serial;
    mUpdatingSerial.clear();
    mStartVersion.clear();
    return ClaimResult::Granted;
}

UploadClaim::ReleaseResult UploadClaim::Release(const QString& serial, bool held)
{
    if (serial.isEmpty()) {
        return ReleaseResult::Failed;
    }
    if (held && RunsNewFirmware(serial)) {
        // Back with its new firmware: a claim it still holds goes back (never the failed state)
        // before its entry goes.
        unsigned int request = 1;
        if (mEngine->GetModuleUploadRequest(request) != eResultOK ||
            (request != 0 && mEngine->SetModuleUploadRequest(0) != eResultOK)) {
            return ReleaseResult::Failed;
        }
        Forget(serial);
        SettleStartRecord(serial);
        return ReleaseResult::Installed;
    }
    if (held) {
        unsigned int request = 1;
        if (mEngine->GetModuleUploadRequest(request) != eResultOK) {
            return ReleaseResult::Failed;
        }
        if (request == 0) {
            Forget(serial);
            SettleStartRecord(serial);
            return ReleaseResult::Released;
        }
    }
    // Both writes are made sure of by the engine: a lost answer (a device still leaving its Kermit
    // receiver after a cancelled transfer loses the first request) costs a try, not the release.
    if (!CommitAccepted(serial)) {
        mEngine->SetModuleFirmwareUpdateState(eFWUpdateFailed);
    }
    if (mEngine->SetModuleUploadRequest(0) != eResultOK) {
        return ReleaseResult::Failed;
    }
    if (CommitMayBeRunning(serial)) {
        ForgetClaimKeepingCommitNote(serial);
    } else {
        Forget(serial);
    }
    if (held) {
        SettleStartRecord(serial);
    }
    QMutexLocker lock(&mMutex);
    if (mHeldSerial == serial) {
        mHeldSerial.clear();
    }
    return ReleaseResult::Released;
}

// The outcome of the chain that left the device's entry is known once the entry is settled.
void UploadClaim::SettleStartRecord(const QString& serial)
{
    QMutexLocker lock(&mMutex);
    if (mUpdatingSerial == serial) {
        mUpdatingSerial.clear();
        mStartVersion.clear();
    }
}

void UploadClaim::Remember()
{
    QMutexLocker lock(&mMutex);
    if (!mHeldSerial.isEmpty()) {
        Record(mHeldSerial);
        mHeldSerial.clear();
    }
}

bool UploadClaim::CommitMayBeRunning(const QString& serial)
{
    if (!CommitAccepted(serial)) {
        return false;
    }
    unsigned int state = 0;
    if (mEngine->GetModuleImageCommitState(state) != eResultOK) {
        return true;
    }
    if (state == kCommitRunning) {
        return true;
    }
    Change(kCommittedKey, [&serial](QStringList& list) { list.removeAll(serial); });
    return false;
}

// The commit note stays with the device whose commit may still run, so that no later release
// writes the failed state to it.
void UploadClaim::ForgetClaimKeepingCommitNote(const QString& serial)
{
    if (!Change(kPendingKey, [&serial](QStringList& list) { list.removeAll(serial); })) {
        qWarning()
            << "The update claim's entry could not be dropped; the device's next connection settles it";
    }
}

bool UploadClaim::NoteCommitRequested()
{
    const QString serial = HeldSerial();
    return !serial.isEmpty() && RecordCommit(serial);
}

void UploadClaim::NoteCommitRefused()
{
    const QString serial = HeldSerial();
    if (!serial.isEmpty()) {
        Change(kCommittedKey, [&serial](QStringList& list) { list.removeAll(serial); });
    }
}

QString UploadClaim::WritePreferences(const std::function<void(QSettings&)>& write)
{
    const RecordLock lock;
    if (!lock.Held()) {
        return QStringLiteral("another copy of the program holds the preferences' lock");
    }
    std::optional<RecordOnDisk> record = ReadRecord();
    if (!record) {
        return QStringLiteral("the preferences file %1 could not be read")
            .arg(orv::userPreferences().fileName());
    }
    QSettings settings = orv::userPreferences();
    write(settings);
    // The owed drops go with this write.
    const QStringList owed = OwedDrops();
    for (const QString& serial : owed) {
        record->pending.removeAll(serial);
        record->committed.removeAll(serial);
    }
    if (!WriteRecord(settings, *record)) {
        return settings.status() == QSettings::AccessError
                   ? QStringLiteral("the preferences file %1 could not be written").arg(settings.fileName())
                   : QStringLiteral("the preferences file %1 is not in its format").arg(settings.fileName());
    }
    QMutexLocker owedLock(&gOwedMutex);
    for (const QString& serial : owed) {
        gOwedDrops.removeAll(serial);
    }
    return {};
}

void UploadClaim::NoteStartVersion(const QString& version)
{
    QMutexLocker lock(&mMutex);
    mUpdatingSerial = mHeldSerial;
    mStartVersion = version;
}

void UploadClaim::SettleChain(bool deviceNotBack)
{
    QMutexLocker lock(&mMutex);
    if (!deviceNotBack) {
        mUpdatingSerial.clear();
        mStartVersion.clear();
    }
    mHeldSerial.clear();
}

QString UploadClaim::HeldSerial() const
{
    QMutexLocker lock(&mMutex);
    return mHeldSerial;
}

QString UploadClaim::UpdatingSerial() const
{
    QMutexLocker lock(&mMutex);
    return mUpdatingSerial;
}

QString UploadClaim::StartVersion() const
{
    QMutexLocker lock(&mMutex);
    return mStartVersion;
}

UploadClaim::WaitScope::WaitScope(int maxWaitMs)
    : mOuter(tWaitScope)
    , mDeadline(maxWaitMs)
{
    // A scope inside another keeps the outer one's bound when that is shorter.
    if (mOuter && mOuter->RemainingMs() < maxWaitMs) {
        mDeadline = QDeadlineTimer(mOuter->RemainingMs());
    }
    tWaitScope = this;
}

UploadClaim::WaitScope::~WaitScope()
{
    tWaitScope = mOuter;
}

int UploadClaim::WaitScope::RemainingMs() const
{
    return mInVain ? 0 : int(std::max<qint64>(0, mDeadline.remainingTime()));
}

void UploadClaim::WaitScope::WaitedInVain()
{
    mInVain = true;
    if (mOuter) {
        mOuter->WaitedInVain();
    }
}

bool UploadClaim::RunsNewFirmware(const QString& serial) const
{
    QString version;
    return RunsNewFirmware(serial, version);
}

bool UploadClaim::RunsNewFirmware(const QString& serial, QString& version) const
{
    version.clear();
    QString startVersion;
    {
        QMutexLocker lock(&mMutex);
        if (serial != mUpdatingSerial) {
            return false;
        }
        startVersion = mStartVersion;
    }
    if (mEngine->GetModuleCurrentFirmwareVersion(version) != eResultOK) {
        version.clear();
        return false;
    }
    return !startVersion.isEmpty() && version != startVersion;
}

QStringList UploadClaim::PendingReleases()
{
    return Read(kPendingKey);
}

bool UploadClaim::CommitAccepted(const QString& serial)
{
    return Read(kCommittedKey).contains(serial);
}

bool UploadClaim::IsPending(const QString& serial)
{
    return !serial.isEmpty() && PendingReleases().contains(serial);
}

// One change of both lists. A drop the lock did not let through is owed: it goes with the next
// change that gets the lock, and the entry no longer counts for this run meanwhile.
void UploadClaim::Forget(const QString& serial)
{
    if (serial.isEmpty()) {
        return;
    }
    const bool dropped = Change([&serial](RecordOnDisk& record) {
        record.pending.removeAll(serial);
        record.committed.removeAll(serial);
    });
    if (!dropped) {
        QMutexLocker lock(&gOwedMutex);
        if (!gOwedDrops.contains(serial)) {
            gOwedDrops.append(serial);
        }
    }
}

bool UploadClaim::Record(const QString& serial)
{
    {
        // A new claim of the device replaces a drop still owed for its last one.
        QMutexLocker lock(&gOwedMutex);
        gOwedDrops.removeAll(serial);
    }
    return Change(kPendingKey, [&serial](QStringList& list) {
        if (!serial.isEmpty() && !list.contains(serial)) {
            list.append(serial);
        }
    });
}

bool UploadClaim::RecordCommit(const QString& serial)
{
    return Change(kCommittedKey, [&serial](QStringList& list) {
        if (!list.contains(serial)) {
            list.append(serial);
        }
    });
}

void UploadClaim::SetStartRecord(const QString& serial, const QString& version)
{
    QMutexLocker lock(&mMutex);
    mUpdatingSerial = serial;
    mStartVersion = serial.isEmpty() ? QString() : version;
}
