#pragma once

// Shared fixtures of the link-worker tests: a worker on a thread of its own
// (as the program runs it), captures of its link reports, a log of its debug
// lines and scripted instrument peers on a pty or a TCP server.

#include "DataPack.h"
#include "LineState.h"
#include "SerialLinkPack.h"
#include "TcpLinkPack.h"
#include "TestProcess.h"
#include "TestWait.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <type_traits>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

// Read window for cases that check what a reply says. The scripted peers
// answer from the test's own process, which a busy machine may hold up
// together with the worker: after such a pause the worker's own 200 ms could
// have run out before the peer had its turn to answer. Cases that check a
// time-out keep the worker's window and answer far later than it.
const int kContentWindowMs = 5000;

// A link worker living on its own thread; init runs when the thread starts.
template <class Worker>
class WorkerThread
{
public:
    explicit WorkerThread(int tickMs, int readWindowMs = Worker::kReadWindowMs)
    {
        worker = new Worker;
        worker->setTickInterval(tickMs);
        worker->setReadWindow(readWindowMs);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, worker, &Worker::init);
        thread.start();
    }
    ~WorkerThread()
    {
        thread.quit();
        thread.wait();
        delete worker;
    }
    // Queues one tick in the worker thread; the test thread stays free to
    // play the instrument meanwhile.
    void tick() { QMetaObject::invokeMethod(worker, "timerTimeOut", Qt::QueuedConnection); }
    // Runs one tick and returns when it is over (for ticks that need no peer).
    void tickAndWait() { QMetaObject::invokeMethod(worker, "timerTimeOut", Qt::BlockingQueuedConnection); }
    // Changes the read window from the worker's thread, after what is queued.
    // The value travels as the queued call's argument, copied by Qt into the
    // event, so nothing the test thread wrote is read by the worker's.
    void setReadWindow(int ms)
    {
        QMetaObject::invokeMethod(worker, "setReadWindow", Qt::QueuedConnection, Q_ARG(int, ms));
    }
    // Queues a call in the worker thread, as the window's signals do.
    void send(const DataPack &p)
    {
        QMetaObject::invokeMethod(worker, "recvPackFun", Qt::QueuedConnection, Q_ARG(DataPack, p));
    }

    Worker *worker = nullptr;
    QThread thread;
};

// A request record as the window sends it.
DataPack request(const QString &key, int needReply, const QString &data, int link, int pageId = 1);

// Collects link reports in the test thread.
class LinkCapture : public QObject
{
    Q_OBJECT
public:
    QList<SerialLinkPack> serial;
    QList<TcpLinkPack> tcp;
    // The line states (LineState) each link reported, in order, by DataPack::Link.
    QHash<int, QList<int>> lineStates;
    bool waitForSerial(int n, int timeoutMs = kMustComeMs);
    bool waitForTcp(int n, int timeoutMs = kMustComeMs);
    // Until the link has reported more than `after` states, the last of them `state`.
    bool waitForLineState(int link, int state, int after = 0, int timeoutMs = kMustComeMs);

public slots:
    void onSerial(SerialLinkPack p) { serial << p; }
    void onTcp(TcpLinkPack p) { tcp << p; }
    void onLineState(int link, int state) { lineStates[link] << state; }
};

// Debug output of the process, collected from every thread.
namespace DebugLog {
void install();
int count(const QString &line);
void clear();
bool waitForCount(const QString &line, int n, int timeoutMs = kMustComeMs);
}

// An instrument stand-in: collects the command lines it receives and answers
// each known command with scripted pieces, each after its own delay. It
// answers "*IDN?" with kIdentity, as an instrument does, unless a case
// scripts that query itself or has it ignored.
class ScriptedPeer : public QObject
{
    Q_OBJECT
public:
    static const QByteArray kIdentity;
    struct Piece
    {
        int delayMs;
        QByteArray bytes;
    };
    ScriptedPeer() { answer("*IDN?\n", kIdentity); }
    void answer(const QByteArray &line, const QList<Piece> &pieces) { m_script[line] = pieces; }
    void answer(const QByteArray &line, const QByteArray &reply) { m_script[line] = {{0, reply}}; }
    // The line is taken in silence from now on.
    void ignore(const QByteArray &line) { m_script.remove(line); }
    QList<QByteArray> lines() const { return m_lines; }
    QByteArray received() const { return m_received; }
    bool waitForLines(int n, int timeoutMs = kMustComeMs);
    void clear() { m_lines.clear(); m_received.clear(); m_partial.clear(); }

protected:
    void feed(const QByteArray &bytes);
    virtual void writeOut(const QByteArray &bytes) = 0;

private:
    QHash<QByteArray, QList<Piece>> m_script;
    QList<QByteArray> m_lines;
    QByteArray m_received;
    QByteArray m_partial;
};

