#pragma once

#include <QByteArray>

#include <atomic>
#include <functional>

class QIODevice;

// Reads instrument replies from a serial port or a TCP socket, one line per
// query, and takes a line for a query's reply only when every earlier reply
// is known to have come (the reader is in step).
//
// Lines. A reply is complete at its newline and must begin within the read
// window; once begun, reading goes on while bytes keep coming (each gap
// shorter than a window, kMaxReplyMs in all). A line is at most
// kMaxReplyBytes long; a longer one is nobody's reply. The device's read
// buffer is bounded (kReadBufferBytes) and a discard reads a bounded amount.
//
// In step, a line in a query's window is its reply, unless it does not fit
// the query (the caller's test, e.g. a number for a numeric key; for "*IDN?"
// anything but the identity) or it is the identity, which only "*IDN?" and
// "*ODN?" take ("*ODN?" not while an identity is owed, unless its reply has
// been seen to be the identity). A line that comes, or
// begins, outside every window is dropped. A window that ends without its
// reply, a line that does not fit and a link opened again put the reader out
// of step.
//
// Out of step no query is written but the reader's own "*IDN?" (an ask;
// readyForQuery says no). The instrument answers in order, so an identity
// line (or a line that ends with it: a reply that lost its line end, glued
// to the identity sent next) answers the oldest ask still owed, and
// everything written before that ask is done; every other line is dropped. Asks are counted and never
// forgotten, however long the line is silent or reopened: a late instrument
// may still answer them. The reader is in step again when an identity
// answers the last ask counted, or when an identity comes within the window
// of the newest ask: it then answers an ask written after the reply that did
// not come, and the asks still counted become old identities, answered first
// at the next fault and cleared by the next reply taken in step. A caller's
// "*IDN?" whose window ends without a reply counts as an ask, and so does
// "*ODN?" unless its reply has been seen to differ from the identity; one
// whose reply was not seen yet is paid by the first other line that comes
// (only asks were written after it), which shows that it differs.
//
// When to ask. At once on falling out of step, then one window's wait; again
// at once while identities keep coming and the reader is not yet in step;
// otherwise at most once a tick (beginTick) and not within kAskRepeatMs of
// the newest ask, as an ask may have been lost. Never more than
// kMaxAsksPerTick asks a tick. Out of step, readyForQuery asks before a
// query's turn and endTick after the tick's commands, whichever may.
//
// The identity. It is unknown on a fresh link (forgetIdentity): the reader is
// out of step and asks every tick. Every usable line (kMinIdentityChars or
// more, with a letter, not overlong) then answers the oldest ask, and the
// same text twice in a row is the identity. kMissedAsksToRelearn asks in a
// row that go unanswered while other lines come mean the identity reads
// otherwise now: it is learnt again the same way; the counts stay.
class ReplyReader
{
public:
    static constexpr int kMaxReplyBytes = 4096;
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    static constexpr int kMaxReplyMs = 1000;
    // Longest single wait, so that a stop request is seen soon.
    static constexpr int kWaitSliceMs = 50;
    static constexpr int kAskRepeatMs = 3000;
    static constexpr int kMaxAsksPerTick = 8;
    static constexpr int kMissedAsksToRelearn = 3;
    static constexpr int kMinIdentityChars = 4;

    // Misfit: a line came in the window that does not fit the query.
    enum Result { Complete, NoReply, Overlong, Misfit, Stopped, LinkGone };

    // Writes the identity query to the instrument, with the pause that
    // follows every command; false when it may not or could not be written.
    using AskWriter = std::function<bool(const QByteArray &query)>;
    // Whether a complete line (with its line end) can be the reply asked for.
    using Fits = std::function<bool(const QByteArray &line)>;
    // Milliseconds on a steady clock; tests give their own.
    using Clock = std::function<qint64()>;

    // `stop` asks the reader to give up.
    ReplyReader(int windowMs, const std::atomic<bool> *stop = nullptr);

    // `alive` tells whether the link still carries data (a TCP socket that
    // left the connected state does not).
    void setDevice(QIODevice *device, std::function<bool()> alive = {});
    // Without a writer the reader never asks, and is never in step.
    void setAskWriter(AskWriter writer) { m_writeAsk = std::move(writer); }
    void setClock(Clock clock);
    void setWindow(int ms) { m_windowMs = ms; }
    void setAskRepeatMs(int ms) { m_askRepeatMs = ms; }

