// The reply reader against many random schedules of an instrument that
// answers in order, faulty from the first byte of the link: replies on time,
// late by up to several seconds (now and then by minutes), ignored, sent byte
// by byte, silent spells that drop what comes (up to minutes, with the serial
// port opened again meanwhile), identity queries lost. The window's own
// "*IDN?" and "*ODN?" are among the queries; "*ODN?" gives the identity's
// text on most instruments, another text on some. The simulated line knows
// which query each reply answers, so every reply the reader hands out is
// checked against the query it was read for. Time is the line's own: nothing
// waits for real. SCHEDULES=N and FIRST_SCHEDULE=K run other seeds (the
// schedules are the same on every run).

#include "ReplyReader.h"

#include <QIODevice>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <deque>

namespace {
const QByteArray kIdentity = "SIM,LOAD-7,1.02";
const QByteArray kOtherModelText = "LOAD-7";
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
// commands; "Q<n>?" is answered "<n>", "*IDN?" with the identity, "*ODN?"
// with the identity or another text, "S<n>" not at all. Replies leave in
// order, each after the one before.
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
    bool silent() const { return m_now < m_silentUntil; }
    void setModelText(const QByteArray &text) { m_model = text; }
    // How the first identity queries are answered, in turn: late by so many
    // ms, or not at all (-1).
    void setFirstIdentities(const QList<int> &lateMs) { m_firstIdentities = lateMs; }
    const QByteArray &modelText() const { return m_model; }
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
        if (qEnvironmentVariableIsSet("TRACE"))
            qInfo("%lld write %s%s", m_now, line.constData(), silent() ? " (silent)" : "");
        if (silent())
            return; // dropped
        QByteArray reply;
        int lateMs = bounded(m_faults.lateMaxMs + 1);
        if (line == "*IDN?") {
            if (!m_firstIdentities.isEmpty()) {
                lateMs = m_firstIdentities.takeFirst();
                if (lateMs < 0)
                    return;
            } else if (chance(m_faults.lostAskPercent)) {
                return;
            }
            reply = kIdentity;
        } else if (line == "*ODN?") {
            if (chance(m_faults.ignorePercent))
                return;
            reply = m_model;
        } else if (line.startsWith('Q') && line.endsWith('?')) {
            if (chance(m_faults.ignorePercent))
                return;
            reply = line.mid(1, line.size() - 2);
        } else {
            return; // a setting
        }
        reply += '\n';
        qint64 at = std::max(m_now + lateMs, m_lastOut);
        if (qEnvironmentVariableIsSet("TRACE"))
            qInfo("   reply %s at %lld", reply.trimmed().constData(), at);
        const int step = chance(m_faults.bytewisePercent) ? 15 : 0;
        for (char c : reply) {
            m_out.push_back({at, c});
            at += step;
        }
        m_lastOut = at;
    }

    QRandomGenerator m_rng;
    Faults m_faults;
    QByteArray m_model = kIdentity;
    QList<int> m_firstIdentities;
    qint64 m_now = 0;
    qint64 m_silentUntil = 0;
    qint64 m_lastOut = 0;
    QByteArray m_in;
    std::deque<Byte> m_out;
};

// Random faults for a spell; `far` allows lateness of minutes.
Faults randomFaults(InOrderInstrument &line, bool far)
{
    Faults f;
    if (far)
        f.lateMaxMs = 8000 + line.bounded(192000);
    else if (line.chance(60))
        f.lateMaxMs = line.bounded(line.chance(20) ? 8000 : 4000);
    f.ignorePercent = line.chance(50) ? line.bounded(30) : 0;
    f.lostAskPercent = line.chance(40) ? line.bounded(40) : 0;
    f.bytewisePercent = line.chance(30) ? line.bounded(50) : 0;
    f.silentPercent = line.chance(30) ? 10 : 0;
    return f;
}

// A worker's ticks on the simulated line: settings and queries in turn, the
// window's identity and model queries among them.
struct Run
{
    InOrderInstrument line;
    ReplyReader reader{kWindowMs};
    int next = 0;       // the next query's number
    int replies = 0;    // replies handed out
    int wrong = 0;      // of those, answers to another query
    int queries = 0;    // queries whose turn came
    int asks = 0;       // the reader's own identity queries

