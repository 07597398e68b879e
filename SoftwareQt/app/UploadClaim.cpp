#include "UploadClaim.h"

#include "AppTypes.h"
#include "CCmdEngine.h"
#include "UserPreferences.h"

#include <QMutexLocker>

#include <functional>

namespace {

const QString kPendingKey = QStringLiteral("pendingUploadRelease");
const QString kCommittedKey = QStringLiteral("pendingUploadReleaseCommitted");

// One read-modify-write of a list in the store, synced to disk before it returns.
void Change(const QString& key, const std::function<void(QStringList&)>& change)
{
    QSettings settings = orv::userPreferences();
    settings.sync();
    QStringList list = settings.value(key).toStringList();
    const QStringList before = list;
    change(list);
    if (list == before) {
        return;
    }
    if (list.isEmpty()) {
        settings.remove(key);
    } else {
        settings.setValue(key, list);
    }
    settings.sync();
}

QStringList Read(const QString& key)
{
    QSettings settings = orv::userPreferences();
    settings.sync();
    return settings.value(key).toStringList();
}

} // namespace

UploadClaim::ClaimResult UploadClaim::Claim(const QString& serial)
{
    Record(serial);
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
    if (!CommitAccepted(serial)) {
        mEngine->SetModuleFirmwareUpdateState(eFWUpdateFailed);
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

void UploadClaim::NoteCommitAccepted()
{
    const QString serial = HeldSerial();
    if (!serial.isEmpty()) {
        RecordCommit(serial);
    }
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

void UploadClaim::Record(const QString& serial)
{
    Change(kPendingKey, [&serial](QStringList& list) {
        if (!serial.isEmpty() && !list.contains(serial)) {
            list.append(serial);
        }
    });
}

void UploadClaim::RecordCommit(const QString& serial)
{
    Change(kCommittedKey, [&serial](QStringList& list) {
        if (!list.contains(serial)) {
            list.append(serial);
        }
    });
}
