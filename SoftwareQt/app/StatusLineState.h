// The window's status line as one value: what it says and why it says it. The window writes the
// line only through this class; each text is said with its kind, and every rule that depends on
// what the line says asks the kind, never the text.
// - Connection: the connection's own texts, "Connected to module" or, while a value shown is late,
//   that the device is losing answers (SayConnection). Any other text replaces them at once.
// - Scan: the texts of a scan and of a connection's tries (SayScan). Not said while the update
//   holds the line: its end is held, or it waits for the restarting device (the window answers
//   that through the UpdateHolds function it gives).
// - Outcome: how something the user or a worker asked for ended: a refusal, a failure, a result
//   (SayOutcome).
// - Update: the firmware update's progress, its end or its wait (SayUpdate), said whatever holds
//   the line.
// - Closing: the close's texts (SayClosing). From the first one on, no text of another kind is said.
// Any text but the connection's is an outcome the connection's texts give way to: it is held for
// kOutcomeHeldMs from when it was said, or until the user acts again (UserActed); the same text
// said again while held keeps its time, and once the user acted it is a new one.
// Used on the user-interface thread only.
#pragma once

#include "UpdateProgress.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

class StatusLineState
{
public:
    enum class Kind
    {
        Connection,
        Scan,
        Outcome,
        Update,
        Closing,
    };

    static constexpr qint64 kOutcomeHeldMs = 10000;

    // show puts a text on the line; updateHolds tells whether the update holds the line.
    StatusLineState(std::function<void(const UpdateEndText&)> show, std::function<bool()> updateHolds);

    void SayConnection(bool losingAnswers);
    // A connection's try ended connected: the connection's text, which as a scan's yields to the
    // update's hold.
    void SayConnectionMade(bool losingAnswers);
    void SayScan(const QString& text);
    void SayOutcome(const QString& text);
    void SayUpdate(const UpdateEndText& text);
    void SayClosing(const QString& text);

    // The connection's text once a value shown is late, and back once none is, over anything but
    // a held outcome or the update's hold; nothing while no device is connected.
    void FollowLateValues(bool connected, bool losingAnswers);
    // The user pressed a button or chose an action: the last outcome no longer stands, and the
    // connection's text comes back (unless the update holds the line) until this one says its own.
    void UserActed(bool connected, bool losingAnswers);
    // A device being sought: what was said of the last one's connection no longer holds.
    void ForgetConnection();

    Kind kind() const { return mKind; }
    bool Closing() const { return mKind == Kind::Closing; }
    bool UpdateHolds() const { return mUpdateHolds(); }
    // An outcome stands on the line against the connection's texts.
    bool OutcomeHeld() const;

    static QString ConnectedText();
    static QString LosingAnswersText();

private:
    void Say(Kind kind, const UpdateEndText& text);

    std::function<void(const UpdateEndText&)> mShow;
    std::function<bool()> mUpdateHolds;
    Kind mKind = Kind::Scan;
    QString mText;
    // Of a connection text: whether it says that answers are being lost.
    bool mLosingSaid = false;
    QElapsedTimer mOutcomeShown;
    bool mOutcomeReleased = false;
};