    explicit Run(quint32 seed)
        : line(seed)
    {
        reader.setClock([this] { return line.now(); });
        reader.setDevice(&line);
        reader.setAskWriter([this](const QByteArray &q) {
            ++asks;
            line.write(q);
            line.pass(kPauseMs);
            return true;
        });
        reader.forgetIdentity(); // a fresh link
    }
    void write(const QByteArray &command)
    {
        line.write(command);
        line.pass(kPauseMs);
    }
    // One query; true when its reply was taken.
    bool query(const QByteArray &command, const QByteArray &expected, const ReplyReader::Fits &fits)
    {
        ++queries;
        if (!reader.readyForQuery())
            return false;
        write(command);
        QByteArray reply;
        if (reader.readLine(&reply, command, fits) != ReplyReader::Complete)
            return false;
        ++replies;
        if (reply.trimmed() != expected) {
            ++wrong;
            qWarning("at %lld ms: %s took %s", line.now(), command.trimmed().constData(), reply.trimmed().constData());
        }
        return true;
    }
    // One tick: a few settings and queries. Returns how many queries got
    // their reply.
    int tick()
    {
        const qint64 start = line.now();
        if (qEnvironmentVariableIsSet("TRACE"))
            qInfo("%lld tick: in step %d, asks %d, old %d, identity %s", start, reader.inStep(), reader.asksCounted(),
                  reader.oldIdentities(), reader.identity().constData());
        reader.beginTick();
        int answered = 0;
        const int commands = 2 + line.bounded(5);
        const auto number = [](const QByteArray &l) {
            bool ok = false;
            l.trimmed().toInt(&ok);
            return ok;
        };
        for (int c = 0; c < commands; ++c) {
            const int kind = line.bounded(100);
            if (kind < 25) {
                reader.discardInput();
                write("S" + QByteArray::number(c) + "\n");
            } else if (kind < 32) {
                answered += query("*IDN?\n", kIdentity, {});
            } else if (kind < 34 || (kind < 40 && reader.identity().isEmpty())) {
                // The window asks the model at linking, and again when it missed it.
                answered += query("*ODN?\n", line.modelText(), {});
            } else {
                const QByteArray n = QByteArray::number(next++);
                answered += query("Q" + n + "?\n", n, number);
            }
        }
        reader.endTick();
        line.pass(std::max<qint64>(0, start + kTickMs - line.now()));
        return answered;
    }
    // Ticks until the identity is known and a whole tick's queries are
    // answered, counted from when the instrument is on time and its backlog
    // is out; -1 when that does not come within `limit` ticks.
    int ticksToStep(int limit, int *owed = nullptr)
    {
        const qint64 onTime = line.answerOnTime();
        while (line.now() < onTime)
            tick();
        for (int t = 0; t < limit; ++t) {
            if (owed)
                *owed = std::max(*owed, reader.oldIdentities());
            const int before = queries;
            if (tick() == queries - before && queries > before && reader.identity() == kIdentity)
                return t;
        }
        return -1;
    }
};

// Counts of ticks, shown as "ticks:schedules".
QString histogram(const QMap<int, int> &counts)
{
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << QString("%1:%2").arg(it.key()).arg(it.value());
    return parts.join(' ');
}
} // namespace

class TestReplySchedules : public QObject
{
    Q_OBJECT
private slots:
    void linking_data();
    void linking();
    void randomSchedules();
};

// The linking's first identity answers late, lost, or met by a silence; the
// window's queries among the ticks: the identity is learnt soon after the
// instrument answers, and no reply is taken for another query's.
void TestReplySchedules::linking_data()
{
    QTest::addColumn<QList<int>>("firstIdentities");
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<int>("withinMs");
    QTest::newRow("on time") << QList<int>{} << 0 << 1000;
    QTest::newRow("first answer 500 ms late") << QList<int>{500} << 0 << 2500;
    QTest::newRow("first answer 1.5 s late") << QList<int>{1500} << 0 << 3500;
    QTest::newRow("first three answers 3 s late") << QList<int>{3000, 3000, 3000} << 0 << 6000;
    QTest::newRow("first ignored") << QList<int>{-1} << 0 << 2500;
    QTest::newRow("first three ignored") << QList<int>{-1, -1, -1} << 0 << 3500;
    QTest::newRow("ignored, late, ignored") << QList<int>{-1, 700, -1} << 0 << 3500;
    QTest::newRow("a 4 s silence from the first byte") << QList<int>{} << 4000 << 6500;
}

