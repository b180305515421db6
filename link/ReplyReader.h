#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <atomic>
#include <deque>
#include <functional>

class QIODevice;

// Reads instrument replies from a serial port or a TCP socket, one line per
// query, and keeps late or unsolicited bytes from being taken for the reply
// of a later query.
//
// - A reply is complete at its newline. It must begin within the read window;
//   once it has begun, reading goes on while bytes keep coming (each gap
//   shorter than a window, at most kMaxReplyMs in all), so a reply sent in
//   pieces or byte by byte is still read whole.
// - A reply is at most kMaxReplyBytes long; a longer line is dropped.
// - After a window that ended without a complete reply the line is let fall
//   quiet before the next command is written: a further window is waited
//   out and whatever arrives meanwhile is discarded (`settle`).
// - Unread input is discarded before every write (`discardInput`).
// - The instrument gives one reply per query, in order. A query whose window
//   ended without a complete reply still owes one: the reader counts these
//   replies and drops that many complete lines as they come, whether they
//   come in a later query's window, while the line settles or are discarded
//   before a write, so a reply however late is never taken for a later
//   query's. A line that has been quiet for kQuietForgivesMs before a write
//   is taken to owe nothing more (an instrument that dropped the queries),
//   and a reply still owed kOwedExpiryMs after its window is taken to be
//   lost; at most kMaxOwedReplies are counted.
//
// Keeping in step. The count alone cannot tell a reply one query late from
// a query the instrument ignored while it answers the others on time: both
// give the same lines. So when a line comes in a query's window while a
// reply is owed, the reader asks the instrument for its identity ("*IDN?"),
// whose text it learnt at linking and recognises wherever it comes. The
// instrument answers in order: every line before the identity answers a
// query asked before it, and the line just before it answers the query just
// asked, which therefore keeps its reply. Lines after the identity answer
// the queries written after it, in turn. The identity is waited for one
// window only; until it comes, later lines that are not the identity are
// dropped (at most kOwedExpiryMs). This costs a query the instrument
// ignored its own reply and nothing more; a silent line asks nothing; the
// identity is asked at most once per kMarkerGapMs, and not again while the
// instrument answers late (the identity came after its window) until a reply
// comes on time. An identity that stops being recognised is given up.
//
// The device's own read buffer is bounded as well (kReadBufferBytes), so a
// flooding peer cannot grow the program's memory: what does not fit stays
// in the system's socket buffer, and the excess is dropped as it is read.
class ReplyReader
{
public:
    static constexpr int kMaxReplyBytes = 4096;
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    static constexpr int kMaxReplyMs = 1000;
    // Longest single wait, so that a stop request is seen soon.
    static constexpr int kWaitSliceMs = 50;
    // Quiet line after which replies still owed are no longer waited for:
    // longer than any lateness the reader keeps apart.
    static constexpr int kQuietForgivesMs = 3000;
    static constexpr int kMaxOwedReplies = 32;
    // Age at which a reply still owed is given up as lost.
    static constexpr int kOwedExpiryMs = 3000;
    // Least time between two identity queries asked to keep in step.
    static constexpr int kMarkerGapMs = 2000;

    enum Result { Complete, NoReply, Overlong, Stopped, LinkGone };

    // Writes the identity query to the instrument, with the pause that
    // follows every command; false when it may not or could not be written.
    using MarkerWriter = std::function<bool(const QByteArray &query)>;

    // `stop` asks the reader to give up.
    ReplyReader(int windowMs, const std::atomic<bool> *stop = nullptr);

    // `alive` tells whether the link still carries data (a TCP socket that
    // left the connected state does not).
    void setDevice(QIODevice *device, std::function<bool()> alive = {});
    // Without a writer the reader only counts replies owed.
    void setMarkerWriter(MarkerWriter writer) { m_writeMarker = std::move(writer); }
    void setWindow(int ms) { m_windowMs = ms; }
    int window() const { return m_windowMs; }

    // One reply line within the window for the query `query` (the command as
    // written; the identity query's certain reply is learnt as the marker).
    // On Complete `line` holds the bytes up to and including the newline; on
    // every other result it is empty and the line is marked to be settled
    // before the next write.
    Result readLine(QByteArray *line, const QByteArray &query = QByteArray());

