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

enum class QueryKind { Other, Identity, Model };

QueryKind kindOf(const QByteArray &query)
{
    const QByteArray q = query.trimmed().toUpper();
    if (q == "*IDN?")
        return QueryKind::Identity;
    if (q == "*ODN?")
        return QueryKind::Model;
    return QueryKind::Other;
}

// An identity is only recognisable if no number or state word reads like it.
bool usableAsIdentity(const QByteArray &text)
{
    return text.size() >= ReplyReader::kMinIdentityChars && std::any_of(text.begin(), text.end(), [](char c) {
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
}

void ReplyReader::setDevice(QIODevice *device, std::function<bool()> alive)
{
    m_device = device;
    m_alive = std::move(alive);
}

void ReplyReader::beginTick()
{
    m_asksThisTick = 0;
}

void ReplyReader::reset()
{
    m_inbox.clear();
    m_inboxPos = 0;
    m_partial.clear();
    m_partialOverlong = false;
    m_partialUnasked = false;
    // The counts stay: every ask counted was written after the reply that
    // did not come, and may still be answered on the line opened again.
    m_lastOtherLineMs = -1;
    m_inAskWindow = false;
    if (!m_identity.isEmpty())
        goOutOfStep();
}

void ReplyReader::forgetText()
{
    m_identity.clear();
    m_candidate.clear();
    m_modelIsIdentity = -1;
}

void ReplyReader::forgetIdentity()
{
    forgetText();
    m_modelOwed = false;
    m_inStep = false;
    m_asks = 0;
    m_oldIdentities = 0;
    m_newestAskMs = -1;
    m_askDue = false;
    m_answeredSinceAsk = false;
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
    return !m_inbox.isEmpty();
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

void ReplyReader::goOutOfStep()
{
    if (m_inStep)
        m_askDue = true;
    m_inStep = false;
}

ReplyReader::Paid ReplyReader::pay()
{
    m_lastAnswerMs = now();
    m_missedAsks = 0;
    // The instrument answers in order: the oldest of what is owed first.
    if (m_oldIdentities > 0) {
        --m_oldIdentities;
        m_answeredSinceAsk = true;
        return Paid::OldIdentity;
    }
    if (m_asks > 0) {
        --m_asks;
        m_answeredSinceAsk = true;
        return Paid::Ask;
    }
    return Paid::Nothing; // a stray one
}

void ReplyReader::stepOnAnswer()
{
    if (m_identity.isEmpty())
        return;
    if (m_asks == 0) {
        m_inStep = true;
    } else if (m_inAskWindow) {
        // Whichever ask it answers was written after the reply that did not
        // come: nothing but the identities of the asks still counted can be
        // on its way.
        m_oldIdentities = m_asks;
        m_asks = 0;
        m_inStep = true;
    }
    if (m_inStep) {
        m_askDue = false;
        m_modelOwed = false;
    }
}

void ReplyReader::routeLine(const QByteArray &line, bool overlong)
{
    const QByteArray text = line.trimmed();
    const bool learning = m_identity.isEmpty();
    // A reply that lost its line end is glued to what the instrument sent
    // next: the identity at its end is still an answer.
    const bool identity = !overlong && (learning ? usableAsIdentity(text) : text.endsWith(m_identity));
    if (!identity) {
        m_lastOtherLineMs = now();
        if (m_modelOwed && m_asks > 0) {
            // Only asks were written after that "*ODN?": this is its reply,
            // and its text is not the identity.
            m_modelOwed = false;
            m_modelIsIdentity = 0;
            m_oldIdentities = 0;
            --m_asks;
            m_lastAnswerMs = now();
            if (m_asks == 0 && !learning)
                m_inStep = true;
        }
        // Otherwise dropped: out of step it answers something written before
        // the asks; in step it came outside every window, unasked.
        return;
    }
    m_modelOwed = false; // an identity came: that "*ODN?" is answered or ignored
    const Paid paid = pay();
    if (paid == Paid::Nothing)
        return;
    if (learning) {
        if (text != m_candidate) {
            m_candidate = text;
            return;
        }
        m_identity = text;
        m_candidate.clear();
    }
    if (paid == Paid::Ask)
        stepOnAnswer();
}

bool ReplyReader::mayAsk() const
{
    if (m_inStep || !m_writeAsk || stopped() || m_asksThisTick >= kMaxAsksPerTick)
        return false;
    // Identities are coming, the reader is not yet in step: what they answer
    // is drained quickly.
    if (m_answeredSinceAsk && m_newestAskMs >= 0)
        return true;
    if (m_askDue || m_identity.isEmpty())
        return m_asksThisTick == 0 || m_askDue;
    // Once a tick, and not while the newest ask may still be on its way.
    return m_asksThisTick == 0 && (m_newestAskMs < 0 || now() - m_newestAskMs >= m_askRepeatMs);
}

void ReplyReader::ask()
{
    while (mayAsk()) {
        // Asks repeated while other lines came and no identity: the identity
        // may read otherwise now, and is learnt again.
        const bool repeated = !m_askDue && !m_answeredSinceAsk && m_asks > 0 && !m_identity.isEmpty();
        if (repeated && m_lastOtherLineMs >= m_newestAskMs) {
            if (++m_missedAsks >= kMissedAsksToRelearn) {
                forgetText();
                m_missedAsks = 0;
            }
        } else if (repeated) {
            m_missedAsks = 0;
        }
        ++m_asksThisTick;
        const qint64 asked = now();
        if (!m_writeAsk(identityQuery()))
            return;
        ++m_asks;
        m_newestAskMs = asked;
        m_askDue = false;
        m_answeredSinceAsk = false;
        m_inAskWindow = true;
        awaitStep();
        m_inAskWindow = false;
        if (m_inStep)
            return;
    }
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
        if (m_inStep || stopped() || !alive())
            return;
        // An identity came and the reader is not in step (it paid an old
        // one, or is a first one while learning): the next ask goes at once.
        if (m_answeredSinceAsk)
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
    ask();
    return m_inStep;
}

void ReplyReader::endTick()
{
    discardInput();
    ask();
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
    if (!m_inStep)
        return NoReply; // readyForQuery said so: nothing was asked
    return read(line, query, fits);
}

ReplyReader::Result ReplyReader::read(QByteArray *line, const QByteArray &query, const Fits &fits)
{
    const QueryKind kind = kindOf(query);
    const bool model = kind == QueryKind::Model;
    // Its reply is the identity; or may be ("*ODN?" not yet seen): a reply
    // that does not come is owed as an ask's.
    const bool replyIsIdentity = kind == QueryKind::Identity || (model && m_modelIsIdentity == 1);
    const bool modelUnseen = model && m_modelIsIdentity < 0;
    const qint64 start = now();
    // A reply that did not come, or not as asked, puts the reader out of
    // step, and the identity is asked at once so that the rest of the tick
    // can go on in step.
    const auto fault = [&](Result r) {
        goOutOfStep();
        if (r == NoReply && (replyIsIdentity || modelUnseen)) {
            // A "*ODN?" not yet seen is owed until its reply shows otherwise
            // (routeLine).
            m_modelOwed = modelUnseen;
            ++m_asks;
            m_newestAskMs = start;
            m_answeredSinceAsk = false;
        }
        ask();
        return r;
    };

    qint64 begunAt = -1;
    for (;;) {
        fill();
        QByteArray l;
        bool overlong = false;
        while (nextLine(&l, &overlong)) {
            begunAt = -1;
            const bool identity = !overlong && l.trimmed() == m_identity;
            if (m_lineUnasked) {
                routeLine(l, overlong); // begun before the query was written
                continue;
            }
            if (overlong)
                return fault(Overlong);
            if (identity) {
                // Only a query whose reply is the identity takes it. With old
                // identities owed it may be one of them, its own reply still
                // to come: the text is the same, and the count stays.
                if (!replyIsIdentity && !(modelUnseen && m_oldIdentities == 0)) {
                    routeLine(l, overlong); // a stray identity: dropped
                    continue;
                }
            } else if (replyIsIdentity || (fits && !fits(l))) {
                return fault(Misfit);
            }
            // Its own reply, in order: whatever was asked before it is answered.
            if (model)
                m_modelIsIdentity = identity ? 1 : 0;
            if (!identity)
                m_oldIdentities = 0;
            m_lastAnswerMs = now();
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
    // Begun outside every window: when it ends it is nobody's reply.
    if (!m_partial.isEmpty())
        m_partialUnasked = true;
}