void TestReplySchedules::linking()
{
    QFETCH(QList<int>, firstIdentities);
    QFETCH(int, silenceMs);
    QFETCH(int, withinMs);
    Run run(7);
    run.line.setFirstIdentities(firstIdentities);
    run.line.silence(silenceMs);
    while (!(run.reader.inStep() && run.reader.identity() == kIdentity) && run.line.now() < 60000)
        run.tick();
    qInfo("identity learnt and in step after %lld ms, %d identity queries", run.line.now(), run.asks);
    QVERIFY2(run.line.now() <= withinMs, qPrintable(QString("in step after %1 ms").arg(run.line.now())));
    for (int t = 0; t < 20; ++t)
        run.tick();
    QCOMPARE(run.wrong, 0);
    QVERIFY(run.replies > 0);
}

// Once the instrument answers on time again (and what it still owed is out),
// the reader is back in step within a few ticks: at most one repeat of the
// identity query (kAskRepeatMs) and a round trip. Ticks are 500 ms.
static const int kBackInStepTicks = 9;

void TestReplySchedules::randomSchedules()
{
    const int schedules = qEnvironmentVariableIsSet("SCHEDULES") ? qEnvironmentVariableIntValue("SCHEDULES") : 600;
    const int first = qEnvironmentVariableIntValue("FIRST_SCHEDULE");
    qint64 queries = 0, replies = 0, wrong = 0;
    QMap<int, int> learnt, recovered;
    int worstOwed = 0;
    QStringList failures;
    for (int s = first; s < first + schedules; ++s) {
        const quint32 seed = 1000u + quint32(s);
        Run run(seed);
        if (run.line.chance(25))
            run.line.setModelText(kOtherModelText);
        // Linking, faulty from the first byte in most schedules: then on
        // time, and the identity is learnt within a few ticks.
        if (run.line.chance(75)) {
            run.line.setFaults(randomFaults(run.line, false));
            if (run.line.chance(20))
                run.line.silence(500 + run.line.bounded(6000));
            const int ticks = 1 + run.line.bounded(12);
            for (int t = 0; t < ticks; ++t)
                run.tick();
        }
        const int learning = run.ticksToStep(400);
        if (learning < 0 || learning > kBackInStepTicks)
            failures << QString("seed %1: identity learnt and in step after %2 ticks").arg(seed).arg(learning);
        ++learnt[learning];
        // A few spells of faults, each some ticks long; now and then a long
        // silence, during which a serial port may be opened again.
        const int spells = 1 + run.line.bounded(4);
        for (int spell = 0; spell < spells; ++spell) {
            const Faults f = randomFaults(run.line, run.line.chance(3));
            run.line.setFaults(f);
            int ticks = 4 + run.line.bounded(20);
            if (run.line.chance(15)) {
                const int silenceMs = 10000 + run.line.bounded(220000);
                run.line.silence(silenceMs);
                ticks = std::max(ticks, silenceMs / kTickMs + 2);
            }
            const bool reopens = run.line.chance(50);
            for (int t = 0; t < ticks; ++t) {
                if (run.line.chance(f.silentPercent))
                    run.line.silence(500 + run.line.bounded(4000));
                if (reopens && run.line.silent() && t % 12 == 11)
                    run.reader.reset(); // the window opens the port again
                run.tick();
            }
        }
        // Identities still owed from before the last reply that did not come
        // (asks lost in a silence) are asked for first, up to kMaxAsksPerTick
        // a tick, when a fault comes before a reply clears them.
        int owed = 0;
        const int recovery = run.ticksToStep(400, &owed);
        const int bound = kBackInStepTicks + (owed + ReplyReader::kMaxAsksPerTick - 1) / ReplyReader::kMaxAsksPerTick;
        if (recovery < 0 || recovery > bound)
            failures << QString("seed %1: back in step after %2 ticks, %3 identities owed").arg(seed).arg(recovery).arg(owed);
        worstOwed = std::max(worstOwed, owed);
        ++recovered[recovery];
        queries += run.queries;
        replies += run.replies;
        wrong += run.wrong;
        if (run.wrong > 0)
            failures << QString("seed %1: %2 replies taken for another query's").arg(seed).arg(run.wrong);
    }
    qInfo("ticks to learn the identity once on time: %s", qPrintable(histogram(learnt)));
    qInfo("ticks to get back in step once on time: %s", qPrintable(histogram(recovered)));
    qInfo("%d schedules, %lld queries, %lld replies, %lld wrong; at most %d old identities owed when on time", schedules,
          queries, replies, wrong, worstOwed);
    QVERIFY2(failures.isEmpty(), qPrintable(QString("%1 schedules failed: %2").arg(failures.size()).arg(failures.mid(0, 10).join("; "))));
}

QTEST_GUILESS_MAIN(TestReplySchedules)
#include "tst_replyschedules.moc"