    // Drops every byte that has arrived so far, buffered or still with the
    // system (bounded: a flood that never pauses is cut after a few MB).
    // The lines that end among them pay replies owed; a line quiet for
    // kQuietForgivesMs owes nothing more.
    void discardInput();

    // True when the last read ended without a complete reply.
    bool needsSettle() const { return m_unsettled; }
    // When needed, waits out one further window discarding what comes.
    void settle();
    // Forget that a settle is due and the replies owed (a new link starts clean).
    void reset();
    // Forget the instrument's identity as well (another instrument may answer).
    void forgetMarker() { m_marker.clear(); }
    // The identity text learnt (trimmed), empty while none is known.
    QByteArray marker() const { return m_marker; }
    // Quiet time that forgives the replies owed; tests shorten it.
    void setQuietForgivesMs(int ms) { m_quietForgivesMs = ms; }
    // Age at which a reply owed is given up; tests shorten it.
    void setOwedExpiryMs(int ms) { m_owedExpiryMs = ms; }
    // Least time between identity queries; tests change it.
    void setMarkerGapMs(int ms) { m_markerGapMs = ms; }

    static const QByteArray &markerQuery();

private:
    // A reply owed; `marker` for the identity query asked to keep in step,
    // `identity` for a query whose reply may read like the identity.
    struct Owed
    {
        qint64 since;
        bool marker;
        bool identity;
    };
    // What became of a complete line.
    // Free: the reply looked for; Paid: paid a reply owed; Identity: the
    // identity asked to keep in step; Consumed: came before it; Dropped:
    // overlong with nothing owed.
    enum class Fate { Free, Paid, Identity, Consumed, Dropped };

    bool stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    bool alive() const { return !m_alive || m_alive(); }
    bool deviceOpen() const;
    // Waits up to `ms` for more input (in slices); false on stop or link loss.
    bool waitForInput(int ms);
    // Reads one load of what has arrived, once the last one is split up;
    // false when nothing was read.
    bool fill();
    // The next complete line of the load read; false when none is complete
    // (its start is kept as the line in progress).
    bool nextLine(QByteArray *line, bool *overlong);
    bool partialOverlong() const;
    // Decides a complete line's fate against the replies owed.
    Fate route(const QByteArray &line, bool overlong);
    bool isMarkerText(const QByteArray &line) const;
    bool markerOwed() const;
    bool identityOwed() const;
    bool canResync(const QByteArray &query);
    // Asks the identity and reads until it comes or the window ends; the
    // line just before it is the reply to the query just asked. False when
    // the identity could not be asked.
    bool resync(QByteArray *line, Result *result, const QByteArray &candidate);
    void oweReply(bool identity);
    // Replies owed, after those owed too long are given up.
    int owed();
    // The line in progress is dropped: no reply is owed that it could pay.
    void dropPartialUnlessOwed();

    QIODevice *m_device = nullptr;
    std::function<bool()> m_alive;
    MarkerWriter m_writeMarker;
    const std::atomic<bool> *m_stop = nullptr;
    int m_windowMs;
    bool m_unsettled = false;
    QByteArray m_inbox; // the load read from the device
    int m_inboxPos = 0; // where its unsplit rest begins
    QByteArray m_partial; // the line in progress, at most kMaxReplyBytes + 1 bytes
    bool m_partialOverlong = false;
    QElapsedTimer m_clock; // the reader's time base
    std::deque<Owed> m_owed; // oldest first
    int m_owedExpiryMs = kOwedExpiryMs;
    int m_quietForgivesMs = kQuietForgivesMs;
    int m_markerGapMs = kMarkerGapMs;
    qint64 m_lastInputMs = 0; // when bytes last came in (or the link began)
    qint64 m_lastMarkerMs = -1; // when the identity was last asked
    QByteArray m_marker; // the identity, trimmed
    bool m_paidIdentity = false; // the last line routed paid an identity query's reply
    int m_markerMisses = 0; // identity queries in a row not recognised
    // The last identity asked came after its window: the instrument answers
    // late, and is not asked again until a reply comes on time.
    bool m_markerLate = false;
};
