#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// The running Quorlin's end of the one-window-per-session channel: a local
// socket in the user's runtime directory, reachable only by that user. Each
// connection may deliver one OpenRequest; it is dropped on the first broken
// rule, when it is not complete within requestTimeoutMs, or when too many are
// open at once. Whole requests are reported, later, with addressesReceived.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    static constexpr int requestTimeoutMs = 2000;
    static constexpr int maxConnections = 8;

    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // The socket's path for this user: "quorlin.socket" in the runtime
    // directory (XDG_RUNTIME_DIR, which only its user can enter).
    static QString defaultSocketPath();

    // Listens at `path`, replacing whatever is there (a socket left by a
    // crashed instance, or a file). The caller makes sure no live instance
    // serves that path. False when the socket cannot be made.
    bool listen(const QString& path);
    QString socketPath() const;

signals:
    // Another process asked to open these addresses (possibly none: it only
    // asks the window to come forward).
    void addressesReceived(const QStringList& addresses);

private:
    void accept();
    void serve(QLocalSocket* socket);

    QLocalServer* m_server;
    int m_connections = 0;
};
