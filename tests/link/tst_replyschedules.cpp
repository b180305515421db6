// The reply reader against many random schedules of an instrument that
// answers in order: replies on time, late by up to several seconds, ignored,
// sent byte by byte, silent spells that drop what comes, identity queries
// lost. The simulated line knows which query each reply answers, so every
// reply the reader hands out is checked against the query it was read for.
// Time is the line's own: nothing waits for real. SCHEDULES=N and
// FIRST_SCHEDULE=K run other seeds (the schedules are the same on every run),
// BACK_IN_STEP_TICKS=T allows another bound for getting back in step.

#include "ReplyReader.h"

#include <QIODevice>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <deque>

namespace {
const QByteArray kIdentity = "SIM,LOAD-7,1.02";
const int kWindowMs = 200;
const int kPauseMs = 80;
const int kTickMs = 500;

// How the instrument behaves for a while.
struct Faults
{
    int lateMaxMs = 0;     // each reply late by up to this
    int ignorePercent = 0; // queries answered with nothing
    int lostAskPercent = 0; // identity queries lost
    int bytewisePercent = 0; // replies sent a byte every 15 ms
    int silentPercent = 0;  // chance per tick that a silent spell begins
};

// An instrument on a line with a clock of its own. Lines written are
// commands; "Q<n>?" is answered "<n>", "*IDN?" with the identity, "S<n>"
// not at all. Replies leave in order, each after the one before.
class InOrderInstrument : public QIODevice
{
public:
    explicit InOrderInstrument(quint32 seed)
        : m_rng(seed)
    {
        open(QIODevice::ReadWrite);
    }
    qint64 now() const { return m_now; }
    void pass(qint64 ms) { m_now += ms; }
    void setFaults(const Faults &f) { m_faults = f; }
    void silence(qint64 ms) { m_silentUntil = std::max(m_silentUntil, m_now + ms); }
    // On time from now on: no silence; when the replies still on their way are out.
    qint64 answerOnTime()
    {
        m_faults = Faults();
        m_silentUntil = 0;
        return std::max(m_now, m_lastOut);
    }
    bool chance(int percent) { return percent > 0 && int(m_rng.bounded(100)) < percent; }
    int bounded(int n) { return n > 0 ? int(m_rng.bounded(n)) : 0; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return due() + QIODevice::bytesAvailable(); }
    bool waitForReadyRead(int ms) override
    {
        if (due() > 0)
            return true;
        const qint64 until = m_now + std::max(ms, 1);
        m_now = m_out.empty() ? until : std::min(until, std::max(m_now, m_out.front().at));
        return due() > 0;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 n = 0;
        while (n < maxSize && !m_out.empty() && m_out.front().at <= m_now) {
            data[n++] = m_out.front().byte;
            m_out.pop_front();
        }
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        m_in.append(data, int(size));
        int nl;
        while ((nl = m_in.indexOf('\n')) >= 0) {
            command(m_in.left(nl));
            m_in.remove(0, nl + 1);
        }
        return size;
    }

private:
    struct Byte
    {
        qint64 at;
        char byte;
    };
    qint64 due() const
    {
        qint64 n = 0;
        for (const Byte &b : m_out) {
            if (b.at > m_now)
                break;
            ++n;
        }
        return n;
    }
    void command(const QByteArray &line)
    {
        if (m_now < m_silentUntil)
            return; // dropped
        QByteArray reply;
        if (line == "*IDN?") {
            if (chance(m_faults.lostAskPercent))
                return;
            reply = kIdentity;
        } else if (line.startsWith('Q') && line.endsWith('?')) {
            if (chance(m_faults.ignorePercent))
                return;
            reply = line.mid(1, line.size() - 2);
        } else {
            return; // a setting
        }
        reply += '\n';
        qint64 at = std::max(m_now + bounded(m_faults.lateMaxMs + 1), m_lastOut);
        const int step = chance(m_faults.bytewisePercent) ? 15 : 0;
        for (char c : reply) {
            m_out.push_back({at, c});
            at += step;
        }
        m_lastOut = at;
    }

    QRandomGenerator m_rng;
    Faults m_faults;
    qint64 m_now = 0;
    qint64 m_silentUntil = 0;
    qint64 m_lastOut = 0;
    QByteArray m_in;
    std::deque<Byte> m_out;
};

// A worker's ticks on the simulated line: settings and queries in turn.
struct Run
{
    InOrderInstrument line;
    ReplyReader reader{kWindowMs};
    int next = 0;       // the next query's number
    int replies = 0;    // replies handed out
    int wrong = 0;      // of those, answers to another query
    int queries = 0;    // queries whose turn came

