// The reply reader against many random schedules of an instrument that
// answers in order, faulty from the first byte of the link. The simulated
// line knows which query each reply answers, what it still has to send and
// what has arrived but not been read, so that it can check:
//  - every reply the reader hands out against the query it was read for;
//  - that the reader is never in step while a reply other than the identity
//    is still owed by the line (such a reply would be taken for the next
//    query's);
//  - that the reader's identity is empty or the identity of an instrument
//    that was on the line;
//  - how soon, once the faults end (the instrument on time and what it still
//    owed out), the identity is learnt and every query answered.
//
// The faults, drawn at random per schedule and per spell: replies late (now
// and then by minutes), queries ignored, identity queries lost, replies sent
// byte by byte, silent spells that drop what is written (up to minutes),
// replies that lose their line end (the next line is glued to them), empty
// replies, stray blank lines, a new link (the link button) while replies are
// still on their way, another instrument on the port from some point. On a
// serial port the window opens the port again every 6 s or so while the
// reader is out of step, which drops what has arrived unread. Among the
// queries are numbers ("Q<n>?"), words that could pass for an identity
// ("T<n>?"), the window's "*IDN?" and "*ODN?" ("*ODN?" gives the identity's
// text on most instruments, another text on some).
//
// Time is the line's own: nothing waits for real. The random schedules come
// in four rows: serial or TCP, with or without silences of minutes; each row
// prints its recovery times, its counts and which schedules failed how.
// SCHEDULES=N and FIRST_SCHEDULE=K run N schedules of each row from K (a
// schedule is the same on every run); TRACE=1 traces every write, reply,
// tick and check. A failing schedule is traced with, e.g.:
//   TRACE=1 SCHEDULES=1 FIRST_SCHEDULE=95 tst_replyschedules "randomSchedules:serial"

#include "ReplyReader.h"

#include <QIODevice>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

