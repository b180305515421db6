#include "ReplyReader.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <memory>

namespace {
// How many buffer loads one discard drops at most before the write goes
// out anyway (a peer that floods without pause would otherwise hold the
// worker here for ever).
const int kMaxDiscardRounds = 64;

QByteArray normalisedQuery(const QByteArray &query)
{
    return query.trimmed().toUpper();
}

// Queries whose reply may be the identity text.
bool takesIdentity(const QByteArray &query)
{
    const QByteArray q = normalisedQuery(query);
    return q == "*IDN?" || q == "*ODN?";
}

bool isIdentityQuery(const QByteArray &query)
{
    return normalisedQuery(query) == "*IDN?";
}

// An identity is only recognisable if no number or state word reads like it.
bool usableAsIdentity(const QByteArray &text)
{
    return text.size() >= 4 && std::any_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}
} // namespace

const QByteArray &ReplyReader::identityQuery()
{
    static const QByteArray query("*IDN?\n");
    return query;
}

ReplyReader::ReplyReader(int windowMs, const std::atomic<bool> *stop)
    : m_stop(stop)
    , m_windowMs(windowMs)
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    setClock([timer] { return timer->elapsed(); });
}

void ReplyReader::setClock(Clock clock)
{
    m_clock = std::move(clock);
    m_lastInputMs = now();
}

void ReplyReader::setDevice(QIODevice *device, std::function<bool()> alive)
{
    m_device = device;
    m_alive = std::move(alive);
}

void ReplyReader::reset()
{
    m_unsettled = false;
    m_inbox.clear();
    m_inboxPos = 0;
    m_partial.clear();
    m_partialOverlong = false;
    m_partialUnasked = false;
    // What was asked on the line before may still be answered on it.
    m_oldIdentities = std::min<int>(kMaxAsks, m_oldIdentities + int(m_asks.size()));
    m_asks.clear();
    m_askedThisTick = false;
    m_lastInputMs = now();
    m_lastOtherLineMs = -1;
    goOutOfStep();
}

void ReplyReader::forgetIdentity()
{
    m_identity.clear();
    m_candidate.clear();
    m_relearn = false;
    m_inStep = true;
    m_asks.clear();
    m_oldIdentities = 0;
    m_missedAsks = 0;
}

