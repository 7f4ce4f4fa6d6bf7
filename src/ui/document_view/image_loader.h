#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches and decodes the pictures of a document: web addresses through the
// network manager, local files, packaged assets and data: addresses. Reading
// files and decoding run on the thread pool. Each address is loaded once and
// kept until forgotten; imageReady(address) follows every load, later and on
// this object's thread (at once when the address cannot be loaded at all).
// Results for a loader that is gone are dropped; transfers are aborted with it.
class ImageLoader : public QObject {
    Q_OBJECT
public:
    enum class State { unknown, loading, loaded, failed };

    // The network manager must outlive the loader; without one, web images fail.
    explicit ImageLoader(QNetworkAccessManager* network, QObject* parent = nullptr);
    ~ImageLoader() override;

    // Vector images are rendered at this many pixels per logical pixel.
    void setDevicePixelRatio(qreal ratio);

    bool isKnown(const QString& address) const;
    State state(const QString& address) const;
    QImage image(const QString& address) const;

    // Starts loading the address unless it is known already.
    void load(const QString& address);
    // Forgets every address not in `kept`.
    void keepOnly(const QSet<QString>& kept);

signals:
    void imageReady(const QString& address);

private:
    struct Load {
        State state = State::loading;
        QImage image;
    };

    void decodeInBackground(const QString& address, std::function<QByteArray()> read);
    void arrived(const QString& address, const QImage& image);

    QNetworkAccessManager* m_network;
    qreal m_devicePixelRatio = 1;
    QHash<QString, Load> m_loads;
    QList<QPointer<QNetworkReply>> m_replies;
};
