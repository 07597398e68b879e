#include "UploadClaim.h"

#include "AppTypes.h"
#include "CCmdEngine.h"
#include "UserPreferences.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutexLocker>
#include <QTemporaryFile>

#include <functional>
#include <optional>

namespace {

const QString kPendingKey = QStringLiteral("pendingUploadRelease");
const QString kCommittedKey = QStringLiteral("pendingUploadReleaseCommitted");
// Long enough for another copy's change of the record, short enough not to freeze the window; a
// copy that died holding the lock leaves it stale at once (its process is gone).
constexpr int kRecordLockWaitMs = 5000;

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
        mHeld = mLock.tryLock(kRecordLockWaitMs);
        if (!mHeld) {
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
    return record && write(*record);
}

// One read-modify-write of a list in the record, on disk before it returns; false when the
// change could not be made (the record is as it was).
bool Change(const QString& key, const std::function<void(QStringList&)>& change)
{
    return WithRecord([&key, &change](RecordOnDisk& record) {
        const QStringList before = record.List(key);
        change(record.List(key));
        if (record.List(key) == before) {
            return true;
        }
        QSettings settings = orv::userPreferences();
        return WriteRecord(settings, record);
    });
}

QStringList Read(const QString& key)
{
    const RecordLock lock;
    if (std::optional<RecordOnDisk> record = ReadRecord()) {
        return record->List(key);
    }
    QSettings settings = orv::userPreferences();
    settings.sync();
    return settings.value(key).toStringList();
}

} // namespace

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
    // A device still leaving its Kermit receiver loses the first request after a cancelled
    // transfer: an unanswered failed state goes once more, after the link's resync.
    if (!CommitAccepted(serial)) {
        const eResult_t failed = mEngine->SetModuleFirmwareUpdateState(eFWUpdateFailed);
        if (failed == eResultTimeout && !mEngine->RequestsEndedByTimeout()) {
            mEngine->SetModuleFirmwareUpdateState(eFWUpdateFailed);
        }
    }
    if (mEngine->SetModuleUploadRequest(0) != eResultOK) {
        return ReleaseResult::Failed;
    }
    Forget(serial);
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

bool UploadClaim::WritePreferences(const std::function<void(QSettings&)>& write)
{
    return WithRecord([&write](RecordOnDisk& record) {
        QSettings settings = orv::userPreferences();
        write(settings);
        return WriteRecord(settings, record);
    });
}

void UploadClaim::NoteStartVersion(const QString& version)
{
    QMutexLocker lock(&mMutex);
    mUpdatingSerial = mHeldSerial;
    mStartVersion = version;
}

void UploadClaim::SettleChain(bool succeeded, bool deviceNotBack)
{
    QMutexLocker lock(&mMutex);
    if (succeeded && !mUpdatingSerial.isEmpty()) {
        Forget(mUpdatingSerial);
    }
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

bool UploadClaim::RunsNewFirmware(const QString& serial) const
{
    QString startVersion;
    {
        QMutexLocker lock(&mMutex);
        if (serial != mUpdatingSerial) {
            return false;
        }
        startVersion = mStartVersion;
    }
    QString version;
    return !startVersion.isEmpty() && mEngine->GetModuleCurrentFirmwareVersion(version) == eResultOK &&
           version != startVersion;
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

void UploadClaim::Forget(const QString& serial)
{
    Change(kPendingKey, [&serial](QStringList& list) { list.removeAll(serial); });
    Change(kCommittedKey, [&serial](QStringList& list) { list.removeAll(serial); });
}

bool UploadClaim::Record(const QString& serial)
{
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
