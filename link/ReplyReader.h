#pragma once

#include "OwedAsks.h"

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
// kMaxReplyBytes long. The device's read buffer is bounded
// (kReadBufferBytes) and a discard reads a bounded amount. A line that is
// exactly the identity is one identity, the identity k times over (line ends
// lost) is k; a line that begins with the identity and goes on is nobody's
// reply; one that only contains it is an ordinary line.
//
// In step, a line in a query's window is its reply, unless it does not fit
// the query (the caller's test; for "*IDN?" anything but the identity; for
// "*ODN?" an empty line), begins with the identity and goes on, or is the
// identity, which only "*IDN?" and "*ODN?" take ("*ODN?" only while no old
// identity is owed, until its own reply has been seen). An identity query
// may take an old identity, its own reply still to come: the count stays. A
// reply other than the identity clears the old identities. A line that
// comes, or begins, outside every window is dropped (an identity answers one
// owed). The reader falls out of step on NoReply (a window without its
// reply), Misfit (a line that is not the query's), Overlong, LinkGone,
// Stopped, and when the link is opened again or made anew.
//
// Out of step no query is written but the reader's own "*IDN?" (an ask;
// readyForQuery says no). What is owed is a queue of ask times, oldest first:
// the old identities (asked before the last reply that did not come), then
// the asks. An "*IDN?" of the caller that fails is owed as an ask, and so is
// an "*ODN?" unless its reply has been seen to differ from the identity. The
// instrument answers in order, so identities answer what is owed oldest
// first, and lines with other text answer nothing:
//  - in step again when an identity answers the last ask, or answers an ask
//    within the newest ask's window (it answers an ask written after the
//    reply that did not come: the asks still owed become old identities);
//    either only as the last line come so far;
//  - a line with other text (once the identities in it are taken away, and
//    not a piece of the identity) is the reply to the query that did not
//    come: the old identities are cleared. Empty, blank and overlong lines
//    and pieces of the identity clear nothing;
//  - nothing owed is forgotten over silences and reopened links, except when
//    kOnTimeAsks asks in a row are each answered by one identity alone in its
//    window (nothing else buffered, no query or other line between): the
//    instrument answers on time, what was asked more than kLostAskMs before
//    is lost for good, and the reader is in step, the rest owed as old
//    identities.
//
// When to ask. At once on falling out of step, and again at once while
// identities (glued to other lines too) keep coming; otherwise at most once
// a tick (beginTick) and not within kAskRepeatMs of the newest ask. Never
// more than kMaxAsksPerTick a tick. Out of step, readyForQuery asks before a
// query's turn and endTick after the tick's commands.
//
// The identity. A new link forgets its text only: the counts stay, as the
// same instrument may still answer what was written before. While the text is
// unknown the reader learns it: a line that is one text repeated k times
// counts as that text, and a usable text (kMinIdentityChars or more, with a
// letter) twice in a row is the identity. No line answers anything until
// then; the two lines then answer what is owed, as the identities they were.
// kMissedAsksToRelearn asks in a row without an identity (a caller's "*IDN?"
// given other text among them), other text in the window of the last, mean
// another instrument: the text is learnt again, and asked for at once.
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
    static constexpr int kMissedAsksToRelearn = 2;
    static constexpr int kMinIdentityChars = 4;
    static constexpr int kOnTimeAsks = 3;
    static constexpr qint64 kLostAskMs = OwedAsks::kSpanMs;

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
    // A new link: the identity's text is learnt afresh (another instrument
    // may answer), the counts are kept, and the reader asks at once.
    void forgetIdentity();

    bool inStep() const { return m_inStep; }
    QByteArray identity() const { return m_identity; }
    // Asks written since the reader fell out of step, not yet answered.
    int asksCounted() const { return m_owed.asks(); }
    int oldIdentities() const { return m_owed.old(); }
    // The reader's clock, and when the instrument last answered on it (an
    // identity or a reply taken).
    qint64 clockMs() const { return m_clock(); }
    qint64 lastAnswerMs() const { return m_lastAnswerMs; }

    static const QByteArray &identityQuery();

private:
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
    bool nothingBuffered() const;
    // A line outside every window, or out of step: answers what is owed,
    // clears the old identities, or is dropped.
    void routeLine(const QByteArray &line, bool overlong);
    // A line while the identity's text is unknown.
    void learn(const QByteArray &text);
    // The instrument answered an ask (or seems to, while learning).
    void heard();
    // `count` identities came: they answer the oldest of what is owed.
    void answer(int count);
    void goInStep();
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
    QByteArray m_candidate; // the last usable text, while learning
    int m_candidateTimes = 0; // how often the line gave it
    int m_modelIsIdentity = -1; // "*ODN?" gives the identity: 1, it does not: 0, not seen: -1
    bool m_inStep = false;
    OwedAsks m_owed;
    qint64 m_newestAskMs = -1; // when the newest ask was written
    bool m_askDue = false; // fell out of step: ask at once
    bool m_answeredSinceAsk = false; // an identity came since the newest ask
    bool m_inAskWindow = false; // waiting in the window of the newest ask
    int m_asksThisTick = 0;
    int m_missedAsks = 0; // asks in a row without an identity
    int m_onTimeChain = 0; // asks in a row answered by one identity alone in their window
    int m_linesInAskWindow = 0; // lines routed in it
    bool m_loneIdentity = false; // the last line routed was one identity
    qint64 m_lastAnswerMs = -1;
    bool m_otherInAskWindow = false; // a line with other text came in it
};