bool ReplyReader::deviceOpen() const
{
    return m_device && m_device->isOpen();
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
    m_lastInputMs = now();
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
            m_lineUnasked = m_partialUnasked;
            m_partial.clear();
            m_partialOverlong = false;
            m_partialUnasked = false;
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

bool ReplyReader::isIdentity(const QByteArray &line, bool overlong) const
{
    return !overlong && !m_identity.isEmpty() && line.trimmed() == m_identity;
}

void ReplyReader::goOutOfStep()
{
    if (!m_identity.isEmpty())
        m_inStep = false;
}

void ReplyReader::routeLine(const QByteArray &line, bool overlong)
{
    // Any other line is dropped: out of step it answers something written
    // before the asks; in step it came outside every window, unasked.
    if (!isIdentity(line, overlong)) {
        m_lastOtherLineMs = m_lastInputMs; // it came with the last load read
        return;
    }
    m_missedAsks = 0;
    m_lastAnswerMs = now();
    // The instrument answers in order: an identity answers the oldest ask
    // still to be answered. With none counted it is a stray one: dropped.
    if (m_oldIdentities > 0) {
        --m_oldIdentities;
        return;
    }
    if (m_asks.empty())
        return;
    m_asks.pop_front();
    if (m_asks.empty()) {
        m_inStep = true;
    } else if (m_inAskWindow) {
        // In the window of the newest ask: whichever ask it answers was
        // written after the reply that did not come, so nothing but the
        // identities of the asks still counted can be on its way.
        m_oldIdentities = std::min<int>(kMaxAsks, int(m_asks.size()));
        m_asks.clear();
        m_inStep = true;
    }
}

bool ReplyReader::mayAsk() const
{
    if (m_identity.isEmpty() || m_inStep || !m_writeAsk || stopped() || m_askedThisTick
        || int(m_asks.size()) >= kMaxAsks)
        return false;
    // While an ask is counted the instrument is let answer it, however late;
    // asked again once it may have been lost.
    return m_asks.empty() || now() - m_asks.back() >= m_askExpiryMs;
}

void ReplyReader::ask()
{
    m_askedThisTick = true;
    // Asks that went unanswered while other lines came: the identity may
    // read otherwise now, and is learnt again.
    if (!m_asks.empty() && m_lastOtherLineMs >= m_asks.back() && ++m_missedAsks >= kMissedAsksToForget) {
        forgetIdentity();
        m_relearn = true;
        return;
    }
    const qint64 asked = now();
    if (!m_writeAsk(identityQuery()))
        return;
    m_asks.push_back(asked);
    m_inAskWindow = true;
    awaitStep();
    m_inAskWindow = false;
}

void ReplyReader::awaitStep()
{
    const qint64 start = now();
    for (;;) {
        fill();
        QByteArray l;
        bool overlong = false;
        while (!m_inStep && nextLine(&l, &overlong))
            routeLine(l, overlong);
        if (m_inStep || m_identity.isEmpty() || stopped() || !alive())
            return;
        const qint64 left = m_windowMs - (now() - start);
        if (left <= 0)
            return;
        if (deviceOpen() && m_device->bytesAvailable() > 0)
            continue;
        waitForInput(int(left));
    }
}

bool ReplyReader::readyForQuery()
{
    discardInput();
    if (m_identity.isEmpty())
        return !m_relearn;
    if (mayAsk())
        ask();
    return inStep();
}

void ReplyReader::endTick()
{
    if (!m_identity.isEmpty() || (m_candidate.isEmpty() && !m_relearn))
        return;
    if (!m_writeAsk || stopped() || m_askedThisTick)
        return;
    m_askedThisTick = true;
    settle();
    discardInput();
    if (!m_writeAsk(identityQuery()))
        return;
    QByteArray reply;
    read(&reply, identityQuery(), Fits());
}

void ReplyReader::learn(const QByteArray &reply, const QByteArray &query)
{
    if (!isIdentityQuery(query))
        return;
    const QByteArray text = reply.trimmed();
    if (!usableAsIdentity(text))
        return;
    if (text != m_candidate) {
        m_candidate = text;
        return;
    }
    forgetIdentity(); // a fresh start, in step
    m_identity = text;
}

bool ReplyReader::waitForInput(int ms)
{
    const qint64 start = now();
    for (;;) {
        if (stopped() || !alive())
            return false;
        const qint64 left = ms - (now() - start);
        if (left <= 0)
            return false;
        const int slice = int(std::min<qint64>(left, kWaitSliceMs));
        if (!deviceOpen()) {
            // Nothing can arrive; sit the time out without spinning.
            QThread::msleep(ulong(slice));
            continue;
        }
        const qint64 before = m_device->bytesAvailable();
        const qint64 sliceStart = now();
        if (m_device->waitForReadyRead(slice) || m_device->bytesAvailable() > before)
            return true;
        if (!alive())
            return false;
        // A device that refuses to wait (an error) must not make this spin.
        const qint64 rest = slice - (now() - sliceStart);
        if (rest > 1)
            QThread::msleep(ulong(rest));
    }
}

ReplyReader::Result ReplyReader::readLine(QByteArray *line, const QByteArray &query, const Fits &fits)
{
    line->clear();
    if (!inStep())
        return NoReply; // readyForQuery said so: nothing was asked
    return read(line, query, fits);
}

ReplyReader::Result ReplyReader::read(QByteArray *line, const QByteArray &query, const Fits &fits)
{
    const bool learning = m_identity.isEmpty();
    m_unsettled = learning; // until a whole line is in
    const bool identityQuery = takesIdentity(query);
    // In step, a reply that did not come, or not as asked, puts the reader
    // out of step, and the identity is asked at once so that the rest of the
    // tick can go on in step.
    const auto fault = [&](Result r) {
        if (learning)
            return r;
        goOutOfStep();
        // A "*IDN?" of the caller's is answered by an identity: it counts as an ask.
        if (isIdentityQuery(query) && r == NoReply && int(m_asks.size()) < kMaxAsks)
            m_asks.push_back(now());
        if (mayAsk())
            ask();
        return r;
    };

    const qint64 start = now();
    qint64 begunAt = -1;
    for (;;) {
        fill();
        QByteArray l;
        bool overlong = false;
        while (nextLine(&l, &overlong)) {
            begunAt = -1;
            if (!learning && isIdentity(l, overlong)) {
                if (!identityQuery || !m_asks.empty() || m_oldIdentities > 0) {
                    routeLine(l, overlong); // a stray identity: dropped
                    continue;
                }
            } else if (!learning && m_lineUnasked) {
                routeLine(l, overlong); // begun before the query was written
                continue;
            } else if (overlong) {
                return fault(Overlong);
            } else if (!learning && fits && !fits(l)) {
                return fault(Misfit);
            }
            // Its own reply, in order: whatever was asked before it is answered.
            m_unsettled = false;
            m_oldIdentities = 0;
            m_lastAnswerMs = now();
            if (learning)
                learn(l, query);
            *line = l;
            return Complete;
        }
        if (partialOverlong())
            return fault(Overlong); // its rest is dropped as it comes
        if (stopped())
            return fault(Stopped);
        if (!alive())
            return fault(LinkGone);
        if (begunAt < 0 && !m_partial.isEmpty())
            begunAt = now();
        if (deviceOpen() && m_device->bytesAvailable() > 0)
            continue;
        if (begunAt < 0) {
            const qint64 left = m_windowMs - (now() - start);
            if (left <= 0)
                return fault(NoReply);
            waitForInput(int(left));
        } else {
            // Begun: read on to the newline while bytes keep coming.
            const qint64 left = kMaxReplyMs - (now() - begunAt);
            if (left <= 0 || !waitForInput(int(std::min<qint64>(left, m_windowMs))))
                return fault(NoReply);
        }
    }
}

void ReplyReader::discardInput()
{
    if (deviceOpen()) {
        for (int loads = 0;;) {
            QByteArray l;
            bool overlong = false;
            while (nextLine(&l, &overlong))
                routeLine(l, overlong);
            if (loads >= kMaxDiscardRounds)
                break;
            if (fill()) {
                ++loads;
                continue;
            }
            if (!alive() || !m_device->waitForReadyRead(0) || m_device->bytesAvailable() <= 0)
                break;
        }
    }
    if (!m_partial.isEmpty()) {
        if (m_identity.isEmpty()) {
            // While learning, a line begun before the write is nobody's reply.
            m_partial.clear();
            m_partialOverlong = false;
            m_partialUnasked = false;
        } else {
            // Begun outside every window: when it ends it is nobody's reply.
            m_partialUnasked = true;
        }
    }
}

void ReplyReader::settle()
{
    if (!m_unsettled)
        return;
    m_unsettled = false;
    const qint64 start = now();
    for (;;) {
        discardInput();
        const qint64 left = m_windowMs - (now() - start);
        if (left <= 0 || stopped() || !alive())
            break;
        waitForInput(int(left));
    }
    discardInput();
}
