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
    m_owedSince.clear();
    m_lastInputMs = m_clock.elapsed();
}

void ReplyReader::oweReply()
{
    // More than this many would only be a peer that never answers in lines;
    // the quiet line forgives them all the same.
    if (int(m_owedSince.size()) < kMaxOwedReplies)
        m_owedSince.push_back(m_clock.elapsed());
}

int ReplyReader::owed()
{
    // A reply owed for longer than any late reply takes was lost with its
    // query (or its line): waiting for it on would take every later reply
    // of a busy line for an earlier query's.
    const qint64 now = m_clock.elapsed();
    while (!m_owedSince.empty() && now - m_owedSince.front() >= m_owedExpiryMs)
        m_owedSince.pop_front();
    return int(m_owedSince.size());
}

int ReplyReader::payOwed(const QByteArray &bytes)
{
    int pos = 0;
    while (owed() > 0) {
        const int nl = bytes.indexOf('\n', pos);
        if (nl < 0)
            return bytes.size(); // all of it belongs to a reply owed
        pos = nl + 1;
        m_owedSince.pop_front();
    }
    return pos;
}

void ReplyReader::setDevice(QIODevice *device, std::function<bool()> alive)
{
    m_device = device;
    m_alive = std::move(alive);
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
        if (!m_device || !m_device->isOpen()) {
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

void ReplyReader::takeAvailable()
{
    if (!m_device || !m_device->isOpen())
        return;
    // Lines of replies owed first: looked at, and only their bytes dropped,
    // so what follows them is read as the reply.
    for (int round = 0; owed() > 0 && round < kMaxDiscardRounds; ++round) {
        const qint64 n = std::min(m_device->bytesAvailable(), kReadBufferBytes);
        if (n <= 0)
            return;
        m_lastInputMs = m_clock.elapsed();
        m_device->skip(payOwed(m_device->peek(n)));
    }
    if (owed() > 0)
        return;
    const qint64 room = kMaxReplyBytes + 1 - m_pending.size();
    if (room <= 0)
        return;
    const qint64 n = std::min(m_device->bytesAvailable(), room);
    if (n > 0) {
        m_lastInputMs = m_clock.elapsed();
        m_pending += m_device->read(n);
    }
}

ReplyReader::Result ReplyReader::readLine(QByteArray *line)
{
    line->clear();
    m_pending.clear();
    m_unsettled = true; // until a whole line is in

    // Any other end leaves this query's reply owed: its line, when it comes,
    // is dropped. A line begun and cut short ends with the rest of it.
    const auto owing = [this](Result r) {
        m_pending.clear();
        oweReply();
        return r;
    };

    QElapsedTimer clock;
    clock.start();
    // The reply has to begin within the window.
    for (;;) {
        takeAvailable();
        if (!m_pending.isEmpty())
            break;
        if (stopped())
            return owing(Stopped);
        if (!alive())
            return owing(LinkGone);
        const int left = m_windowMs - int(clock.elapsed());
        if (left <= 0)
            return owing(NoReply);
        if (owed() > 0 && m_device && m_device->isOpen() && m_device->bytesAvailable() > 0)
            continue; // more of the lines owed to drop first
        waitForInput(left);
    }

    // Begun: read on to the newline while bytes keep coming.
    QElapsedTimer begun;
    begun.start();
    for (;;) {
        const int nl = m_pending.indexOf('\n');
        if (nl >= 0 && nl < kMaxReplyBytes) {
            *line = m_pending.left(nl + 1);
            m_pending.clear();
            m_unsettled = false;
            return Complete;
        }
        if (m_pending.size() >= kMaxReplyBytes) {
            if (nl >= 0) { // ended, overlong: nothing of it is still to come
                m_pending.clear();
                return Overlong;
            }
            return owing(Overlong);
        }
        if (stopped())
            return owing(Stopped);
        if (!alive())
            return owing(LinkGone);
        const int left = kMaxReplyMs - int(begun.elapsed());
        if (left <= 0 || !waitForInput(std::min(left, m_windowMs)))
            return owing(NoReply);
        takeAvailable();
    }
}

void ReplyReader::discardInput()
{
    if (!m_device || !m_device->isOpen())
        return;
    for (int round = 0; round < kMaxDiscardRounds; ++round) {
        // Read, not skipped: the line ends among them pay replies owed.
        for (qint64 n; (n = std::min(m_device->bytesAvailable(), kReadBufferBytes)) > 0;) {
            m_lastInputMs = m_clock.elapsed();
            payOwed(m_device->read(n));
        }
        if (!alive() || !m_device->waitForReadyRead(0))
            break;
    }
    // Replies the instrument did not give after all (it dropped the queries):
    // the line stayed quiet far longer than any late reply takes.
    if (owed() > 0 && m_clock.elapsed() - m_lastInputMs >= m_quietForgivesMs)
        m_owedSince.clear();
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
