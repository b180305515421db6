/*
 * A test rig for link workers: fake peers that answer scripted lines over a pseudo-terminal or a
 * local TCP socket, a process-wide capture of Qt log messages, and waits that spin the event loop
 * until a count or state is reached. ScriptedPeer::feed splits incoming bytes into newline-ended
 * lines and, for each line that matches a script key, schedules that key's reply pieces through
 * the subclass's writeOut. TcpPeer can stop listening while a RefusingTcpPort holds its port, and
 * a later listen on that same port takes the held descriptor back. The last two functions build
 * the data rows for a reply-discipline test.
 */
#include "LinkRig.h"

#include "MetaTypes.h"

#include <QSocketNotifier>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

DataPack request(const QString &key, int needReply, const QString &data, int link, int pageId)
{
    DataPack p = makeRequestPack(key, needReply, data, pageId);
    p.link = link;
    return p;
}

bool LinkCapture::waitForSerial(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return serial.size() >= n; }, timeoutMs);
}

bool LinkCapture::waitForTcp(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return tcp.size() >= n; }, timeoutMs);
}

// True once the link has recorded more than `after` states and the newest one equals `state`; with
// after=2 a third entry is needed, so states seen before the wait began don't count.
bool LinkCapture::waitForLineState(int link, int state, int after, int timeoutMs)
{
    return QTest::qWaitFor([&] {
        const QList<int> states = lineStates.value(link);
        return states.size() > after && states.last() == state;
    }, timeoutMs);
}

namespace {
std::mutex g_logMutex;
// Never destroyed: worker threads may still log while the process ends.
QStringList &g_log = *new QStringList;
QtMessageHandler g_previous = nullptr;

// Stores the message under the lock, then forwards it to the handler that was installed before, so
// normal log output still appears.
void logHandler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log << msg;
    }
    if (g_previous)
        g_previous(type, ctx, msg);
}
}

namespace DebugLog {
void install()
{
    // Guarded so that a second install doesn't make g_previous point at logHandler itself, which
    // would make it call itself without end.
    static bool done = false;
    if (!done) {
        g_previous = qInstallMessageHandler(logHandler);
        done = true;
    }
}

// Counts exact whole-message matches only, not substrings.
int count(const QString &line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    int n = 0;
    for (const QString &m : qAsConst(g_log))
        if (m == line)
            ++n;
    return n;
}

void clear()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
}

bool waitForCount(const QString &line, int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return count(line) >= n; }, timeoutMs);
}
}

const QByteArray ScriptedPeer::kIdentity("RIG,PEER-1,1.0\n");

bool ScriptedPeer::waitForLines(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_lines.size() >= n; }, timeoutMs);
}

void ScriptedPeer::feed(const QByteArray &bytes)
{
    m_received += bytes;
    m_partial += bytes;
    int nl;
    // Handles each complete line. Bytes after the last '\n' stay in m_partial until a later feed
    // completes them. Each line keeps its '\n', so script keys must end with one too.
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(nl + 1);
        m_partial.remove(0, nl + 1);
        m_lines << line;
        const auto it = m_script.constFind(line);
        if (it == m_script.constEnd())
            continue;
        // Delays add up: pieces {60,"12"},{20,".5\r\n"} are written at 60 ms and 80 ms. A piece
        // whose total is 0 is written at once, inside this call.
        int at = 0;
        for (const Piece &piece : *it) {
            at += piece.delayMs;
            if (at == 0)
                writeOut(piece.bytes);
            else
                QTimer::singleShot(at, Qt::PreciseTimer, this, [this, b = piece.bytes] { writeOut(b); });
        }
    }
}

PtyPeer::~PtyPeer()
{
    close();
}

bool PtyPeer::open(const QString &path)
{
    // Non-blocking, so readReady can drain the descriptor until EAGAIN without stalling the event
    // loop.
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return false;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPeer::readReady);
    return true;
}

void PtyPeer::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void PtyPeer::readReady()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            feed(QByteArray(buf, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // On EOF or a real error, the notifier is turned off so it stops firing on a dead
        // descriptor.
        if (n == 0 || (n < 0 && errno != EAGAIN)) // the other side went away
            m_notifier->setEnabled(false);
        return;
    }
}

