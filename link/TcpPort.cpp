#include "TcpPort.h"

#include "CrashHandler.h"
#include "MetaTypes.h"
#include "LineState.h"
#include "ReplyRules.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

std::atomic<bool> TcpPort::tickBusy{false};

TcpPort::TcpPort(QObject *parent)
    : QObject(parent)
{
    m_queue.clear();
    installCrashHandler();
    registerTcpLinkPackType();
}

TcpPort::~TcpPort()
{
    m_handover.takeOver(); // what the finished thread did, before it goes
    // The timer lives in the worker thread, which has finished by now.
    delete m_timer;
}

void TcpPort::init()
{
    prepareCrashHandlerThread();
    m_timer = new QTimer();
    m_timer->start(m_tickMs);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(timerTimeOut()));
    // Stopped in its own thread as the thread ends, so the worker can go later.
    connect(thread(), SIGNAL(finished()), m_timer, SLOT(stop()));
    m_socket = new QTcpSocket(this);
    // What one peer can make the program hold: a bounded buffer; the rest
    // waits in the system's socket buffer and is dropped as it is read.
    m_socket->setReadBufferSize(ReplyReader::kReadBufferBytes);
    m_reader.setDevice(m_socket, [this] { return isConnected(); });
    m_reader.setAskWriter([this](const QByteArray &query) { return writeAsk(query); });
    m_handover.watch(thread()); // last: after the timer's stop on finished()
}

void TcpPort::recvPackFun(DataPack str)
{
    if (str.link != DataPack::TcpLink)
        return;
    m_queue.push(str);
}

void TcpPort::recvPackBatch(DataPackBatch batch)
{
    for (const DataPack &pack : qAsConst(batch.packs)) {
        if (pack.link == DataPack::TcpLink)
            m_queue.push(pack);
    }
}

void TcpPort::getTcpInfoFun(TcpLinkPack str)
{
    lastCode = 0;
    qDebug() << "getTcpInfoFun";
    if (str.key == QLatin1String("TCP:link")) {
        if (str.linkOn) {
            // A socket that is already connected is reported as it is: a new
            // attempt on it would fail, stay pending, and the watchdog would
            // later close the live link.
            if (isConnected()) {
                connectPending = false;
                m_line.newLink(); // the let-go's return to local is no longer the last word
                sendLinkReport(true, TcpLinkPack::Connected);
                return;
            }
            m_reader.forgetIdentity(); // another instrument may answer there
            m_line.newLink(); // a new link starts with the window's own commands
            m_held.clear();
            if (str.hostAddress.isEmpty())
                lastCode = TcpLinkPack::EmptyAddress;
            hostAddress = str.hostAddress;
            port = str.port;
            startConnection();
            relinkMode = false;
        } else {
            closeLink();
            m_held.clear();
            relinkMode = false;
            // Whatever attempt was still under way (a re-link after the
            // connection dropped) ends with the link: its watchdog would
            // otherwise report a failure long after, about a link the window
            // has let go.
            connectPending = false;
            connectWatchdog = m_watchdogTicks;
        }
    } else if (str.key == QLatin1String("TCP:R:link")) {
        hostAddress = str.hostAddress;
        port = str.port;
        relinkMode = true;
        // A socket that is still connected needs no new attempt: one would
        // stay pending and the watchdog would later close the live link.
        if (isConnected())
            return;
        startConnection();
    }
}

bool TcpPort::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void TcpPort::closeLink()
{
    if (isConnected())
        flushPacks(takeQueue());
    dropStateTracking();
}

void TcpPort::dropQueue()
{
    if (dropPending())
        ++m_dropsDone;
    m_held.clear();
    m_queue.clear();
}

void TcpPort::shutdown()
{
    m_stopping.store(true);
    closeLink();
}