namespace {
const int kWindowMs = 200;
const int kPauseMs = 80;
const int kTickMs = 500;
// Once the faults end: the identity learnt and a whole tick's queries
// answered within kLearnBoundMs; in step with every query answered for good
// within kStepBoundMs; watched for kWatchMs.
const qint64 kLearnBoundMs = 7000;
const qint64 kStepBoundMs = 12000;
const qint64 kWatchMs = 30000;
// The window opens a serial port again this often while the reader is out of step.
const int kReopenMs = 6000;

bool tracing()
{
    static const bool on = qEnvironmentVariableIsSet("TRACE");
    return on;
}

// ---------------------------------------------------------------------------
// The instruments and the line

struct Instrument
{
    QByteArray identity;
    QByteArray model; // what "*ODN?" gives: the identity or another text
};

const Instrument kFirst{"SIM,LOAD-7,1.02", "SIM,LOAD-7,1.02"};
const Instrument kFirstOtherModel{"SIM,LOAD-7,1.02", "LOAD-7"};
const Instrument kSecond{"SIM,LOAD-9,2.10", "SIM,LOAD-9,2.10"};
const Instrument kSecondOtherModel{"SIM,LOAD-9,2.10", "LOAD-9"};

// The reply to "T<n>?": letters only, four or more, one word per n.
QByteArray word(int n)
{
    QByteArray letters;
    do {
        letters.prepend(char('A' + n % 26));
        n /= 26;
    } while (n > 0);
    while (letters.size() < 3)
        letters.prepend('A');
    return "W" + letters;
}

// How the instrument and the link behave for a while.
struct Faults
{
    int lateMaxMs = 0;       // each reply late by up to this
    int lateMinMs = 0;       // and by at least this
    int ignorePercent = 0;   // queries answered with nothing
    int lostAskPercent = 0;  // identity queries lost
    int bytewisePercent = 0; // replies sent a byte every 15 ms
    int silentPercent = 0;   // chance per tick that a silent spell begins
    int lostEndPercent = 0;  // replies without their line end
    int lostIdentityEndPercent = 0; // identities without their line end
    int emptyPercent = 0;    // replies that are just a line end
    int blankPercent = 0;    // replies followed by a stray blank line
    int newLinkPercent = 0;  // chance per tick, while replies are on their way, that the link button is pressed
};

// An instrument on a line with a clock of its own. Lines written are
// commands; "Q<n>?" is answered "<n>", "T<n>?" with word(n), "*IDN?" with the
// identity, "*ODN?" with the model text, "S<n>" not at all. Replies leave in
// order, each after the one before. Every byte on its way belongs to a reply
// (or is a stray blank line), so the line knows which replies are still owed.
class SimLine : public QIODevice
{
public:
    SimLine(quint32 seed, const Instrument &instrument)
        : m_rng(seed)
        , m_instruments{instrument}
    {
        if (chance(30))
            m_lineEnd = "\r\n";
        // Unbuffered: a byte read is a byte the reader has.
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    qint64 now() const { return m_now; }
    void pass(qint64 ms) { m_now += ms; }

    bool chance(int percent) { return percent > 0 && int(m_rng.bounded(100)) < percent; }
    int bounded(int n) { return n > 0 ? int(m_rng.bounded(n)) : 0; }

    void setFaults(const Faults &f) { m_faults = f; }
    const Faults &faults() const { return m_faults; }
    // Whatever is written meanwhile is dropped.
    void silence(qint64 ms) { m_silentUntil = std::max(m_silentUntil, m_now + ms); }
    bool silent() const { return m_now < m_silentUntil; }
    // How the first identity queries are answered, in turn: late by so many
    // ms, or not at all (-1).
    void setFirstIdentities(const QList<int> &lateMs) { m_firstIdentities = lateMs; }
    // On time from now on, no silence; returns when the replies still on
    // their way are out.
    qint64 answerOnTime()
    {
        m_faults = Faults();
        m_silentUntil = 0;
        return std::max(m_now, m_lastOut);
    }

    const Instrument &instrument() const { return m_instruments.back(); }
    // Every instrument that has been on the line, the one on it now last.
    const QVector<Instrument> &instruments() const { return m_instruments; }
    bool wasOnLine(const QByteArray &identity) const
    {
        return std::any_of(m_instruments.begin(), m_instruments.end(),
                           [&](const Instrument &i) { return i.identity == identity; });
    }
    // Another instrument answers from now on; what the one before still owed
    // comes or not.
    void replaceInstrument(const Instrument &next, bool owedStillComes)
    {
        if (tracing())
            qInfo("%lld another instrument: %s, what the first owed %s", m_now, next.identity.constData(),
                  owedStillComes ? "still comes" : "is lost");
        m_instruments << next;
        m_identitySentAt = -1;
        if (!owedStillComes) {
            while (!m_out.empty() && m_out.back().at > m_now) {
                drop(m_out.back());
                m_out.pop_back();
            }
            m_lastOut = m_now;
        }
    }
    // The port or socket is opened again: what has arrived and not been read
    // is lost; what is on its way still comes.
    void dropArrived()
    {
        while (!m_out.empty() && m_out.front().at <= m_now) {
            drop(m_out.front());
            m_out.pop_front();
        }
    }

    // When the identity of the instrument on the line first arrived, once it
    // replaced another (-1: not yet): until then no reader can know it.
    qint64 identityShownAt() const { return m_instruments.size() > 1 ? m_identitySentAt : 0; }
    // Replies other than the identity that are still to be read.
    int owedOthers() const { return m_owedOthers; }
    // Bytes still on their way or not read.
    bool busy() const { return !m_out.empty(); }
    // How many replies lost their line end, were empty, were followed by a blank line.
    int lostEnds = 0, empties = 0, blanks = 0;
    // What the last command written was answered (trimmed); null when it
    // was not answered.
    const QByteArray &lastReply() const { return m_lastReply; }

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
            drop(m_out.front());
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
        int reply; // index in m_replies; -1 for a stray blank line
    };
    struct Reply
    {
        int bytesLeft;
        bool other; // not the identity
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
    // A byte leaves the line, read or lost.
    void drop(const Byte &b)
    {
        if (b.reply < 0)
            return;
        Reply &r = m_replies[size_t(b.reply)];
        if (--r.bytesLeft == 0 && r.other)
            --m_owedOthers;
    }
    void send(const QByteArray &bytes, qint64 at, int step, int reply)
    {
        for (char c : bytes) {
            m_out.push_back({at, c, reply});
            at += step;
        }
        m_lastOut = at;
    }
    void command(const QByteArray &line)
    {
        m_lastReply = QByteArray();
        if (tracing())
            qInfo("%lld write %s%s", m_now, line.constData(), silent() ? " (silent)" : "");
        if (silent())
            return; // dropped
        const Instrument &inst = instrument();
        QByteArray text;
        int lateMs = std::max(m_faults.lateMinMs, bounded(m_faults.lateMaxMs + 1));
        const bool numbered = (line.startsWith('Q') || line.startsWith('T')) && line.endsWith('?');
        if (line == "*IDN?") {
            if (!m_firstIdentities.isEmpty()) {
                lateMs = m_firstIdentities.takeFirst();
                if (lateMs < 0)
                    return;
            } else if (chance(m_faults.lostAskPercent)) {
                return;
            }
            text = inst.identity;
            if (m_identitySentAt < 0)
                m_identitySentAt = std::max(m_now + lateMs, m_lastOut);
        } else if (line == "*ODN?" || numbered) {
            if (chance(m_faults.ignorePercent))
                return;
            const int n = line.mid(1, line.size() - 2).toInt();
            text = line == "*ODN?" ? inst.model : line.startsWith('Q') ? QByteArray::number(n) : word(n);
            if (chance(m_faults.emptyPercent)) {
                text.clear();
                ++empties;
            }
        } else {
            return; // a setting
        }
        m_lastReply = text.isNull() ? QByteArray("") : text;
        QByteArray bytes = text;
        if (chance(m_faults.lostEndPercent) || (line == "*IDN?" && chance(m_faults.lostIdentityEndPercent)))
            ++lostEnds;
        else
            bytes += m_lineEnd;
        // An empty reply is no reply that a query takes (the worker's test
        // refuses it, and so does the reader for the identity and model
        // queries): like a stray blank line, it is owed by nobody.
        const bool other = text != inst.identity && !text.isEmpty();
        m_replies.push_back({bytes.size(), other});
        if (other && !bytes.isEmpty())
            ++m_owedOthers;
        const qint64 at = std::max(m_now + lateMs, m_lastOut);
        const int step = chance(m_faults.bytewisePercent) ? 15 : 0;
        send(bytes, at, step, int(m_replies.size()) - 1);
        QByteArray blank;
        if (chance(m_faults.blankPercent)) {
            blank = chance(50) ? "\n" : "\r\n";
            ++blanks;
        }
        send(blank, m_lastOut, step, -1);
        if (tracing())
            qInfo("   reply \"%s\" at %lld%s%s%s", text.constData(), at, bytes.endsWith('\n') ? "" : ", no line end",
                  step ? ", byte by byte" : "", blank.isEmpty() ? "" : ", then a blank line");
    }

