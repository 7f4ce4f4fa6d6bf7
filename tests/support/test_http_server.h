#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests. Routes are matched on the
// request path (the query is ignored unless a route names it exactly); an
// unknown path gets 404. Every answer closes its connection.
//
//   TestHttpServer server;
//   QVERIFY(server.listen());
//   server.serve("/doc.md", "# Hello", "text/markdown");
//   server.route("/slow.md", {.body = "# Late", .delayMs = 2000});
//   fetch(server.url("/doc.md"));
class TestHttpServer : public QObject {
    Q_OBJECT

public:
    struct Route {
        int status = 200;
        // Sent as given, in order; nothing is added but Content-Length and Connection.
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;      // wait this long before answering
        bool endless = false; // after `body`, keep sending filler until the client hangs up
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1, on a free port unless one is given.
    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;
    // "http://127.0.0.1:<port>" + path
    QString url(const QString& path) const;

    void route(const QString& path, Route route);
    // A 200 answer with the body and, when not empty, this Content-Type.
    void serve(const QString& path, const QByteArray& body, const QByteArray& contentType = "text/markdown");
    void redirect(const QString& from, const QString& to, int status = 302);

    // Request targets (path and query) in the order they arrived.
    QStringList requests() const { return m_requests; }
    int requestCount(const QString& target) const { return m_requests.count(target); }

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Route& route);

    QTcpServer* m_server;
    QHash<QString, Route> m_routes;
    QStringList m_requests;
};