    // A tick of the worker begins.
    void beginTick();
    // Before a query is written: reads what has come, and out of step asks
    // (when it may) and waits for the identity. True when the query may be
    // written; false when it is not to be written now.
    bool readyForQuery();
    // After the tick's commands: out of step, asks when it may.
    void endTick();
    // One reply line within the window for `query` (the command as written).
    // On Complete `line` holds the bytes up to and including the newline; on
    // every other result it is empty.
    Result readLine(QByteArray *line, const QByteArray &query, const Fits &fits = Fits());

    // Reads away every byte that has arrived so far (bounded): identities
    // answer asks, other lines are dropped.
    void discardInput();

    // The link was opened again: buffers are dropped, the counts kept; with
    // the identity known the reader is out of step (replies to queries
    // written before may still come).
    void reset();
    // Another instrument may answer: everything is learnt afresh.
    void forgetIdentity();

    bool inStep() const { return m_inStep; }
    QByteArray identity() const { return m_identity; }
    // Asks written since the reader fell out of step, not yet answered.
    int asksCounted() const { return m_asks; }
    int oldIdentities() const { return m_oldIdentities; }
    // The reader's clock, and when the instrument last answered on it (an
    // identity or a reply taken).
    qint64 clockMs() const { return m_clock(); }
    qint64 lastAnswerMs() const { return m_lastAnswerMs; }

    static const QByteArray &identityQuery();

private:
    enum class Paid { Nothing, OldIdentity, Ask };

    // The identity reads otherwise: its text (and the model query's) is
    // learnt again; the counts stay.
    void forgetText();
    bool stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    bool alive() const { return !m_alive || m_alive(); }
    bool deviceOpen() const;
    qint64 now() const { return m_clock(); }
    // Waits up to `ms` for more input (in slices); false on stop or link loss.
    bool waitForInput(int ms);
    // Reads one load of what has arrived, once the last one is split up.
    bool fill();
    // The next complete line of the load read; false when none is complete.
    bool nextLine(QByteArray *line, bool *overlong);
    bool partialOverlong() const;
    // A line outside every window, or out of step: answers an ask or is dropped.
    void routeLine(const QByteArray &line, bool overlong);
    // An identity came: it answers the oldest of what is owed.
    Paid pay();
    // After an identity answered an ask: in step when nothing counted is
    // left, or when it came in the newest ask's window.
    void stepOnAnswer();
    void goOutOfStep();
    bool mayAsk() const;
    // Asks while it may, waiting one window after each for the reader to be in step.
    void ask();
    // Reads lines for up to one window, routing them, until the reader is in step.
    void awaitStep();
    Result read(QByteArray *line, const QByteArray &query, const Fits &fits);

    QIODevice *m_device = nullptr;
    std::function<bool()> m_alive;
    AskWriter m_writeAsk;
    Clock m_clock;
    const std::atomic<bool> *m_stop = nullptr;
    int m_windowMs;
    int m_askRepeatMs = kAskRepeatMs;
    QByteArray m_inbox; // the load read from the device
    int m_inboxPos = 0; // where its unsplit rest begins
    QByteArray m_partial; // the line in progress, at most kMaxReplyBytes + 1 bytes
    bool m_partialOverlong = false;
    bool m_partialUnasked = false; // the line in progress began outside every window
    bool m_lineUnasked = false; // so did the line nextLine gave last

    QByteArray m_identity; // trimmed; empty while it is being learnt
    QByteArray m_candidate; // the last usable answer, while learning
    int m_modelIsIdentity = -1; // "*ODN?" gives the identity: 1, it does not: 0, not seen: -1
    bool m_modelOwed = false; // an "*ODN?" not yet seen went unanswered and is counted as an ask
    bool m_inStep = false;
    int m_asks = 0; // asks written and not answered
    int m_oldIdentities = 0; // identities owed for asks older than the last reply that did not come
    qint64 m_newestAskMs = -1; // when the newest ask was written
    bool m_askDue = false; // fell out of step: ask at once
    bool m_answeredSinceAsk = false; // an identity came since the newest ask
    bool m_inAskWindow = false; // waiting in the window of the newest ask
    int m_asksThisTick = 0;
    int m_missedAsks = 0; // asks in a row repeated while other lines came
    qint64 m_lastAnswerMs = -1;
    qint64 m_lastOtherLineMs = -1; // when a line other than the identity last came
};
