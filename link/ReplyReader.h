#pragma once

#include <QByteArray>

#include <atomic>
#include <deque>
#include <functional>

class QIODevice;

// Reads instrument replies from a serial port or a TCP socket, one line per
// query, and takes a line for a query's reply only when every earlier reply
// is known to have come.
//
// Lines. A reply is complete at its newline and must begin within the read
// window; once begun, reading goes on while bytes keep coming (each gap
// shorter than a window, kMaxReplyMs in all). A line is at most
// kMaxReplyBytes long; a longer one is nobody's reply. The device's read
// buffer is bounded (kReadBufferBytes) and a discard reads a bounded amount.
//
// Learning the identity. Until the instrument's identity is known (a fresh
// link) the first line in a query's window is its reply, and after a window
// without one the line is let fall quiet for a further window before the next
// write (settle). Two "*IDN?" replies, each in its own window, that give the
// same text (with a letter, 4 characters at least) make it known.
//
// In step, a line in a query's window is its reply, unless it does not fit
// the query (the caller's test, e.g. a number for a numeric key) or it is the
// identity, which only an identity query takes. A line that comes (or begins)
// outside every window is dropped. A window that ends without a reply, a
// line that does not fit, and a link opened again put the reader out of step.
//
// Out of step no query is written but "*IDN?" (readyForQuery says no). The
// instrument answers in order: an identity line answers the oldest identity
// ask still counted, and everything written before that ask is done. Every
// other line is dropped. The reader is in step again when an identity pays
// the last ask counted. An ask not answered within kAskExpiryMs is forgotten
// (a lost ask cannot be told from a late one); forgetting never puts the
// reader in step. It asks at once on falling out of step and waits one window
// for the identity; it asks at most once per tick (beginTick), and not again
// while an ask is counted: a late instrument is let answer it, and a lost ask
// is forgotten in its time. Asks that keep being forgotten
// while other lines come (kMissedAsksToForget in a row) mean the identity
// has changed: it is learnt again, and no query is written until it is.
class ReplyReader
{
public:
    static constexpr int kMaxReplyBytes = 4096;
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    static constexpr int kMaxReplyMs = 1000;
    // Longest single wait, so that a stop request is seen soon.
    static constexpr int kWaitSliceMs = 50;
    static constexpr int kAskExpiryMs = 3000;
    static constexpr int kMaxAsks = 32;
    static constexpr int kMissedAsksToForget = 3;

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
    // Without a writer the reader never asks; out of step it then waits for
    // what it cannot have, and readyForQuery stays false.
    void setAskWriter(AskWriter writer) { m_writeAsk = std::move(writer); }
    void setClock(Clock clock);
    void setWindow(int ms) { m_windowMs = ms; }
    int window() const { return m_windowMs; }
    void setAskExpiryMs(int ms) { m_askExpiryMs = ms; }

    // A tick of the worker begins: the identity may be asked once in it.
    void beginTick() { m_askedThisTick = false; }
    // Before a query is written: reads what has come, and out of step asks
    // the identity (when allowed) and waits one window for it. True when the
    // query may be written; false when it is to get no reply, unwritten.
    bool readyForQuery();
    // After the tick's commands: while the identity is being learnt and a
    // first reply to "*IDN?" is in, asks it again to confirm it.
    void endTick();
    // One reply line within the window for `query` (the command as written).
    // On Complete `line` holds the bytes up to and including the newline; on
    // every other result it is empty.
    Result readLine(QByteArray *line, const QByteArray &query, const Fits &fits = Fits());

    // Reads away every byte that has arrived so far (bounded): identities pay
    // asks, other lines are dropped (in step they put the reader out of step).
    void discardInput();
    // While the identity is being learnt: after a window without a reply,
    // waits out one further window discarding what comes.
    void settle();

    // A link opened or opened again: buffers and asks are dropped; with the
    // identity known, the reader is out of step (replies to queries written
    // before may still come).
    void reset();
    // Another instrument may answer: the identity is learnt afresh.
    void forgetIdentity();

    bool inStep() const { return m_identity.isEmpty() ? !m_relearn : m_inStep; }
    QByteArray identity() const { return m_identity; }
    // Asks written since the reader fell out of step, not yet answered.
    int asksCounted() const { return int(m_asks.size()); }
    bool needsSettle() const { return m_unsettled; }
    // The reader's clock, and when the instrument last answered on it (an
    // identity or a reply taken).
    qint64 clockMs() const { return m_clock(); }
    qint64 lastAnswerMs() const { return m_lastAnswerMs; }

    static const QByteArray &identityQuery();

private:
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
    bool isIdentity(const QByteArray &line, bool overlong) const;
    // A line outside every window, or out of step: pays an ask or is dropped.
    void routeLine(const QByteArray &line, bool overlong);
    void goOutOfStep();
    bool mayAsk() const;
    // Writes the identity query and waits one window for the reader to be in step.
    void ask();
    // Reads lines for up to one window, routing them, until the reader is in step.
    void awaitStep();
    void learn(const QByteArray &reply, const QByteArray &query);
    // The identity is being learnt again: asks it, read as while learning.
    bool relearn();
    // readLine, also while the identity is being learnt again (its asks).
    Result read(QByteArray *line, const QByteArray &query, const Fits &fits);

    QIODevice *m_device = nullptr;
    std::function<bool()> m_alive;
    AskWriter m_writeAsk;
    Clock m_clock;
    const std::atomic<bool> *m_stop = nullptr;
    int m_windowMs;
    int m_askExpiryMs = kAskExpiryMs;
    QByteArray m_inbox; // the load read from the device
    int m_inboxPos = 0; // where its unsplit rest begins
    QByteArray m_partial; // the line in progress, at most kMaxReplyBytes + 1 bytes
    bool m_partialOverlong = false;
    bool m_partialUnasked = false; // the line in progress began outside every window
    bool m_lineUnasked = false; // so did the line nextLine gave last

    QByteArray m_identity; // trimmed; empty while it is being learnt
    QByteArray m_candidate; // a first "*IDN?" reply, while learning
    bool m_relearn = false; // learnt again after it stopped matching
    bool m_unsettled = false; // learning: a window ended without a reply
    bool m_inStep = true;
    std::deque<qint64> m_asks; // when each ask counted was written, oldest first
    // Identities that may still come for asks written before the last reply
    // that did not come (or lost): they are answered first.
    int m_oldIdentities = 0;
    int m_missedAsks = 0; // asks in a row repeated while other lines came
    bool m_inAskWindow = false; // waiting in the window of the newest ask
    qint64 m_lastAnswerMs = -1;
    bool m_askedThisTick = false;
    qint64 m_lastInputMs = 0; // when bytes last came in
    qint64 m_lastOtherLineMs = -1; // when a line other than the identity last came
};
