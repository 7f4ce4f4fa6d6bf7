/*
 * Sends one encoded address list over a local socket and reports the outcome with a single signal.
 * handOff connects the socket's signals and the deadline before it starts either, and each way to
 * end goes through finish. The reply and the finished flag are never reset, so an object serves
 * one handOff.
 */
#include "instance_client.h"

#include "open_request.h"

#include <QLocalSocket>
#include <QTimer>

InstanceClient::InstanceClient(QObject* parent) : QObject(parent) {}

void InstanceClient::handOff(const QString& socketPath, const QStringList& addresses, int timeoutMs) {
    m_socket = new QLocalSocket(this);
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { finish(false); });
    const QByteArray message = OpenRequest::encode(addresses);
    if (message.isEmpty()) {
        // Waits for the event loop, so failed is never emitted from inside handOff.
        QTimer::singleShot(0, this, [this] { finish(false); });
        return;
    }
    connect(m_socket, &QLocalSocket::connected, this, [this, message] { m_socket->write(message); });
    connect(m_socket, &QLocalSocket::readyRead, this, [this] {
        // The reply may come in pieces; this asks only for the bytes still missing.
        m_reply += m_socket->read(OpenRequest::reply.size() - m_reply.size());
        if (m_reply == OpenRequest::reply)
            finish(true);
    });
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        // The server closes after its answer; the answer may already be here.
        if (error == QLocalSocket::PeerClosedError && m_reply == OpenRequest::reply)
            return;
        finish(false);
    });
    m_deadline->start(timeoutMs);
    m_socket->connectToServer(socketPath);
}

void InstanceClient::finish(bool success) {
    if (m_finished)
        return;
    // Set before abort, so signals that closing the socket raises stop at the check above.
    m_finished = true;
    m_deadline->stop();
    m_socket->abort();
    if (success)
        emit handedOff();
    else
        emit failed();
}