// The peer on the far end of a socat pty pair, as a plain file descriptor.
class PtyPeer : public ScriptedPeer
{
    Q_OBJECT
public:
    ~PtyPeer() override;
    bool open(const QString &path);
    void close();

protected:
    void writeOut(const QByteArray &bytes) override;

private:
    void readReady();
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

// A TCP server on 127.0.0.1 that serves one client at a time.
class TcpPeer : public ScriptedPeer
{
    Q_OBJECT
public:
    TcpPeer();
    ~TcpPeer() override;
    // Listens on the given port, or on one the kernel chooses. After
    // stopListening() the port stays held (connections to it are refused)
    // until listen() takes it again or the peer goes.
    bool listen(quint16 port = 0);
    void stopListening();
    quint16 port() const { return m_port; }
    bool waitForClient(int timeoutMs = kMustComeMs);
    bool hasClient() const;
    void dropClient();

protected:
    void writeOut(const QByteArray &bytes) override;

private:
    QTcpServer *m_server;
    QPointer<QTcpSocket> m_client;
    quint16 m_port = 0;
    std::unique_ptr<RefusingTcpPort> m_held;
};

// The identity of the instrument on a fresh link is learnt from the
// reader's own "*IDN?" (two answers in a row that agree) before any query is
// written. For cases about what follows the linking: runs ticks until the
// worker reports the line of `link` in step and checks that nothing but
// those asks reached the peer meanwhile; then the peer's lines are cleared,
// so that the case sees only its own. Replies are left as they are (an idle
// link that is identified gives none). The bench's read window must leave
// the peer time to answer.
template <class Bench>
bool identifyLink(Bench &b, int link)
{
    const int from = b.peer.lines().size();
    // A fresh link is reported out of step first (perhaps still on its way).
    const int reported = b.links.lineStates.value(link).size();
    bool inStep = false;
    // One tick does it; a run held up past the read window takes another.
    for (int tick = 0; tick < 5 && !inStep; ++tick) {
        b.rig.tick();
        inStep = b.links.waitForLineState(link, LineState::InStep, reported, kMustComeMs / 5);
    }
    if (!inStep) {
        qWarning("the line was not reported in step");
        return false;
    }
    b.rig.tickAndWait(); // an idle tick in step: nothing is left queued
    const QList<QByteArray> asks = b.peer.lines().mid(from);
    if (asks.size() < 2 || asks.count("*IDN?\n") != asks.size()) {
        qWarning("written while the identity was learnt: %s", b.peer.received().constData());
        return false;
    }
    b.peer.clear();
    return true;
}

// Cases of the reply discipline shared by both workers' tests: two queries,
// "CURR?\n" (key "CC:CURR:L") then "VOLT?\n" (key "CV:VOLT:L"), the first
// answered as the row scripts it, the second promptly with "3\n". Columns:
// `first` (the pieces of the first reply), `firstStatus`, `firstText` (the
// text the serial worker passes on; the TCP worker gives "err" for status 2)
// and `secondText` (the second reply, always status 0: a late or stray line
// must never be taken for it). A first reply that times out is read with the
// worker's own window, and the second query then comes in ticks of its own
// read with kContentWindowMs. The line is in step again once the identity
// answers an ask of the worker's; when the rest of a broken reply garbles
// that answer, the worker asks again only on a tick kAskRepeatMs later and
// holds the query meanwhile, so ticks go on, as its timer would give them,
// until the second reply has come. Otherwise both are read with
// kContentWindowMs in one tick. See runReplyDiscipline.
void addReplyDisciplineColumns();
void addReplyDisciplineRows();
// Scripts the peer, queues the row's two queries and gives their ticks;
// returns once both replies have come, or after kMustComeMs.
template <class Bench>
void runReplyDiscipline(Bench &b, const QList<ScriptedPeer::Piece> &first, int firstStatus, int link)
{
    using Worker = std::remove_pointer_t<decltype(b.rig.worker)>;
    const bool timesOut = firstStatus == 2;
    b.peer.answer("CURR?\n", first);
    b.peer.answer("VOLT?\n", {{5, "3\n"}});
    b.rig.setReadWindow(timesOut ? Worker::kReadWindowMs : kContentWindowMs);
    b.rig.send(request("CC:CURR:L", 1, "CURR?\n", link));
    if (timesOut) {
        b.rig.tick();
        b.rig.setReadWindow(kContentWindowMs);
    }
    b.rig.send(request("CV:VOLT:L", 1, "VOLT?\n", link));
    b.rig.tick();
    if (!timesOut)
        return;
    QElapsedTimer waited;
    waited.start();
    while (!b.replies.waitForCount(2, Worker::kTickMs) && waited.elapsed() < kMustComeMs)
        b.rig.tick();
}
Q_DECLARE_METATYPE(QList<ScriptedPeer::Piece>)

// A drop request stops the tick under way and empties the queue: of what was
// queued before it nothing goes out, what follows it does (the page's
// input-off lines, the return to local), whether the link is closed at once
// or the next tick writes them. The link is open when this is called.
template <class Bench>
void checkDroppedQueue(Bench &b, int link, bool close, const std::function<void()> &closeLink)
{
    b.peer.answer("CURR?\n", "1\n");
    b.rig.send(request("CC:CURR", 0, "CURR 5\n", link));
    b.rig.send(request("CC:CURR:L", 1, "CURR?\n", link));
    // The tick takes both; the drop is requested before it runs.
    b.rig.worker->requestQueueDrop();
    b.rig.tick();
    b.rig.send(request("CC:CURR:SLEW:RISE", 0, "CURR:SLEW:RISE 0.5\n", link));
    QMetaObject::invokeMethod(b.rig.worker, "dropQueue", Qt::QueuedConnection);
    for (int i = 0; i < 3; ++i)
        b.rig.send(request("SYS:OFF", 0, "INP OFF\n", link));
    b.rig.send(request("SYS:LOC:P", 1, "SYST:LOC\n", link, 0));
    if (close)
        closeLink();
    else
        b.rig.tick();
    QVERIFY(b.peer.waitForLines(4));
    QVERIFY(b.replies.waitForCount(1));
    // Anything else would have come with these: a later tick has nothing left.
    b.rig.tickAndWait();
    QTest::qWait(20);
    QCOMPARE(b.peer.lines(), (QList<QByteArray>{"INP OFF\n", "INP OFF\n", "INP OFF\n", "SYST:LOC\n"}));
    QCOMPARE(b.replies.keys(), QStringList{"SYS:LOC:P"});

    // Once dropped, the queue works as before.
    if (!close) {
        b.rig.send(request("CC:CURR:L", 1, "CURR?\n", link));
        b.rig.tick();
        QVERIFY(b.replies.waitForCount(2));
        QCOMPARE(b.replies.packs.last().data.trimmed(), QString("1"));
    }
}

// With the link down (never made, closed or failed), a setting comes back
// as not written, with its key, page and command, and a query behind it
// gets no reply; nothing reaches the instrument.
template <class Bench>
void checkUnwrittenSetting(Bench &b, int link, int readWindowMs)
{
    b.rig.setReadWindow(readWindowMs);
    b.rig.send(request("CC:CURR:L", 0, "CURR 5\n", link, DataPack::ListPageId));
    b.rig.send(request("SYS:ALL:M", 1, "MEAS:ALL:INFO?\n", link, DataPack::ListPageId));
    b.rig.tick();
    QVERIFY(b.replies.waitForCount(2));
    const DataPack unwritten = b.replies.packs.at(0);
    QCOMPARE(unwritten.key, QString("CC:CURR:L"));
    QCOMPARE(unwritten.status, int(DataPack::NotWritten));
    QCOMPARE(unwritten.data, QString("CURR 5\n"));
    QCOMPARE(unwritten.pageId, int(DataPack::ListPageId));
    QCOMPARE(unwritten.isRequest, 0);
    QCOMPARE(b.replies.packs.at(1).key, QString("SYS:ALL:M"));
    QCOMPARE(b.replies.packs.at(1).status, int(DataPack::NoReply));
}

// More queries wait for the line than the held list takes (the identity is
// no longer answered, so the line stays out of step): every query still gets
// exactly one reply, those the list cannot take at once, the others once
// they have waited their time. The link is identified when this is called;
// `readWindowMs` is the worker's own (the queries wait while it passes).
template <class Bench>
void checkEveryQueryAnsweredOnce(Bench &b, int link, int readWindowMs)
{
    b.rig.setReadWindow(readWindowMs);
    b.peer.ignore("*IDN?\n");
    const int rounds = 2, perRound = 90; // the queue takes 100 at a time
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < perRound; ++i)
            b.rig.send(request("CC:CURR:L", 1, QStringLiteral("Q%1?\n").arg(r * perRound + i), link));
        b.rig.tick();
    }
    // The worker ticks on, as its timer would, while the held ones wait.
    QElapsedTimer waited;
    waited.start();
    while (!b.replies.waitForCount(rounds * perRound, 500) && waited.elapsed() < kMustComeMs)
        b.rig.tick();
    QCOMPARE(b.replies.count(), rounds * perRound);
    // Nothing more comes: no query was answered twice.
    b.rig.tickAndWait();
    QTest::qWait(200);
    QCOMPARE(b.replies.count(), rounds * perRound);
    for (const DataPack &p : b.replies.packs)
        QCOMPARE(p.status, int(DataPack::NoReply));
}

// Registers the record types, as the program's constructors do.
void registerLinkTypes();