void PtyPeer::writeOut(const QByteArray &bytes)
{
    if (m_fd >= 0)
        (void)!::write(m_fd, bytes.constData(), size_t(bytes.size()));
}

TcpPeer::TcpPeer()
    : m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // A new connection replaces the current client, and the old socket is deleted later.
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            if (m_client)
                m_client->deleteLater();
            m_client = s;
            connect(s, &QTcpSocket::readyRead, this, [this, s] { feed(s->readAll()); });
        }
    });
}

TcpPeer::~TcpPeer() = default;

bool TcpPeer::listen(quint16 port)
{
    // The held descriptor is reused only for a nonzero port that equals the held one. In every
    // other case it is dropped and a normal localhost listen follows, where port 0 picks a free
    // port that serverPort reads back.
    if (m_held && port != 0 && port == m_held->port()) {
        const int fd = m_held->takeListening();
        m_held.reset();
        if (fd >= 0 && m_server->setSocketDescriptor(fd)) {
            m_port = port;
            return true;
        }
    }
    m_held.reset();
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    m_port = m_server->serverPort();
    return true;
}

void TcpPeer::stopListening()
{
    m_server->close();
    // Held, so that no other program's listener takes it in the meantime.
    m_held = std::make_unique<RefusingTcpPort>(m_port);
}

bool TcpPeer::waitForClient(int timeoutMs)
{
    return QTest::qWaitFor([&] { return hasClient(); }, timeoutMs);
}

bool TcpPeer::hasClient() const
{
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

void TcpPeer::dropClient()
{
    if (m_client) {
        m_client->abort();
        m_client->deleteLater();
        m_client = nullptr;
    }
}

void TcpPeer::writeOut(const QByteArray &bytes)
{
    if (m_client)
        m_client->write(bytes);
}

void registerLinkTypes()
{
    registerDataPackTypes();
    registerTcpLinkPackType();
}

void addReplyDisciplineColumns()
{
    QTest::addColumn<QList<ScriptedPeer::Piece>>("first");
    QTest::addColumn<int>("firstStatus");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");
}

void addReplyDisciplineRows()
{
    using Pieces = QList<ScriptedPeer::Piece>;
    // Each row gives the peer's reply pieces to the first query, the expected status and text, and
    // the text of the second reply. Rows where no complete line arrives in time expect status 2
    // and empty text.
    QTest::newRow("prompt") << Pieces{{5, "12.5\n"}} << 0 << "12.5\n" << "3\n";
    // Later than the read window: no reply, and not the next query's either.
    // Well past it: the peer runs in the test's own process, so were the
    // process held up across both moments, a reply only a little late would
    // be waiting when the worker looks again, as an instrument's on time would.
    QTest::newRow("1 s late") << Pieces{{1000, "12.5\n"}} << 2 << "" << "3\n";
    QTest::newRow("in two pieces") << Pieces{{60, "12"}, {20, ".5\r\n"}} << 0 << "12.5\r\n" << "3\n";
    Pieces bytes;
    // Each byte comes 8 ms after the one before, so the five bytes arrive over 40 ms.
    for (char c : QByteArray("12.5\n"))
        bytes << ScriptedPeer::Piece{8, QByteArray(1, c)};
    QTest::newRow("byte by byte") << bytes << 0 << "12.5\n" << "3\n";
    // A stray line behind the reply is dropped before the next write.
    QTest::newRow("extra line behind") << Pieces{{5, "12.5\n1,2,3,ON,ON,ON\n"}} << 0 << "12.5\n" << "3\n";
    // The rest of a reply that stalls past a window: both halves are dropped.
    QTest::newRow("stalled rest") << Pieces{{5, "12"}, {1000, ".5\n"}} << 2 << "" << "3\n";
    // Without a '\n', feed never completes a line, so the reply never counts as arrived.
    QTest::newRow("no line end") << Pieces{{5, "12.5"}} << 2 << "" << "3\n";
}
