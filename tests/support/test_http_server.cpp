/*
 * Answers HTTP requests from a table of prepared routes. Each accepted connection gathers bytes
 * until its header block is complete, is then matched against the table once, and is answered at
 * once or after the route's delay. Progress is kept on the socket itself, in the dynamic
 * properties "buffer" and "answered". Everything after listening is driven by signals and timers,
 * so the event loop must run for a client to get an answer.
 */
#include "test_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Keeps an endless body flowing: another chunk whenever the last one has left.
void pumpFiller(QTcpSocket* socket) {
    static const QByteArray filler(64 * 1024, 'x');
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Tops up only below 64 KiB pending, so filler never lifts the backlog to 128 KiB, however
    // slowly the client reads.
    if (socket->bytesToWrite() < filler.size())
        socket->write(filler);
}

} // namespace

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::onConnection);
}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::listen(quint16 port) { return m_server->listen(QHostAddress::LocalHost, port); }

// Stops accepting only; connections already handed out still get their answers.
void TestHttpServer::close() { m_server->close(); }

quint16 TestHttpServer::port() const { return m_server->serverPort(); }

QString TestHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

// A later route for the same path replaces the earlier one.
void TestHttpServer::route(const QString& path, Route route) { m_routes.insert(path, std::move(route)); }

void TestHttpServer::serve(const QString& path, const QByteArray& body, const QByteArray& contentType) {
    Route r;
    r.body = body;
    if (!contentType.isEmpty())
        r.headers.append({"Content-Type", contentType});
    route(path, r);
}

void TestHttpServer::redirect(const QString& from, const QString& to, int status) {
    Route r;
    r.status = status;
    r.headers.append({"Location", to.toUtf8()});
    route(from, r);
}

void TestHttpServer::onConnection() {
    // Takes every waiting connection, since several may be pending by the time the slot runs.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::onReadyRead(QTcpSocket* socket) {
    // One answer per connection: a request body or a second request arriving later is read and
    // dropped.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // Headers may arrive in pieces: "GET /a HT" is stored and put before the next read.
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    // Set before any delay, so bytes arriving during the wait cannot start a second answer.
    socket->setProperty("answered", true);

    // "GET /path?query HTTP/1.1"
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QString target = requestLine.size() >= 2 ? QString::fromUtf8(requestLine.at(1)) : QString();
    m_requests.append(target);

    Route route;
    // The exact target wins: "/a.md?v=1" is looked up whole first, then as "/a.md".
    if (m_routes.contains(target)) {
        route = m_routes.value(target);
    } else if (const QString path = target.section(u'?', 0, 0); m_routes.contains(path)) {
        route = m_routes.value(path);
    } else {
        route.status = 404;
        route.headers.emplaceBack("Content-Type", "text/plain");
        route.body = "Not found: " + target.toUtf8();
    }

    if (route.delayMs > 0) {
        // The socket deletes itself on disconnect, possibly before the timer fires; the guard is
        // then null.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(route.delayMs, this, [this, guard, route] {
            if (guard)
                respond(guard, route);
        });
    } else {
        respond(socket, route);
    }
}

void TestHttpServer::respond(QTcpSocket* socket, const Route& route) {
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reasonPhrase(route.status) + "\r\n";
    for (const auto& [name, value] : route.headers)
        head += name + ": " + value + "\r\n";
    // Without a length, the client reads on until the connection closes.
    if (!route.endless)
        head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(route.body);

    if (route.endless) {
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket] { pumpFiller(socket); });
        pumpFiller(socket);
        return;
    }
    // Closes only after the pending bytes have been written.
    socket->disconnectFromHost();
}
