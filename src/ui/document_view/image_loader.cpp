/*
 * Keeps one entry per address and takes it from loading to loaded or failed. Web addresses pass
 * through a network reply first, other readable ones go straight to decodeInBackground, and every
 * path ends in arrived, which stores the result and emits imageReady. The entries are touched on
 * the loader's own thread; the pool task works on captured copies and hands its image back through
 * a future.
 */
#include "image_loader.h"

#include "image_decoder.h"
#include "work_pool.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace {

constexpr int imageTransferTimeoutMs = 10000;

} // namespace

ImageLoader::ImageLoader(QNetworkAccessManager* network, QObject* parent) : QObject(parent), m_network(network) {}

ImageLoader::~ImageLoader() {
    for (const QPointer<QNetworkReply>& reply : std::as_const(m_replies)) {
        if (reply) {
            // Disconnected first, because abort emits finished at once and its handler would run
            // on a loader being destroyed. The handler's deleteLater is lost with it, hence the
            // one here.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
}

// Applies to decodes started from now on; images already loaded stay as they are.
void ImageLoader::setDevicePixelRatio(qreal ratio) { m_devicePixelRatio = ratio; }

bool ImageLoader::isKnown(const QString& address) const { return m_loads.contains(address); }

ImageLoader::State ImageLoader::state(const QString& address) const {
    const auto found = m_loads.constFind(address);
    return found == m_loads.cend() ? State::unknown : found->state;
}

QImage ImageLoader::image(const QString& address) const { return m_loads.value(address).image; }

void ImageLoader::keepOnly(const QSet<QString>& kept) {
    for (auto it = m_loads.begin(); it != m_loads.end();) {
        if (kept.contains(it.key()))
            ++it;
        else
            it = m_loads.erase(it);
    }
}

void ImageLoader::load(const QString& address) {
    if (m_loads.contains(address))
        return;
    // The entry starts as loading, so a second call returns early. A failed address counts as
    // known too and is not tried again until keepOnly drops it.
    m_loads.insert(address, {});
    if (address.startsWith(u"http://") || address.startsWith(u"https://")) {
        if (!m_network) {
            arrived(address, {});
            return;
        }
        QNetworkRequest request{QUrl(address)};
        request.setTransferTimeout(imageTransferTimeoutMs);
        // Redirects are followed, but not from https to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = m_network->get(request);
        // Finished replies delete themselves, which leaves null pointers here to clear out.
        m_replies.removeIf([](const QPointer<QNetworkReply>& gone) { return gone.isNull(); });
        m_replies.append(reply);
        // Aborting ends the reply with an error, so an oversized image fails through the finished
        // handler below.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > ImageDecoder::largestImageBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, address] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) {
                arrived(address, {});
                return;
            }
            decodeInBackground(address, [bytes = reply->readAll()] { return bytes; });
        });
    } else if (ImageDecoder::isReadWithoutNetwork(address)) {
        decodeInBackground(address, [address] { return ImageDecoder::readWithoutNetwork(address); });
    } else {
        // A relative address the document's own address could not resolve.
        arrived(address, {});
    }
}

void ImageLoader::decodeInBackground(const QString& address, std::function<QByteArray()> read) {
    // QPromise can only be moved; sharing it lets the task that holds it be copied.
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture, so that the finish cannot be missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, address] {
        // A promise destroyed without a result leaves the future empty; that becomes a null image,
        // and so a failed load.
        const QImage image = watcher->future().resultCount() > 0 ? watcher->future().result() : QImage();
        watcher->deleteLater();
        arrived(address, image);
    });
    watcher->setFuture(future);
    promise->start();
    // Copied here so that the worker does not read the member.
    const qreal ratio = m_devicePixelRatio;
    workPool().start([promise, read = std::move(read), ratio] {
        promise->addResult(ImageDecoder::decode(read(), ratio));
        promise->finish();
    });
}

void ImageLoader::arrived(const QString& address, const QImage& image) {
    Load& load = m_loads[address];
    load.state = image.isNull() ? State::failed : State::loaded;
    load.image = image;
    // Emitted last: a slot may call load or keepOnly, which can move or remove the entry `load`
    // refers to.
    emit imageReady(address);
}
