#include "ReplyReader.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QThread>

#include <algorithm>

namespace {
// How many buffer loads one discard drops at most before the write goes
// out anyway (a peer that floods without pause would otherwise hold the
// worker here for ever).
const int kMaxDiscardRounds = 64;
// Identity queries asked in a row that never came back, with other lines
// coming meanwhile, after which the identity is no longer relied on.
const int kMarkerMissesToForget = 2;

// Queries whose reply reads like the identity (the model query answers with
// the same kind of text): while one is owed, its line cannot be told apart.
bool asksIdentity(const QByteArray &query)
{
    const QByteArray q = query.trimmed().toUpper();
    return q == "*IDN?" || q == "*ODN?";
}

// An identity is only recognisable if no number or state word reads like it.
bool usableAsMarker(const QByteArray &text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }) && text.size() >= 4;
}
} // namespace

const QByteArray &ReplyReader::markerQuery()
{
    static const QByteArray query("*IDN?\n");
    return query;
}

ReplyReader::ReplyReader(int windowMs, const std::atomic<bool> *stop)
    : m_stop(stop)
    , m_windowMs(windowMs)
{
    m_clock.start();
}

void ReplyReader::reset()
{
    m_unsettled = false;
    m_owed.clear();
    m_inbox.clear();
    m_partial.clear();
    m_partialOverlong = false;
    m_lastInputMs = m_clock.elapsed();
    m_lastMarkerMs = -1;
    m_markerMisses = 0;
    m_markerLate = false;
}

void ReplyReader::setDevice(QIODevice *device, std::function<bool()> alive)
{
    m_device = device;
    m_alive = std::move(alive);
}

bool ReplyReader::deviceOpen() const
{
    return m_device && m_device->isOpen();
}

void ReplyReader::oweReply(bool identity)
{
    // More than this many would only be a peer that never answers in lines;
    // the quiet line forgives them all the same.
    if (int(m_owed.size()) < kMaxOwedReplies)
        m_owed.push_back({m_clock.elapsed(), false, identity});
}

int ReplyReader::owed()
{
    // A reply owed for longer than any late reply takes was lost with its
    // query (or its line): waiting for it on would take every later reply
    // of a busy line for an earlier query's.
    const qint64 now = m_clock.elapsed();
    while (!m_owed.empty() && now - m_owed.front().since >= m_owedExpiryMs) {
        const Owed gone = m_owed.front();
        m_owed.pop_front();
        // The identity never came although other lines did: it may no
        // longer read as it did at linking.
        if (gone.marker && m_lastInputMs > gone.since && ++m_markerMisses >= kMarkerMissesToForget)
            m_marker.clear();
    }
    return int(m_owed.size());
}

bool ReplyReader::markerOwed() const
{
    return std::any_of(m_owed.begin(), m_owed.end(), [](const Owed &o) { return o.marker; });
}

bool ReplyReader::identityOwed() const
{
    return std::any_of(m_owed.begin(), m_owed.end(), [](const Owed &o) { return o.identity; });
}

bool ReplyReader::isMarkerText(const QByteArray &line) const
{
    return !m_marker.isEmpty() && line.trimmed() == m_marker;
}

bool ReplyReader::fill()
{
    if (m_inboxPos < m_inbox.size() || !deviceOpen())
        return false;
    const qint64 n = std::min(m_device->bytesAvailable(), kReadBufferBytes);
    if (n <= 0)
        return false;
    m_inbox = m_device->read(n);
    m_inboxPos = 0;
    if (m_inbox.isEmpty())
        return false;
    m_lastInputMs = m_clock.elapsed();
    return true;
}

bool ReplyReader::nextLine(QByteArray *line, bool *overlong)
{
    while (m_inboxPos < m_inbox.size()) {
        const int nl = m_inbox.indexOf('\n', m_inboxPos);
        const int end = nl < 0 ? m_inbox.size() : nl + 1;
        const int take = end - m_inboxPos;
        const int room = kMaxReplyBytes + 1 - m_partial.size();
        if (room > 0)
            m_partial.append(m_inbox.constData() + m_inboxPos, std::min(take, room));
        if (take > room)
            m_partialOverlong = true;
        m_inboxPos = end;
        if (nl >= 0) {
            *line = m_partial;
            *overlong = partialOverlong();
            m_partial.clear();
            m_partialOverlong = false;
            return true;
        }
    }
    m_inbox.clear();
    m_inboxPos = 0;
    return false;
}

