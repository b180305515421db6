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
//   lost (a query the instrument dropped costs a busy line no more than
//   that); at most kMaxOwedReplies are counted.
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

    enum Result { Complete, NoReply, Overlong, Stopped, LinkGone };

    // `alive` tells whether the link still carries data (a TCP socket that
    // left the connected state does not); `stop` asks the reader to give up.
    ReplyReader(int windowMs, const std::atomic<bool> *stop = nullptr);

    void setDevice(QIODevice *device, std::function<bool()> alive = {});
    void setWindow(int ms) { m_windowMs = ms; }
    int window() const { return m_windowMs; }

    // One reply line within the window. On Complete `line` holds the bytes up
    // to and including the newline; on every other result it is empty and the
    // line is marked to be settled before the next write.
    Result readLine(QByteArray *line);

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
    // Quiet time that forgives the replies owed; tests shorten it.
    void setQuietForgivesMs(int ms) { m_quietForgivesMs = ms; }
    // Age at which a reply owed is given up; tests shorten it.
    void setOwedExpiryMs(int ms) { m_owedExpiryMs = ms; }

private:
    bool stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    bool alive() const { return !m_alive || m_alive(); }
    // Waits up to `ms` for more input (in slices); false on stop or link loss.
    bool waitForInput(int ms);
    // Moves available bytes into m_pending, dropping beyond the line limit;
    // the lines of replies owed are dropped on the way.
    void takeAvailable();
    // Drops the bytes of replies owed from the front of `bytes`: each line
    // end pays one. Returns the position of the first byte left.
    int payOwed(const QByteArray &bytes);
    void oweReply();
    // Replies owed, after those owed too long are given up.
    int owed();

    QIODevice *m_device = nullptr;
    std::function<bool()> m_alive;
    const std::atomic<bool> *m_stop = nullptr;
    int m_windowMs;
    bool m_unsettled = false;
    QByteArray m_pending;
    QElapsedTimer m_clock; // the reader's time base
    std::deque<qint64> m_owedSince; // when each reply owed fell due
    int m_owedExpiryMs = kOwedExpiryMs;
    int m_quietForgivesMs = kQuietForgivesMs;
    qint64 m_lastInputMs = 0; // when bytes last came in (or the link began)
};
