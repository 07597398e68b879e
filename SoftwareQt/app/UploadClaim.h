// The claim of a device's upload space by a firmware update, and the record that outlives the
// program for it.
//
// Contract:
// - The record ("pendingUploadRelease" in the user's preferences) lists, by serial number, every
//   device this computer claimed and has not seen released. An entry is added, synced to disk,
//   before the claim is written to the device, and dropped only once the device's upload request
//   is known to be 0 or the device came back with its new firmware. So a kill, crash, power loss
//   or close at any moment leaves the entry, and the device's next connection settles it.
// - Entries are added and removed one at a time, each a read-modify-write of the store at the
//   moment of change: two copies of the program may share the store.
// - The record notes, per device, that its commit request was accepted: from then on the device
//   may hold a committed image, and a release writes upload request 0 only, never the failed
//   update state.
// - A held release (one found in the record, not made by the update in progress) reads first:
//   a device whose upload request is already 0 only loses its entry, since another host may have
//   claimed it since.
// - The start record (the serial and firmware version of the device a chain started on) lives
//   until the chain's outcome is known; it outlives the chain only when the device did not come
//   back in time, so that a late return with new firmware can be told apart.
//
// Every verb that talks to the device uses the engine on the calling thread: the caller holds the
// device link (the user-interface thread, or the update stage that owns it).
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

class CCmdEngine;

class UploadClaim
{
public:
    enum class ClaimResult
    {
        Granted,
        NotGranted, // the device read back another value: no upload space, nothing was written
        Lost,       // the read-back was refused: the claim was given back at once (or is held)
        Unanswered, // as Lost, but the read-back timed out: the device did not answer
    };

    void SetEngine(CCmdEngine* engine) { mEngine = engine; }

    // Records the device, writes upload request 1 and reads it back.
    ClaimResult Claim(const QString& serial);
    enum class ReleaseResult
    {
        Failed,    // the device may still hold the claim; its entry stays
        Released,  // the device's upload request is known to be 0; its entry is gone
        Installed, // the device the last chain started on came back late with its new firmware
    };

    // Gives the connected device's claim back: the failed update state unless its commit was
    // accepted (sent or not, the request follows), then upload request 0. A held release reads
    // the request first.
    ReleaseResult Release(const QString& serial, bool held);
    // The claim is left to the device's next connection: its entry stays in the record, and this
    // run no longer counts it as its own.
    void Remember();

    // The device's commit request was accepted.
    void NoteCommitAccepted();
    // The firmware version of the claimed device when its update chain started.
    void NoteStartVersion(const QString& version);
    // The chain has ended. A success drops the entry; the start record stays only when the device
    // did not come back in time.
    void SettleChain(bool succeeded, bool deviceNotBack);

    // The serial number of the device this run claimed and has not settled; empty when none.
    QString HeldSerial() const;
    // The serial number of the device the last chain started on, until its outcome is known.
    QString UpdatingSerial() const;
    // The record as it is on disk.
    static QStringList PendingReleases();
    static bool CommitAccepted(const QString& serial);
    static bool IsPending(const QString& serial);
    // Drops the entry (and its commit note) from the record.
    static void Forget(const QString& serial);

private:
    bool RunsNewFirmware(const QString& serial) const;
    void SettleStartRecord(const QString& serial);
    static void Record(const QString& serial);
    static void RecordCommit(const QString& serial);

    CCmdEngine* mEngine = nullptr;
    mutable QMutex mMutex;
    QString mHeldSerial;
    QString mUpdatingSerial;
    QString mStartVersion;
};
