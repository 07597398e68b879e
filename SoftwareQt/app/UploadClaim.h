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
//   moment of change, under a lock that every copy of the program takes (with a bounded wait)
//   and with the record read from the file itself: two copies of the program may share the store.
//   The store is replaced whole on each write, so reading the record takes no lock.
//   A change that could not be made in time leaves the record as it was; a claim whose entry
//   could not be written is not made. The window's own preferences are written under the same
//   lock (WritePreferences), so they never carry an older record back to the file.
// - A claim needs the device's serial number: without it no record could name the device.
// - The record notes, per device, that its commit request may have been accepted: the note is
//   made before the request goes out and dropped only when the device clearly refuses it (an
//   unanswered request may have been taken), or once the device is seen with no commit running.
//   While noted, the device may hold a committed image, and a release writes upload request 0
//   only, never the failed update state. A release that finds the commit still running (or cannot
//   read its state) drops the claim's entry and keeps the note.
// - A held release (one found in the record, not made by the update in progress) reads first:
//   a device whose upload request is already 0 only loses its entry, since another host may have
//   claimed it since. A device back with its new firmware that still reads 1 gets 0, never the
//   failed state. A held release cannot tell this run's stale claim from a live one another host
//   made after the device restarted; so an entry is never left behind once its drop is known.
// - The start record (the serial and firmware version of the device a chain started on) lives
//   until the chain's outcome is known; it outlives a chain that did not succeed, so that a later
//   return with new firmware can be told apart.
//
// Every verb that talks to the device uses the engine on the calling thread: the caller holds the
// device link (the user-interface thread, or the update stage that owns it).
#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <functional>

class CCmdEngine;

class UploadClaim
{
public:
    enum class ClaimResult
    {
        Granted,
        NotGranted,  // the device read back another value: no upload space, nothing was written
        Lost,        // the read-back was refused: the claim was given back at once (or is held)
        Unanswered,  // as Lost, but the read-back timed out: the device did not answer
        NotRecorded, // no serial number, or the record could not be written: nothing was written
    };

    void SetEngine(CCmdEngine* engine) { mEngine = engine; }

    // While it lives, the record's lock is waited for on this thread for at most maxWaitMs in all;
    // after one wait in vain no later change of the scope waits (it is skipped, as at a time-out).
    // Without a scope a change waits up to 5 s. Scopes nest, the shorter bound holding.
    class WaitScope
    {
    public:
        explicit WaitScope(int maxWaitMs);
        ~WaitScope();
        WaitScope(const WaitScope&) = delete;
        WaitScope& operator=(const WaitScope&) = delete;

        int RemainingMs() const;
        // A wait of this scope ran out: no later one of it, or of the scopes around it, waits.
        void WaitedInVain();

    private:
        WaitScope* mOuter;
        QDeadlineTimer mDeadline;
        bool mInVain = false;
    };

    // While set, a wait for the record's lock ends at once, as at a time-out: the program is closing
    // and joins the threads that may be waiting. A change it cuts short is treated as one the lock
    // held back (a drop is owed, see Forget).
    static void StopLockWaits(bool stop);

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

    // The connected device has its commit noted and reports it running, or cannot say; a device
    // seen with no commit running loses its note.
    bool CommitMayBeRunning(const QString& serial);
    // The device's commit request is about to go out; false when the note could not be made.
    bool NoteCommitRequested();
    // The device clearly refused its commit request.
    void NoteCommitRefused();
    // The firmware version of the claimed device when its update chain started.
    void NoteStartVersion(const QString& version);
    // The chain has ended (a device that came back had its entry settled by the clean-up stage,
    // with the device). The start record stays only when the device did not come back in time.
    void SettleChain(bool deviceNotBack);
    // Sets the start record: the device's return after its chain is still to be told (an empty
    // serial: it has been told).
    void SetStartRecord(const QString& serial, const QString& version);

    // The serial number of the device this run claimed and has not settled; empty when none.
    QString HeldSerial() const;
    // The serial number of the device the last chain started on, until its outcome is known.
    QString UpdatingSerial() const;
    // Its firmware version when the chain started; empty when unknown.
    QString StartVersion() const;
    // The record as it is on disk.
    static QStringList PendingReleases();
    static bool CommitAccepted(const QString& serial);
    static bool IsPending(const QString& serial);
    // Adds the device to the record (before its claim is written); false when it could not be
    // written in time.
    static bool Record(const QString& serial);
    // Drops the entry (and its commit note) from the record, in one change. When the lock is not
    // had in time the drop is owed: made with the next change, and the entry is not read meanwhile.
    static void Forget(const QString& serial);
    // Writes other preferences to the store under the record's lock, with the record as it is on
    // disk; the cause when nothing was written (the lock not had in time, the file unreadable or
    // not writable), else empty.
    static QString WritePreferences(const std::function<void(QSettings&)>& write);

    // The connected device is the one the last chain started on, and its firmware version now
    // differs from the one at the start (an unknown start version never counts as changed).
    bool RunsNewFirmware(const QString& serial) const;
    // As above; `version` is the version the device reports, empty when it could not be read.
    bool RunsNewFirmware(const QString& serial, QString& version) const;

private:
    void SettleStartRecord(const QString& serial);
    static void ForgetClaimKeepingCommitNote(const QString& serial);
    static bool RecordCommit(const QString& serial);

    CCmdEngine* mEngine = nullptr;
    mutable QMutex mMutex;
    QString mHeldSerial;
    QString mUpdatingSerial;
    QString mStartVersion;
};
