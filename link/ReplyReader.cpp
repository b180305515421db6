#include "ReplyReader.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <cstring>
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
// How often `text` is `unit` over and over (lines glued together when their
// line ends were lost); 0 when it is anything else.
int timesRepeated(const QByteArray &text, const QByteArray &unit)
{
    const int n = unit.size();
    if (n == 0 || text.size() % n != 0)
        return 0;
    for (int i = 0; i < text.size(); i += n) {
        if (std::memcmp(text.constData() + i, unit.constData(), size_t(n)) != 0)
            return 0;
    }
    return text.size() / n;
}

// The shortest usable text that the line is made of, repeated; the line
// itself when it is no such repetition. `times` is how often it is repeated.
QByteArray repeatedText(const QByteArray &text, int *times)
{
    for (int unit = ReplyReader::kMinIdentityChars; unit <= text.size() / 2; ++unit) {
        if (text.size() % unit != 0)
            continue;
        const QByteArray head = text.left(unit);
        if (usableAsIdentity(head) && (*times = timesRepeated(text, head)) > 0)
            return head;
    }
    *times = 1;
    return text;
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
    // The counts stay: what was asked may still be answered on the line
    // opened again. So does the count of asks missed in a row: a port opened
    // again and again must not keep another instrument from being learnt.
    m_inAskWindow = false;
    m_onTimeChain = 0;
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
    m_inStep = false;
    m_askDue = true;
    m_missedAsks = 0;
    m_onTimeChain = 0;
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

bool ReplyReader::nothingBuffered() const
{
    return m_partial.isEmpty() && m_inboxPos >= m_inbox.size() && !(deviceOpen() && m_device->bytesAvailable() > 0);
}

void ReplyReader::goInStep()
{
    m_inStep = true;
    m_askDue = false;
}

void ReplyReader::goOutOfStep()
{
    if (m_inStep)
        m_askDue = true;
    m_inStep = false;
}

void ReplyReader::heard()
{
    m_lastAnswerMs = now();
    m_missedAsks = 0;
    m_answeredSinceAsk = true;
}

void ReplyReader::answer(int count)
{
    heard();
    // The instrument answers in order: the oldest of what is owed first.
    bool askAnswered = false;
    for (int i = 0; i < count; ++i)
        askAnswered = m_owed.answerOldest() || askAnswered;
    // Only the last line come so far steps in: what follows it (another
    // instrument's identity, a reply) is routed out of step first.
    if (!askAnswered || m_identity.isEmpty() || !nothingBuffered())
        return; // old identities, or stray ones, or more to read
    if (asksCounted() == 0) {
        goInStep();
    } else if (m_inAskWindow) {
        // Whichever ask it answers was written after the reply that did not
        // come: nothing but the identities of the asks still owed can be on
        // its way.
        m_owed.makeAllOld();
        goInStep();
    }
}

void ReplyReader::learn(const QByteArray &text)
{
    int times = 1;
    const QByteArray unit = repeatedText(text, &times);
    if (!usableAsIdentity(unit))
        return;
    // Each such line may be an identity: the asks go on at once. Whether it
    // is one is known only once the learning is complete: then it and the
    // line before it are identities, and answer what is owed.
    heard();
    if (unit != m_candidate) {
        m_candidate = unit;
        m_candidateTimes = times;
        return;
    }
    m_identity = unit;
    m_candidate.clear();
    answer(m_candidateTimes + times);
}

void ReplyReader::routeLine(const QByteArray &line, bool overlong)
{
    m_loneIdentity = false;
    if (m_inAskWindow)
        ++m_linesInAskWindow;
    else
        m_onTimeChain = 0; // a line between asks
    const QByteArray text = line.trimmed();
    if (overlong || text.isEmpty())
        return; // nobody's
    if (m_identity.isEmpty()) {
        learn(text);
        return;
    }
    const int identities = timesRepeated(text, m_identity);
    if (identities > 0) {
        m_loneIdentity = identities == 1;
        answer(identities);
        return;
    }
    QByteArray rest = text;
    rest.replace(m_identity, QByteArray());
    rest = rest.trimmed();
    if (rest.size() < text.size()) {
        // An identity glued to another line answers nothing, as what it
        // stands for is not known; but the instrument answers the asks, so
        // the next goes at once.
        heard();
    }
    // Nothing but identities, or the identity cut by a reopen or a lost byte.
    if (rest.isEmpty() || m_identity.startsWith(rest) || m_identity.endsWith(rest))
        return;
    if (m_inAskWindow)
        m_otherInAskWindow = true;
    // Out of step this is the reply to the query that did not come (only
    // asks were written after it): every old identity has come, or never will.
    // In step it came outside every window, unasked, and is dropped.
    if (!m_inStep)
        m_owed.clearOld();
}

bool ReplyReader::mayAsk() const
{
    if (m_inStep || !m_writeAsk || stopped() || m_asksThisTick >= kMaxAsksPerTick)
        return false;
    // Fell out of step, or identities are coming and the reader is not yet
    // in step: what they answer is drained quickly.
    if (m_askDue || (m_answeredSinceAsk && m_newestAskMs >= 0))
        return true;
    // Once a tick, and not while the newest ask may still be on its way.
    return m_asksThisTick == 0 && (m_newestAskMs < 0 || now() - m_newestAskMs >= m_askRepeatMs);
}

void ReplyReader::ask()
{
    while (mayAsk()) {
        ++m_asksThisTick;
        const qint64 asked = now();
        if (!m_writeAsk(identityQuery()))
            return;
        m_owed.push(asked);
        m_newestAskMs = asked;
        m_askDue = false;
        m_answeredSinceAsk = false;
        m_inAskWindow = true;
        m_otherInAskWindow = false;
        m_linesInAskWindow = 0;
        awaitStep();
        m_inAskWindow = false;
        // Answered by one identity alone, and so kOnTimeAsks asks in a row:
        // the instrument answers on time, and whatever is owed from long
        // before was lost.
        if (m_linesInAskWindow == 1 && m_loneIdentity && nothingBuffered())
            ++m_onTimeChain;
        else
            m_onTimeChain = 0;
        if (m_onTimeChain >= kOnTimeAsks) {
            m_owed.forgetBefore(now() - kLostAskMs);
            m_owed.makeAllOld();
            goInStep();
        }
        if (m_inStep)
            return;
        // kMissedAsksToRelearn asks in a row without an identity, and other
        // lines in the window of the last: the identity reads otherwise now,
        // and is learnt again at once.
        if (m_answeredSinceAsk || m_identity.isEmpty())
            continue;
        if (++m_missedAsks >= kMissedAsksToRelearn && m_otherInAskWindow) {
            forgetText();
            m_missedAsks = 0;
            m_askDue = true;
        }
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
    m_onTimeChain = 0; // a query between asks
    const QueryKind kind = kindOf(query);
    const bool model = kind == QueryKind::Model;
    const bool replyIsIdentity = kind == QueryKind::Identity || (model && m_modelIsIdentity == 1);
    const bool modelUnseen = model && m_modelIsIdentity < 0;
    const qint64 start = now();
    // A reply that did not come, or not as asked, puts the reader out of
    // step, and the identity is asked at once so that the rest of the tick
    // can go on in step. A query whose reply is, or may be, the identity is
    // then owed as an ask: its reply may still come.
    const auto fault = [&](Result r) {
        goOutOfStep();
        if (replyIsIdentity || modelUnseen) {
            m_owed.push(start);
            m_newestAskMs = start;
            m_answeredSinceAsk = false;
        }
        if (kind == QueryKind::Identity && r == Misfit) {
            // Another text where the identity was asked for: as an ask of the
            // reader's own that goes without.
            ++m_missedAsks;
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
            if (m_lineUnasked) {
                routeLine(l, overlong); // begun before the query was written
                continue;
            }
            if (overlong)
                return fault(Overlong);
            const QByteArray text = l.trimmed();
            const bool identity = text == m_identity;
            if (identity) {
                // Only a query whose reply is the identity takes it. With old
                // identities owed it may be one of them, its own reply still
                // to come: the text is the same, and the count stays.
                if (!replyIsIdentity && !(modelUnseen && m_owed.old() == 0)) {
                    routeLine(l, overlong); // a stray identity: dropped
                    continue;
                }
            } else if (replyIsIdentity || text.startsWith(m_identity) || (model && text.isEmpty())
                       || (fits && !fits(l))) {
                // Not its reply; an identity that lost its line end is
                // nobody's, and the model is no empty text.
                return fault(Misfit);
            }
            // Its own reply, in order: whatever was asked before it is answered.
            if (model)
                m_modelIsIdentity = identity ? 1 : 0;
            if (!identity)
                m_owed.clearOld();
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
