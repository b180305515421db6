/*
 * Serves the instrument on a localhost TCP port to one client at a time. Each accepted socket gets
 * its own LineChannel as a child, so deleting the socket removes its channel too, and a QPointer
 * tracks the current client. dropFor, triggered by the shared Misbehaviour, aborts that client and
 * stops listening, then reopens the same port after a delay.
 */
#include "TcpFrontend.h"

#include "LineChannel.h"

#include <QTimer>

TcpFrontend::TcpFrontend(Instrument *instrument, WireLog *log, Misbehaviour *misbehaviour, QObject *parent)
    : QObject(parent), m_instrument(instrument), m_log(log), m_mis(misbehaviour)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpFrontend::onNewConnection);
    connect(misbehaviour, &Misbehaviour::dropFor, this, &TcpFrontend::dropFor);
}

bool TcpFrontend::listen(quint16 port, QString *error)
{
    if (m_server.listen(QHostAddress::LocalHost, port)) {
        // Keeps the port actually bound, e.g. the one picked for port 0, so that dropFor can
        // listen on it again; 0 here means never listening.
        m_port = m_server.serverPort();
        return true;
    }
    *error = m_server.errorString();
    return false;
}

void TcpFrontend::onNewConnection()
{
    // Takes every pending connection; each one aborts the current client before taking its place.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_client) {
            m_client->disconnect(this);
            m_client->abort();
            m_client->deleteLater();
        }
        m_client = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *channel = new LineChannel(socket, LineChannel::Tcp, m_instrument, m_log, m_mis, socket);
        // disconnectFromHost lets queued bytes go out before closing, unlike abort.
        connect(channel, &LineChannel::dropRequested, socket, [socket] { socket->disconnectFromHost(); });
        // Deleting the socket clears m_client and deletes its LineChannel.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TcpFrontend::dropFor(double secs)
{
    if (m_port == 0)
        return; // not listening on TCP
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
    }
    m_server.close();
    // Each drop bumps the generation, so the timer of an earlier, shorter drop does nothing once a
    // later drop has started.
    const int generation = ++m_dropGeneration;
    QTimer::singleShot(int(secs * 1000), this, [this, generation] {
        if (generation != m_dropGeneration || m_server.isListening())
            return;
        if (!m_server.listen(QHostAddress::LocalHost, m_port))
            qWarning("loadsim: cannot listen again on 127.0.0.1:%u", unsigned(m_port));
    });
}