bool ReplyReader::partialOverlong() const
{
    return m_partialOverlong || m_partial.size() > kMaxReplyBytes;
}

ReplyReader::Fate ReplyReader::route(const QByteArray &line, bool overlong)
{
    owed(); // those owed too long are given up first
    m_paidIdentity = false;
    if (markerOwed()) {
        if (!overlong && isMarkerText(line)) {
            // In step again: what was asked before the identity is answered.
            for (bool marker = false; !marker && !m_owed.empty(); m_owed.pop_front())
                marker = m_owed.front().marker;
            m_markerMisses = 0;
            // Late unless it came within its window (resync says so): asking
            // again would only wait a late instrument out.
            m_markerLate = true;
            return Fate::Identity;
        }
        // A line before the identity answers a query asked before it.
        if (!m_owed.front().marker)
            m_owed.pop_front();
        return Fate::Consumed;
    }
    if (!m_owed.empty()) {
        m_paidIdentity = m_owed.front().identity;
        m_owed.pop_front();
        return Fate::Paid;
    }
    return overlong ? Fate::Dropped : Fate::Free;
}

bool ReplyReader::canResync(const QByteArray &query)
{
    if (!m_writeMarker || m_marker.isEmpty() || stopped())
        return false;
    // A line that may be an identity reply of its own cannot be told apart.
    if (m_paidIdentity || asksIdentity(query) || markerOwed() || identityOwed())
        return false;
    if (m_markerLate)
        return false;
    return m_lastMarkerMs < 0 || m_clock.elapsed() - m_lastMarkerMs >= m_markerGapMs;
}

bool ReplyReader::resync(QByteArray *line, Result *result, const QByteArray &candidate)
{
    m_lastMarkerMs = m_clock.elapsed();
    if (!m_writeMarker(markerQuery()))
        return false;
    if (int(m_owed.size()) >= kMaxOwedReplies)
        m_owed.pop_front();
    m_owed.push_back({m_clock.elapsed(), true, false});
    // The last line before the identity, once it comes: the query's reply.
    QByteArray last = candidate;
    bool lastIsReply = true;
    bool identitySeen = false;

    Result r = NoReply;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        fill();
        QByteArray l;
        bool overlong = false;
        while (!identitySeen && nextLine(&l, &overlong)) {
            if (route(l, overlong) == Fate::Identity) {
                identitySeen = true;
            } else {
                last = l;
                lastIsReply = !overlong;
            }
        }
        if (identitySeen) {
            m_markerLate = false; // answered within its window
            r = lastIsReply ? Complete : NoReply;
            break;
        }
        if (stopped()) {
            r = Stopped;
            break;
        }
        if (!alive()) {
            r = LinkGone;
            break;
        }
        const int left = m_windowMs - int(clock.elapsed());
        if (left <= 0)
            break;
        if (deviceOpen() && m_device->bytesAvailable() > 0)
            continue;
        waitForInput(left);
    }
    if (r == Complete)
        *line = last;
    // Not answered within the window: the identity is still owed, and every
    // line before it (this query's reply too) is dropped when it comes.
    m_unsettled = r != Complete;
    *result = r;
    return true;
}

bool ReplyReader::waitForInput(int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (stopped() || !alive())
            return false;
        const int left = ms - int(clock.elapsed());
        if (left <= 0)
            return false;
        const int slice = std::min(left, kWaitSliceMs);
        if (!deviceOpen()) {
            // Nothing can arrive; sit the time out without spinning.
            QThread::msleep(ulong(slice));
            continue;
        }
        const qint64 before = m_device->bytesAvailable();
        QElapsedTimer waited;
        waited.start();
        if (m_device->waitForReadyRead(slice) || m_device->bytesAvailable() > before)
            return true;
        if (!alive())
            return false;
        // A device that refuses to wait (an error) must not make this spin.
        const qint64 rest = slice - waited.elapsed();
        if (rest > 1)
            QThread::msleep(ulong(rest));
    }
}

