#pragma once

#include <QObject>
#include <QStringList>

class QLocalSocket;
class QTimer;

// The starting Quorlin's end of the channel: hands its addresses to a running
// instance. Exactly one of handedOff and failed is emitted, later, within
// about timeoutMs; failed means no running instance took the request (none
// there, a stale socket, or one that did not answer in time).
class InstanceClient : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 1500;

    explicit InstanceClient(QObject* parent = nullptr);

    void handOff(const QString& socketPath, const QStringList& addresses, int timeoutMs = defaultTimeoutMs);

signals:
    void handedOff();
    void failed();

private:
    void finish(bool success);

    QLocalSocket* m_socket = nullptr;
    QTimer* m_deadline = nullptr;
    QByteArray m_reply;
    bool m_finished = false;
};
