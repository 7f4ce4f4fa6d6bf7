/*
 * Accepts local connections, reads one OpenRequest from each and emits its addresses. accept
 * empties the queue and turns away connections over the limit; serve ties a parser, a deadline and
 * the handlers to the socket, so deleting the socket ends them all.
 */
#include "instance_server.h"

#include "open_request.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this)) {
    // Access options take effect when listening starts, so they are set before listen.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(maxConnections);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer() = default;

QString InstanceServer::defaultSocketPath() {
    // Qt checks the runtime directory's owner and mode, and makes a private one when it is unset.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime.isEmpty() ? QDir::tempPath() : runtime).filePath(QStringLiteral("quorlin.socket"));
}

bool InstanceServer::listen(const QString& path) {
    // A socket file left behind would make listen fail because the address is in use.
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

QString InstanceServer::socketPath() const { return m_server->fullServerName(); }

void InstanceServer::accept() {
    // One newConnection signal may stand for several waiting sockets.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void InstanceServer::serve(QLocalSocket* socket) {
    ++m_connections;
    socket->setReadBufferSize(OpenRequest::maxMessageBytes + 1);
    // Shared with the readyRead handler, which keeps the parser alive between chunks.
    auto request = std::make_shared<OpenRequest>();
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, &QLocalSocket::abort);
    deadline->start(requestTimeoutMs);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Counted on destruction rather than disconnection, so each socket gives its place back
    // exactly once.
    connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, request, deadline] {
        switch (request->feed(socket->readAll())) {
        case OpenRequest::State::Incomplete:
            return;
        case OpenRequest::State::Invalid:
            socket->abort();
            return;
        case OpenRequest::State::Complete:
            deadline->stop();
            socket->write(OpenRequest::reply);
            // Closes after the pending reply has been written; abort would discard it.
            socket->disconnectFromServer();
            emit addressesReceived(request->addresses());
            return;
        }
    });
}