void TcpPort::startConnection()
{
    if (!m_socket)
        return;
    m_reader.reset();
    m_socket->connectToHost(QHostAddress(hostAddress), static_cast<quint16>(port),
                            QIODevice::ReadWrite);
    connect(m_socket, SIGNAL(stateChanged(QAbstractSocket::SocketState)), this,
            SLOT(clientStateMannage(QAbstractSocket::SocketState)), Qt::UniqueConnection);
    connectPending = true;
}

void TcpPort::dropStateTracking()
{
    if (!m_socket)
        return;
    disconnect(m_socket, SIGNAL(stateChanged(QAbstractSocket::SocketState)), this,
               SLOT(clientStateMannage(QAbstractSocket::SocketState)));
    m_socket->close();
    // A socket still connecting only notes the close for later; give the
    // attempt up as well, so a new one can start.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

void TcpPort::clientStateMannage(QAbstractSocket::SocketState socketState)
{
    switch (socketState) {
    case QAbstractSocket::UnconnectedState:
        qDebug() << "Client:The server is not connected.";
        updateLineState();
        if (relinkMode) {
            if (++relinkFailures <= kSilentRelinkFailures)
                return;
            relinkFailures = 0;
            relinkMode = false;
            sendLinkReport(false, TcpLinkPack::Unreachable);
        } else {
            qDebug() << "Client:creatTcpInfo.";
            sendLinkReport(false, hostAddress.isEmpty() ? TcpLinkPack::EmptyAddress
                                                        : TcpLinkPack::Unreachable);
        }
        connectPending = false;
        break;
    case QAbstractSocket::ConnectingState:
        qDebug() << "Client:The socket has started establishing a connection.";
        break;
    case QAbstractSocket::ConnectedState:
        qDebug() << "Client:A connection is established.";
        lastCode = 0;
        sendLinkReport(true, TcpLinkPack::Connected);
        relinkMode = true;
        relinkFailures = 0;
        connectPending = false;
        updateLineState();
        break;
    case QAbstractSocket::ClosingState:
        qDebug() << "Client:The socket is about to close (data may still be waiting to be written).";
        break;
    default:
        break;
    }
}

void TcpPort::timerTimeOut()
{
    if (tickBusy.exchange(true))
        return;

    if (connectPending) {
        if (connectWatchdog <= 0) {
            connectPending = false;
            lastCode = TcpLinkPack::Unreachable;
            sendLinkReport(false, TcpLinkPack::Unreachable);
            closeLink();
        } else {
            --connectWatchdog;
        }
    } else {
        connectWatchdog = m_watchdogTicks;
    }

    // The packs are taken out first; nothing can arrive while the tick runs
    // (requests are queued calls of this thread).
    QVector<int> copies;
    const QVector<DataPack> taken = takeQueue(&copies);
    const QVector<HeldQueries::Entry> list = m_held.takeWith(taken, copies, m_reader.clockMs());
    m_reader.beginTick();
    writeDueInputOff();
    for (int i = 0; i < list.size(); ++i) {
        if (dropPending())
            break; // the window let go of the link: the rest is stale
        if (m_stopping.load()) {
            flushPacks(HeldQueries::packsOf(list, i));
            break;
        }
        const DataPack &pack = list.at(i).pack;
        const bool local = pack.key == QLatin1String("SYS:LOC:P");
        if (pack.needReply != 1 || local) {
            const bool written = writePack(pack);
            m_line.noteCommand(pack.data, written);
            if (local && pack.needReply == 1)
                sendReply(pack.key, 0, 1, DataPack::Received, QStringLiteral("1"), pack.pageId);
            else if (!written) // the sender learns that the instrument did not get it
                sendReply(pack.key, 0, 1, DataPack::NotWritten, pack.data, pack.pageId);
            updateLineState();
            continue;
        }
        const bool asked = writePack(pack, true);
        if (!asked && isConnected() && !m_reader.inStep()
            && HeldQueries::mayWait(list.at(i), m_reader.clockMs(), m_reader.lastAnswerMs())
            && m_held.hold(list.at(i))) { // asked once the line is in step again
            updateLineState();
            continue;
        }
        const QString reply = asked ? readReply(pack) : QString();
        updateLineState();
        if (m_stopping.load() || dropPending())
            continue; // the link is being let go: no reply for this read
        const int status = replyStatus(pack.key, reply);
        for (int n = 0; n < list.at(i).copies; ++n) // one reply for each query it stands for
            sendReply(pack.key, 0, 1, status,
                      status == DataPack::Received ? reply : QStringLiteral("err"), pack.pageId);
    }
    if (!dropPending() && !m_stopping.load() && isConnected())
        m_reader.endTick();
    updateLineState();

    tickBusy = false;
}

void TcpPort::writeDueInputOff()
{
    if (!m_line.inputOffDue() || !isConnected() || dropPending())
        return;
    DataPack off;
    off.data = LineWatch::inputOff();
    if (writePack(off))
        m_line.noteCommand(LineWatch::inputOff(), true);
}

void TcpPort::updateLineState()
{
    int state = 0;
    if (m_line.changed(isConnected(), m_reader.inStep(), &state))
        emit sendLineState(DataPack::TcpLink, state);
}

QVector<DataPack> TcpPort::takeQueue(QVector<int> *copies)
{
    return m_queue.takeAll(true, copies);
}

bool TcpPort::writePack(const DataPack &pack, bool query)
{
    if (m_socket) {
        if (!query)
            m_reader.discardInput();
        else if (!m_reader.readyForQuery())
            return false; // out of step: the query is not written
    }
    return writeBytes(pack.data.toUtf8());
}

bool TcpPort::writeBytes(const QByteArray &bytes)
{
    // Only a connected socket takes a command. One still looking the host up
    // or connecting would keep it and send it once connected, long after its
    // time (a step of a list that has moved on).
    const bool written = isConnected() && m_socket->write(bytes) == bytes.size();
    if (m_socket && (!written || !m_socket->waitForBytesWritten(kWriteWaitMs)))
        qDebug() << "===========发送超时=============";
    // The instrument needs this pause between commands; the thread sleeps.
    QThread::msleep(kPauseAfterWriteMs);
    return written;
}

void TcpPort::flushPacks(const QVector<DataPack> &packs)
{
    for (const DataPack &pack : packs) {
        if (!isConnected())
            return;
        const bool local = pack.key == QLatin1String("SYS:LOC:P");
        if (pack.needReply == 1 && !local)
            continue;
        writePack(pack);
        if (local && pack.needReply == 1 && !m_stopping.load())
            sendReply(pack.key, 0, 1, DataPack::Received, QStringLiteral("1"), pack.pageId);
    }
}

bool TcpPort::writeAsk(const QByteArray &query)
{
    // Asked between the queries of a tick, so the input is left as it is:
    // the lines on their way are what the identity is to be told from.
    if (!isConnected() || m_stopping.load() || dropPending() || m_line.localWritten())
        return false;
    return writeBytes(query);
}

QString TcpPort::readReply(const DataPack &pack)
{
    if (!m_socket)
        return QString();
    QByteArray line;
    const auto fits = [&pack](const QByteArray &l) { return replyFits(pack.key, replyText(l)); };
    if (m_reader.readLine(&line, pack.data.toUtf8(), fits) != ReplyReader::Complete)
        return QString();
    return replyText(line);
}

void TcpPort::sendReply(const QString &key, int isRequest, int needReply, int status,
                        const QString &data, int pageId)
{
    emit sendPackFun(makeReplyPack(key, isRequest, needReply, status, data, pageId));
}

void TcpPort::sendLinkReport(bool linkOn, int code)
{
    TcpLinkPack report;
    report.key = QStringLiteral("TCP:link");
    report.linkOn = linkOn;
    report.isQuery = 0;
    report.hostAddress = hostAddress;
    report.port = port;
    report.code = code;
    emit sendTcpInfo(report);
}