ReplyReader::Result ReplyReader::readLine(QByteArray *line, const QByteArray &query)
{
    line->clear();
    m_unsettled = true; // until a whole line is in
    const bool identity = asksIdentity(query);
    m_paidIdentity = false;

    // Any other end leaves this query's reply owed: its line, when it comes,
    // is dropped. A line begun and cut short ends with the rest of it.
    const auto owing = [this, identity](Result r) {
        oweReply(identity);
        return r;
    };
    const auto complete = [&](const QByteArray &reply, bool certain) {
        *line = reply;
        m_unsettled = false;
        if (certain) // on time again
            m_markerLate = false;
        // The identity, asked with nothing owed and answered at once: what
        // the instrument will answer to it from now on.
        if (certain && query == markerQuery() && usableAsMarker(reply.trimmed()))
            m_marker = reply.trimmed();
        return Complete;
    };

    // A line that came while replies were owed: it paid one, but it may be
    // this query's own reply if an earlier query was ignored.
    bool paid = false;
    QByteArray lastPaid;
    bool mayResync = true;

    QElapsedTimer clock;
    clock.start();
    // The reply has to begin within the window.
    for (;;) {
        fill();
        QByteArray l;
        bool overlong = false;
        while (nextLine(&l, &overlong)) {
            switch (route(l, overlong)) {
            case Fate::Free:
                return complete(l, !paid);
            case Fate::Dropped: // ended, overlong: nothing of it is still to come
                return Overlong;
            case Fate::Paid:
                if (!overlong) { // an overlong line is nobody's reply
                    paid = true;
                    lastPaid = l;
                }
                if (m_paidIdentity)
                    mayResync = false;
                break;
            case Fate::Consumed:
            case Fate::Identity:
                break;
            }
        }
        if (paid && mayResync && canResync(query)) {
            Result r = NoReply;
            QByteArray reply;
            if (resync(&reply, &r, lastPaid))
                return r == Complete ? complete(reply, false) : r;
            mayResync = false; // the identity could not be asked: count as before
        }
        if (!m_partial.isEmpty() && owed() == 0)
            break;
        if (stopped())
            return owing(Stopped);
        if (!alive())
            return owing(LinkGone);
        const int left = m_windowMs - int(clock.elapsed());
        if (left <= 0)
            return owing(NoReply);
        if (deviceOpen() && m_device->bytesAvailable() > 0)
            continue; // more of the lines owed to drop first
        waitForInput(left);
    }

    // Begun: read on to the newline while bytes keep coming.
    QElapsedTimer begun;
    begun.start();
    for (;;) {
        fill();
        QByteArray l;
        bool overlong = false;
        while (nextLine(&l, &overlong)) {
            switch (route(l, overlong)) {
            case Fate::Free:
                return complete(l, !paid);
            case Fate::Dropped:
                return Overlong;
            case Fate::Paid:
            case Fate::Consumed:
            case Fate::Identity:
                break;
            }
        }
        if (partialOverlong())
            return owing(Overlong); // the rest of it pays this reply
        if (stopped())
            return owing(Stopped);
        if (!alive())
            return owing(LinkGone);
        const int left = kMaxReplyMs - int(begun.elapsed());
        if (left <= 0)
            return owing(NoReply);
        if (deviceOpen() && m_device->bytesAvailable() > 0)
            continue;
        if (!waitForInput(std::min(left, m_windowMs)))
            return owing(NoReply);
    }
}

void ReplyReader::dropPartialUnlessOwed()
{
    // A line begun that no reply owed can pay is nobody's: its start must
    // not be read as the next reply's.
    if (owed() == 0) {
        m_partial.clear();
        m_partialOverlong = false;
    }
}

void ReplyReader::discardInput()
{
    if (!deviceOpen())
        return;
    for (int loads = 0;;) {
        // Read, not skipped: the lines among them pay replies owed; a line
        // nothing is owed for is dropped.
        QByteArray l;
        bool overlong = false;
        while (nextLine(&l, &overlong))
            route(l, overlong);
        if (loads >= kMaxDiscardRounds)
            break;
        if (fill()) {
            ++loads;
            continue;
        }
        if (!alive() || !m_device->waitForReadyRead(0) || m_device->bytesAvailable() <= 0)
            break;
    }
    dropPartialUnlessOwed();
    // Replies the instrument did not give after all (it dropped the queries):
    // the line stayed quiet far longer than any late reply takes.
    if (owed() > 0 && m_clock.elapsed() - m_lastInputMs >= m_quietForgivesMs)
        m_owed.clear();
}

void ReplyReader::settle()
{
    if (!m_unsettled)
        return;
    m_unsettled = false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        discardInput();
        const int left = m_windowMs - int(clock.elapsed());
        if (left <= 0 || stopped() || !alive())
            break;
        waitForInput(left);
    }
    discardInput();
}