    explicit Run(quint32 seed)
        : line(seed)
    {
        reader.setClock([this] { return line.now(); });
        reader.setDevice(&line);
        reader.setAskWriter([this](const QByteArray &q) {
            line.write(q);
            line.pass(kPauseMs);
            return true;
        });
    }
    void write(const QByteArray &command)
    {
        line.write(command);
        line.pass(kPauseMs);
    }
    // Linking: the identity asked as the window does, learnt from two replies.
    bool link()
    {
        for (int tick = 0; tick < 20 && reader.identity().isEmpty(); ++tick) {
            const qint64 start = line.now();
            reader.beginTick();
            reader.settle();
            reader.discardInput();
            write("*IDN?\n");
            QByteArray reply;
            reader.readLine(&reply, ReplyReader::identityQuery());
            reader.endTick();
            line.pass(std::max<qint64>(0, start + kTickMs - line.now()));
        }
        return reader.identity() == kIdentity;
    }
    // One tick: a few settings and queries. Returns how many queries got
    // their reply.
    int tick()
    {
        const qint64 start = line.now();
        reader.beginTick();
        int answered = 0;
        const int commands = 2 + line.bounded(5);
        for (int c = 0; c < commands; ++c) {
            reader.settle();
            reader.discardInput();
            if (line.chance(25)) {
                write("S" + QByteArray::number(c) + "\n");
                continue;
            }
            ++queries;
            if (!reader.readyForQuery())
                continue;
            const int n = next++;
            write("Q" + QByteArray::number(n) + "?\n");
            QByteArray reply;
            const auto fits = [](const QByteArray &l) {
                bool number = false;
                l.trimmed().toInt(&number);
                return number;
            };
            if (reader.readLine(&reply, "Q?\n", fits) != ReplyReader::Complete)
                continue;
            ++replies;
            ++answered;
            if (reply.trimmed().toInt() != n) {
                ++wrong;
                qWarning("at %lld ms: Q%d? took %s", line.now(), n, reply.trimmed().constData());
            }
        }
        reader.endTick();
        line.pass(std::max<qint64>(0, start + kTickMs - line.now()));
        return answered;
    }
};
} // namespace

class TestReplySchedules : public QObject
{
    Q_OBJECT
private slots:
    void randomSchedules();
};

void TestReplySchedules::randomSchedules()
{
    const int schedules = qEnvironmentVariableIsSet("SCHEDULES") ? qEnvironmentVariableIntValue("SCHEDULES") : 600;
    const int first = qEnvironmentVariableIntValue("FIRST_SCHEDULE");
    // Once the instrument answers on time again, the reader is back in step
    // within this many ticks: a round trip, and for each identity query that
    // was lost and is still counted, the time after which it is asked again
    // (kAskExpiryMs). Most schedules take a tick or two.
    const int kBackInStepTicks = qEnvironmentVariableIsSet("BACK_IN_STEP_TICKS") ? qEnvironmentVariableIntValue("BACK_IN_STEP_TICKS") : 30;
    qint64 queries = 0, replies = 0, wrong = 0;
    int worstRecovery = 0;
    QVector<int> recoveries(32);
    for (int s = first; s < first + schedules; ++s) {
        const quint32 seed = 1000u + quint32(s);
        Run run(seed);
        QVERIFY2(run.link(), qPrintable(QString("seed %1: identity not learnt").arg(seed)));
        // A few spells of faults, each some ticks long.
        const int spells = 1 + run.line.bounded(4);
        for (int spell = 0; spell < spells; ++spell) {
            Faults f;
            f.lateMaxMs = run.line.chance(60) ? run.line.bounded(4000) : 0;
            f.ignorePercent = run.line.chance(50) ? run.line.bounded(30) : 0;
            f.lostAskPercent = run.line.chance(40) ? run.line.bounded(40) : 0;
            f.bytewisePercent = run.line.chance(30) ? run.line.bounded(50) : 0;
            f.silentPercent = run.line.chance(30) ? 10 : 0;
            run.line.setFaults(f);
            const int ticks = 4 + run.line.bounded(20);
            for (int t = 0; t < ticks; ++t) {
                if (run.line.chance(f.silentPercent))
                    run.line.silence(500 + run.line.bounded(4000));
                run.tick();
            }
        }
        // On time again, once the replies still on their way are out: back
        // in step within a few ticks, and every query of a tick answered.
        const qint64 onTime = run.line.answerOnTime();
        int recovery = -1;
        for (int t = 0; t < 400 && recovery < 0; ++t) {
            const int before = run.queries;
            const bool counted = run.line.now() >= onTime;
            if (run.tick() == run.queries - before && run.queries > before)
                recovery = t;
            if (!counted)
                t = -1;
        }
        QVERIFY2(recovery >= 0 && recovery <= kBackInStepTicks,
                 qPrintable(QString("seed %1: back in step after %2 ticks").arg(seed).arg(recovery)));
        worstRecovery = std::max(worstRecovery, recovery);
        ++recoveries[std::min(recovery, 31)];
        queries += run.queries;
        replies += run.replies;
        wrong += run.wrong;
        QVERIFY2(run.wrong == 0, qPrintable(QString("seed %1: %2 replies taken for another query's")
                                                .arg(seed)
                                                .arg(run.wrong)));
    }
    QStringList histogram;
    for (int i = 0; i < recoveries.size(); ++i)
        if (recoveries.at(i))
            histogram << QString("%1:%2").arg(i).arg(recoveries.at(i));
    qInfo("ticks to get back in step: %s", qPrintable(histogram.join(' ')));
    qInfo("%d schedules, %lld queries, %lld replies, %lld wrong, back in step within %d ticks at worst", schedules,
          queries, replies, wrong, worstRecovery);
}

QTEST_GUILESS_MAIN(TestReplySchedules)
#include "tst_replyschedules.moc"