    QRandomGenerator m_rng;
    Faults m_faults;
    QVector<Instrument> m_instruments;
    QList<int> m_firstIdentities;
    qint64 m_now = 0;
    qint64 m_silentUntil = 0;
    qint64 m_lastOut = 0;
    qint64 m_identitySentAt = -1;
    QByteArray m_lineEnd = "\n";
    QByteArray m_in;
    QByteArray m_lastReply;
    std::deque<Byte> m_out;
    std::vector<Reply> m_replies;
    int m_owedOthers = 0;
};

// ---------------------------------------------------------------------------
// Drawing the faults

enum class Link { Serial, Tcp };

// Random faults for a spell; `far` allows lateness of minutes.
Faults randomFaults(SimLine &line, bool far)
{
    Faults f;
    if (far) {
        f.lateMaxMs = 8000 + line.bounded(192000);
    } else if (line.chance(15)) {
        // About the read window: some replies just in it, some just after.
        f.lateMinMs = 100 + line.bounded(100);
        f.lateMaxMs = f.lateMinMs + line.bounded(300);
    } else if (line.chance(60)) {
        f.lateMaxMs = line.bounded(line.chance(20) ? 8000 : 4000);
    }
    f.ignorePercent = line.chance(50) ? line.bounded(30) : 0;
    f.lostAskPercent = line.chance(40) ? line.bounded(40) : 0;
    f.bytewisePercent = line.chance(30) ? line.bounded(50) : 0;
    f.silentPercent = line.chance(30) ? 10 : 0;
    f.lostEndPercent = line.chance(30) ? 1 + line.bounded(20) : 0;
    f.lostIdentityEndPercent = line.chance(20) ? 1 + line.bounded(50) : 0;
    f.emptyPercent = line.chance(30) ? 1 + line.bounded(20) : 0;
    f.blankPercent = line.chance(30) ? 1 + line.bounded(20) : 0;
    f.newLinkPercent = line.chance(20) ? 1 + line.bounded(8) : 0;
    return f;
}

// ---------------------------------------------------------------------------
// The run: a worker's ticks on the simulated line, the window's reopen loop,
// and the checks made after every call of the reader

bool isNumber(const QByteArray &l)
{
    bool ok = false;
    l.trimmed().toInt(&ok);
    return ok;
}

bool isWord(const QByteArray &l)
{
    const QByteArray t = l.trimmed();
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// What the worker asks of a text key's reply.
bool isText(const QByteArray &l)
{
    return !l.trimmed().isEmpty();
}

struct Run
{
    SimLine line;
    ReplyReader reader{kWindowMs};
    bool reopenLoop = false; // the window opens the port again while out of step
    int next = 0;            // the next query's number
    qint64 queries = 0;      // queries whose turn came
    qint64 replies = 0;      // replies handed out
    qint64 wrong = 0;        // of those, not the query's own
    qint64 asks = 0;         // the reader's own identity queries
    qint64 owedInStep = 0;   // checks that found the reader in step with a reply owed
    qint64 wrongIdentities = 0; // checks that found an identity of no instrument on the line
    int newLinks = 0;
    int reopens = 0;
    bool replaced = false;   // another instrument came on the line
    qint64 outSince = -1;    // when the reader was last seen falling out of step
    qint64 lastReopen = -1;
    int reopenAfterMs = kReopenMs;

    Run(quint32 seed, const Instrument &instrument)
        : line(seed, instrument)
    {
        reader.setClock([this] { return line.now(); });
        reader.setDevice(&line);
        reader.setAskWriter([this](const QByteArray &q) {
            ++asks;
            write(q);
            return true;
        });
        reader.forgetIdentity(); // a fresh link
    }
    void write(const QByteArray &command)
    {
        line.write(command);
        line.pass(kPauseMs);
    }
    // After every call of the reader.
    void check(const char *after)
    {
        if (reader.inStep() && line.owedOthers() > 0) {
            ++owedInStep;
            if (tracing())
                qInfo("%lld in step after %s with %d replies owed", line.now(), after, line.owedOthers());
        }
        if (!reader.identity().isEmpty() && !line.wasOnLine(reader.identity())) {
            ++wrongIdentities;
            if (tracing())
                qInfo("%lld identity %s after %s", line.now(), reader.identity().constData(), after);
        }
    }
    void discardInput()
    {
        reader.discardInput();
        check("discardInput");
    }
    // One query; true when its reply was taken. `accepted` are the replies
    // that are its own besides what the instrument answered it.
    bool query(const QByteArray &command, const QList<QByteArray> &accepted, const ReplyReader::Fits &fits)
    {
        ++queries;
        const bool ready = reader.readyForQuery();
        check("readyForQuery");
        if (!ready)
            return false;
        write(command);
        const QByteArray answered = line.lastReply();
        QByteArray reply;
        const ReplyReader::Result result = reader.readLine(&reply, command, fits);
        check("readLine");
        if (result != ReplyReader::Complete)
            return false;
        ++replies;
        const QByteArray text = reply.trimmed();
        if (tracing())
            qInfo("%lld %s took \"%s\"", line.now(), command.trimmed().constData(), text.constData());
        const bool own = accepted.contains(text) || (!answered.isNull() && text == answered);
        if (!own) {
            ++wrong;
            qWarning("at %lld ms: %s took %s", line.now(), command.trimmed().constData(), text.constData());
        }
        return true;
    }
    // One tick: a few settings and queries. Returns how many queries got
    // their reply.
    int tick()
    {
        const qint64 start = line.now();
        if (tracing())
            qInfo("%lld tick: in step %d, asks %d, old %d, identity %s, owed %d", start, reader.inStep(),
                  reader.asksCounted(), reader.oldIdentities(), reader.identity().constData(), line.owedOthers());
        reader.beginTick();
        int answered = 0;
        const int commands = 2 + line.bounded(5);
        for (int c = 0; c < commands; ++c) {
            const int kind = line.bounded(100);
            if (kind < 25) {
                discardInput();
                write("S" + QByteArray::number(c) + "\n");
            } else if (kind < 32) {
                // Any identity that was on the line: the text tells no more.
                QList<QByteArray> identities;
                for (const Instrument &i : line.instruments())
                    identities << i.identity;
                answered += query("*IDN?\n", identities, isText);
            } else if (kind < 34 || (kind < 40 && reader.identity().isEmpty())) {
                // The window asks the model at linking, and again when it missed it.
                QList<QByteArray> models;
                for (const Instrument &i : line.instruments())
                    models << i.model;
                answered += query("*ODN?\n", models, isText);
            } else if (kind < 50) {
                const int n = next++;
                answered += query("T" + QByteArray::number(n) + "?\n", {word(n)}, isWord);
            } else {
                const QByteArray n = QByteArray::number(next++);
                answered += query("Q" + n + "?\n", {n}, isNumber);
            }
        }
        reader.endTick();
        check("endTick");
        line.pass(std::max<qint64>(0, start + kTickMs - line.now()));
        return answered;
    }

    // The link button: a new link on the same port, while what was asked on
    // the old one may still be on its way.
    void newLink()
    {
        if (tracing())
            qInfo("%lld new link", line.now());
        ++newLinks;
        line.dropArrived();
        reader.forgetIdentity();
        reader.reset();
        check("a new link");
        outSince = -1;
    }
    // Between two ticks: the window opens a serial port again when the
    // reader has been out of step for a while.
    void windowLoop()
    {
        if (!reopenLoop || reader.inStep()) {
            outSince = -1;
            return;
        }
        if (outSince < 0)
            outSince = line.now();
        if (line.now() - std::max(outSince, lastReopen) < reopenAfterMs)
            return;
        if (tracing())
            qInfo("%lld the window opens the port again", line.now());
        ++reopens;
        line.dropArrived();
        reader.reset();
        check("reset");
        lastReopen = line.now();
        reopenAfterMs = kReopenMs - 500 + line.bounded(1000);
    }
    // A tick of a faulty spell.
    void faultyTick()
    {
        const Faults &f = line.faults();
        if (line.chance(f.silentPercent))
            line.silence(500 + line.bounded(4000));
        if (line.busy() && line.chance(f.newLinkPercent))
            newLink();
        windowLoop();
        tick();
    }

    // Once the faults end: how long (from when the instrument is on time and
    // its backlog is out) until the identity is learnt and a whole tick's
    // queries answered, and until the reader is in step with every query
    // answered for good (-1: not within kWatchMs).
    struct Recovery
    {
        qint64 learnMs = -1;
        qint64 stepMs = -1;
    };
    Recovery recover()
    {
        const qint64 onTime = line.answerOnTime();
        if (tracing())
            qInfo("%lld faults end; on time from %lld", line.now(), onTime);
        while (line.now() < onTime) {
            windowLoop();
            tick();
        }
        // Another instrument that answers every query as the one before can
        // be told only by its identity: the recovery counts from when that
        // first came.
        const auto from = [&] { return std::max(onTime, line.identityShownAt()); };
        Recovery r;
        qint64 lastBad = line.now();
        bool bad = false;
        while (line.now() - onTime < 10 * kWatchMs && (line.identityShownAt() < 0 || line.now() - from() < kWatchMs)) {
            windowLoop();
            const qint64 before = queries;
            const int answered = tick();
            if (line.identityShownAt() < 0 || line.now() < from()) {
                lastBad = line.now();
                continue; // nothing tells the instruments apart yet
            }
            const bool all = answered == queries - before;
            const bool known = reader.identity() == line.instrument().identity;
            if (r.learnMs < 0 && all && queries > before && known)
                r.learnMs = std::max<qint64>(0, line.now() - from());
            bad = !(all && known && reader.inStep());
            if (bad)
                lastBad = line.now();
        }
        if (!bad)
            r.stepMs = std::max<qint64>(0, lastBad - from());
        if (tracing())
            qInfo("%lld identity learnt after %lld ms, in step after %lld ms", line.now(), r.learnMs, r.stepMs);
        return r;
    }
};

// ---------------------------------------------------------------------------
// Statistics

QString percentiles(QVector<qint64> v)
{
    if (v.isEmpty())
        return QStringLiteral("none");
    // -1 (never) sorts last.
    for (qint64 &x : v)
        if (x < 0)
            x = std::numeric_limits<qint64>::max();
    std::sort(v.begin(), v.end());
    const auto show = [](qint64 x) {
        return x == std::numeric_limits<qint64>::max() ? QStringLiteral("never") : QString("%1 ms").arg(x);
    };
    const int n = v.size();
    return QString("p50 %1, p99 %2, max %3")
        .arg(show(v[(n - 1) * 50 / 100]), show(v[(n - 1) * 99 / 100]), show(v[n - 1]));
}

struct Stats
{
    QVector<qint64> learnMs, stepMs;
    qint64 schedules = 0, queries = 0, replies = 0, wrong = 0, owedInStep = 0, wrongIdentities = 0, asks = 0;
    QMap<QString, QList<int>> failed; // kind of fault: the schedules
    QMap<QString, QMap<QString, int>> had; // kind of fault: how many of its schedules had which event

    // The counts a run and a row have alike.
    template <typename Counts>
    void addCounts(const Counts &o)
    {
        queries += o.queries;
        replies += o.replies;
        wrong += o.wrong;
        owedInStep += o.owedInStep;
        wrongIdentities += o.wrongIdentities;
        asks += o.asks;
    }
    void add(const Run &run)
    {
        ++schedules;
        addCounts(run);
    }
    void add(const Stats &o)
    {
        learnMs += o.learnMs;
        stepMs += o.stepMs;
        schedules += o.schedules;
        addCounts(o);
        for (auto it = o.failed.cbegin(); it != o.failed.cend(); ++it)
            failed[it.key()] += it.value();
        for (auto it = o.had.cbegin(); it != o.had.cend(); ++it)
            for (auto e = it->cbegin(); e != it->cend(); ++e)
                had[it.key()][e.key()] += e.value();
    }
    // A schedule failed in such a way.
    void fail(const QString &kind, int schedule, const Run &run)
    {
        failed[kind] << schedule;
        QMap<QString, int> &events = had[kind];
        const auto count = [&](bool happened, const char *event) {
            if (happened)
                ++events[QString::fromLatin1(event)];
        };
        count(run.newLinks > 0, "a new link");
        count(run.replaced, "another instrument");
        count(run.reopens > 0, "a reopen");
        count(run.line.lostEnds > 0, "a lost line end");
        count(run.line.empties > 0, "an empty reply");
        count(run.line.blanks > 0, "a blank line");
    }
    void print(const QString &name) const
    {
        qInfo("%s: back in step after the faults end: %s", qPrintable(name), qPrintable(percentiles(stepMs)));
        qInfo("%s: identity learnt after the faults end: %s", qPrintable(name), qPrintable(percentiles(learnMs)));
        qInfo("%s: %lld schedules, %lld queries, %lld replies, %lld wrong, %lld checks in step with a reply owed, "
              "%lld checks with a wrong identity, %lld asks written",
              qPrintable(name), schedules, queries, replies, wrong, owedInStep, wrongIdentities, asks);
        for (auto it = failed.cbegin(); it != failed.cend(); ++it) {
            QStringList some;
            for (int s : it.value().mid(0, 12))
                some << QString::number(s);
            QStringList events;
            const QMap<QString, int> &e = had[it.key()];
            for (auto h = e.cbegin(); h != e.cend(); ++h)
                events << QString("%1 %2").arg(h.value()).arg(h.key());
            qInfo("%s: %d schedules %s (%s%s); of them %s", qPrintable(name), int(it.value().size()),
                  qPrintable(it.key()), qPrintable(some.join(' ')), it.value().size() > 12 ? " ..." : "",
                  qPrintable(events.join(", ")));
        }
    }
    QString failures() const
    {
        QStringList parts;
        for (auto it = failed.cbegin(); it != failed.cend(); ++it)
            parts << QString("%1 %2 (first %3)").arg(it.value().size()).arg(it.key()).arg(it.value().first());
        return parts.join("; ");
    }
};

Stats &allRows()
{
    static Stats stats;
    return stats;
}
} // namespace

class TestReplySchedules : public QObject
{
    Q_OBJECT
private slots:
    void linking_data();
    void linking();
    void randomSchedules_data();
    void randomSchedules();
    void cleanupTestCase();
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
    // An ask that is not answered is repeated kAskRepeatMs later.
    QTest::newRow("first three answers 3 s late") << QList<int>{3000, 3000, 3000} << 0 << 7000;
    QTest::newRow("first ignored") << QList<int>{-1} << 0 << 4000;
    QTest::newRow("first three ignored") << QList<int>{-1, -1, -1} << 0 << 10500;
    QTest::newRow("ignored, late, ignored") << QList<int>{-1, 700, -1} << 0 << 8000;
    QTest::newRow("a 4 s silence from the first byte") << QList<int>{} << 4000 << 7500;
}

void TestReplySchedules::linking()
{
    QFETCH(QList<int>, firstIdentities);
    QFETCH(int, silenceMs);
    QFETCH(int, withinMs);
    Run run(7, kFirst);
    run.line.setFirstIdentities(firstIdentities);
    run.line.silence(silenceMs);
    while (!(run.reader.inStep() && run.reader.identity() == kFirst.identity) && run.line.now() < 60000)
        run.tick();
    qInfo("identity learnt and in step after %lld ms, %lld identity queries", run.line.now(), run.asks);
    QVERIFY2(run.line.now() <= withinMs, qPrintable(QString("in step after %1 ms").arg(run.line.now())));
    for (int t = 0; t < 20; ++t)
        run.tick();
    QCOMPARE(run.wrong, 0);
    QCOMPARE(run.owedInStep, 0);
    QCOMPARE(run.wrongIdentities, 0);
    QVERIFY(run.replies > 0);
}

void TestReplySchedules::randomSchedules_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<bool>("longSilences");
    QTest::newRow("serial") << int(Link::Serial) << false;
    QTest::newRow("serial, long silences") << int(Link::Serial) << true;
    QTest::newRow("TCP") << int(Link::Tcp) << false;
    QTest::newRow("TCP, long silences") << int(Link::Tcp) << true;
}

// A schedule: a faulty linking (in most), then on time; then a few spells of
// faults, then on time again. Each time the faults end the recovery is
// measured and bounded.
void TestReplySchedules::randomSchedules()
{
    QFETCH(int, link);
    QFETCH(bool, longSilences);
    const bool serial = Link(link) == Link::Serial;
    const int schedules = qEnvironmentVariableIsSet("SCHEDULES") ? qEnvironmentVariableIntValue("SCHEDULES") : 4000;
    const int first = qEnvironmentVariableIntValue("FIRST_SCHEDULE");
    const quint32 rowSeed = (serial ? 0x5e000000u : 0x7c000000u) + (longSilences ? 0x100000u : 0u);
    Stats stats;
    for (int s = first; s < first + schedules; ++s) {
        QRandomGenerator draw(rowSeed + quint32(s));
        const quint32 seed = draw.generate();
        Run run(seed, draw.bounded(4) == 0 ? kFirstOtherModel : kFirst);
        SimLine &line = run.line;
        run.reopenLoop = serial;
        QStringList faults;
        const auto measure = [&] {
            const Run::Recovery r = run.recover();
            stats.learnMs << r.learnMs;
            stats.stepMs << r.stepMs;
            if (r.learnMs < 0 || r.learnMs > kLearnBoundMs)
                faults << "learn the identity late";
            if (r.stepMs < 0 || r.stepMs > kStepBoundMs)
                faults << "get back in step late";
        };
        // Another instrument on the port from a random tick of one spell.
        const int spells = 1 + line.bounded(4);
        const int replaceSpell = line.chance(25) ? line.bounded(spells + 1) : -1;
        const auto spell = [&](int index, const Faults &f, int ticks) {
            line.setFaults(f);
            const int replaceAt = index == replaceSpell ? line.bounded(ticks) : -1;
            for (int t = 0; t < ticks; ++t) {
                if (t == replaceAt) {
                    line.replaceInstrument(line.chance(50) ? kSecond : kSecondOtherModel, line.chance(50));
                    run.replaced = true;
                    if (line.chance(50))
                        run.newLink();
                }
                run.faultyTick();
            }
        };

        // Linking, faulty from the first byte in most schedules.
        if (line.chance(75)) {
            const Faults f = randomFaults(line, false);
            if (line.chance(20))
                line.silence(500 + line.bounded(6000));
            spell(0, f, 1 + line.bounded(12));
        }
        measure();
        // A few spells of faults, each some ticks long, with a long silence
        // now and then.
        for (int i = 1; i <= spells; ++i) {
            const Faults f = randomFaults(line, line.chance(3));
            int ticks = 4 + line.bounded(20);
            if (longSilences && line.chance(40)) {
                const int silenceMs = 10000 + line.bounded(220000);
                line.silence(silenceMs);
                ticks = std::max(ticks, silenceMs / kTickMs + 2);
            }
            spell(i, f, ticks);
        }
        measure();

        stats.add(run);
        if (run.wrong > 0)
            faults << "hand out a reply to another query";
        if (run.owedInStep > 0)
            faults << "are in step with a reply owed";
        if (run.wrongIdentities > 0)
            faults << "take a wrong identity";
        faults.removeDuplicates();
        for (const QString &f : faults)
            stats.fail(f, s, run);
    }
    const QString name = QTest::currentDataTag();
    stats.print(name);
    allRows().add(stats);
    QVERIFY2(stats.failed.isEmpty(), qPrintable(QString("%1: %2").arg(name, stats.failures())));
}

void TestReplySchedules::cleanupTestCase()
{
    if (allRows().schedules > 0)
        allRows().print(QStringLiteral("all rows"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestReplySchedules test;
    QStringList args = app.arguments();
    // A trace is far longer than the test library lets through by default.
    if (tracing())
        args << QStringLiteral("-maxwarnings") << QStringLiteral("0");
    return QTest::qExec(&test, args);
}
#include "tst_replyschedules.moc"
