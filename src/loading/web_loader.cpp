/*
 * Fetches web documents over HTTP and reports them as FetchResults, with failures turned into
 * error pages. fetch() and fetchRelative() settle on a URL and hand it to request(), which runs
 * one exchange: a reply and a timer race, and the first to settle wins. replyOutcome() sorts a
 * finished reply into an outcome or a raw body; a body goes to the thread pool for bodyOutcome()
 * and comes back through the application's event loop. A LoadError stays internal until
 * errorPage() makes a page of it, which lets fetchRelative() try a second address first.
 */
#include "web_loader.h"

#include "address_resolution.h"
#include "error_pages.h"
#include "media_type.h"
#include "work_pool.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace {

// Picks the errors that lead to the "Network Error" page; replyOutcome() tests for timeouts
// separately and treats the rest as Other.
bool isConnectionFailure(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

// The client's description of a failed exchange; a body that could not be
// decompressed is named, where the client may say nothing after its colon.
QString describedError(QNetworkReply* reply) {
    const QString message = reply->errorString();
    // section(':', 1) is everything after the first colon. "Decompression failed: " leaves nothing
    // there and gets the fuller text below, while a message with a reason after the colon is kept.
    if (!message.startsWith(u"Decompression failed") || !message.section(u':', 1).trimmed().isEmpty())
        return message;
    const QString encoding = QString::fromLatin1(reply->rawHeader("content-encoding")).trimmed();
    return QStringLiteral("Decompression failed: the response body is not valid \"%1\" data, although its "
                          "Content-Encoding says it is")
        .arg(encoding.isEmpty() ? QStringLiteral("compressed") : encoding);
}

// Parses an address the way the web loaders need it: tolerant of characters a
// person types (blanks, non-ASCII), refusing what cannot be an address.
bool parseAddress(const QString& text, QUrl* url, QString* error) {
    *url = QUrl(text, QUrl::TolerantMode);
    if (url->isValid())
        return true;
    *error = QStringLiteral("Invalid URL \"%1\": %2").arg(text, url->errorString());
    return false;
}

} // namespace

WebLoader::WebLoader(QNetworkAccessManager* network, int timeoutMs, qint64 maxBodyBytes, QObject* parent)
    : QObject(parent), m_network(network), m_timeoutMs(timeoutMs), m_maxBodyBytes(maxBodyBytes) {}

void WebLoader::fetch(const QString& address, const std::optional<QString>& baseUrl, const Finish& finish) {
    // These handlers capture by value because the outcome usually arrives after fetch() has
    // returned, when its reference parameters may be gone.
    auto fail = [address, baseUrl, finish](const LoadError& error) { finish(errorPage(error, address, baseUrl)); };
    auto settle = [finish, fail](Outcome outcome) {
        if (auto* result = std::get_if<FetchResult>(&outcome))
            finish(*result);
        else
            fail(std::get<LoadError>(outcome));
    };

    const bool hasScheme = address.contains(u"://");
    const bool plainWeb = address.startsWith(u"http://") || address.startsWith(u"https://");
    if (!plainWeb) {
        const qsizetype schemeEnd = address.indexOf(u"://");
        if (schemeEnd >= 0 && address.mid(schemeEnd + 3).startsWith(u'#'))
            return fail({LoadError::Other, QStringLiteral("URL contains only a scheme and an anchor, no host")});
        if (!hasScheme && !address.contains(u'.'))
            return fail({LoadError::Other, QStringLiteral("Cannot determine URL format for: ") + address});
    }
    const QString toParse = hasScheme ? address : QStringLiteral("https://") + address;
    QUrl url;
    QString error;
    if (!parseAddress(toParse, &url, &error))
        return fail({LoadError::Other, error});
    // An http or https address without a host is left to request(), which makes the same check.
    if (!plainWeb && url.host().isEmpty())
        return fail({LoadError::Other, QStringLiteral("No host specified in URI ") + address});
    request(url, address, settle);
}

void WebLoader::fetchRelative(const QString& relative, const QString& base, const Finish& finish) {
    // Runs at most once per load, since fetch() does not retry. When there is no alternative, the
    // page reports the first error under the relative address; otherwise the outcome of the second
    // attempt is what the caller sees.
    auto retry = [this, relative, base, finish](const LoadError& firstError) {
        const QString alternative = webAlternativeAddress(relative, base);
        if (alternative.isEmpty())
            return finish(errorPage(firstError, relative, base));
        // Without a base, an error page from this attempt carries the alternative address as it
        // stands.
        fetch(alternative, std::nullopt, finish);
    };

    const QUrl target = webRelativeTarget(relative, base);
    if (!target.isValid()) {
        QUrl ignored;
        QString error;
        parseAddress(base, &ignored, &error);
        return retry({LoadError::Other, error});
    }

    // A status other than 200 arrives as a FetchResult, already an error page, and so finishes the
    // load; a LoadError is what leads to the second attempt.
    request(target, relative, [finish, retry](Outcome outcome) {
        if (auto* result = std::get_if<FetchResult>(&outcome))
            finish(*result);
        else
            retry(std::get<LoadError>(outcome));
    });
}

FetchResult WebLoader::errorPage(const LoadError& error, const QString& address,
                                 const std::optional<QString>& baseUrl) {
    QString title;
    QString details;
    // The message is tested as well as the kind, so an error of kind Other that mentions
    // "Connection failed" still gets the network page.
    if (error.kind == LoadError::Network || error.message.contains(u"Connection failed")) {
        title = QStringLiteral("Network Error");
        details = QStringLiteral("Could not connect to ") + address +
                  QStringLiteral("\n          \nPossible causes:\n- No internet connection\n- The site may be down\n"
                                 "- Network permissions may be needed\n\nTechnical details: ") +
                  error.message;
    } else if (error.kind == LoadError::Timeout) {
        title = QStringLiteral("Request Timed Out");
        details = QStringLiteral("The request to ") + address +
                  QStringLiteral(" took too long to complete.\n\nTechnical details: ") + error.message;
    } else {
        title = QStringLiteral("Error fetching content");
        details = error.message;
    }

    // The page carries the address the failed load stood for, resolved the way a
    // reader expects to see it when the load began from a link.
    const QString url = baseUrl ? errorPageAddress(address, *baseUrl) : address;
    return errorPageResult(title, details, url);
}

QString WebLoader::timeoutMessage() const {
    // Dividing by 1000.0 keeps fractions: 1500 ms reads "1.5 seconds", and exactly 1000 ms reads
    // "1 second".
    const QString seconds = QString::number(m_timeoutMs / 1000.0);
    return QStringLiteral("Request timed out after %1 %2")
        .arg(seconds, m_timeoutMs == 1000 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

// Calls `done` before returning when the URL is refused, and from the event loop otherwise, so
// callers must be ready for both.
void WebLoader::request(const QUrl& url, const QString& address, const OutcomeHandler& done) {
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https") {
        done(LoadError{
            LoadError::Other,
            QStringLiteral("Unsupported scheme '%1' in URL %2").arg(scheme, url.toString(QUrl::FullyEncoded))});
        return;
    }
    if (url.host().isEmpty()) {
        done(LoadError{LoadError::Other, QStringLiteral("No host specified in URI ") + address});
        return;
    }

    QNetworkRequest request(url);
    // Redirects are followed from http to http or https and from https to https, but not from
    // https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // Owns the reply and the timer of this one exchange; deleting it (also with
    // the service) ends the exchange without any further callback.
    auto* exchange = new QObject(this);
    QNetworkReply* reply = m_network->get(request);
    // A reply starts out as a child of the network manager; moving it under the exchange makes it
    // go when the exchange goes.
    reply->setParent(exchange);
    auto* timer = new QTimer(exchange);
    timer->setSingleShot(true);

    // Shared through a pointer because `settle` is copied into several handlers and into the pool
    // task; a plain captured bool would be a separate flag in each copy.
    auto settled = std::make_shared<bool>(false);
    auto settle = [exchange, reply, done, settled](Outcome outcome) {
        if (*settled)
            return;
        *settled = true;
        // Disconnected before the abort, because abort() emits finished() and the handler below
        // would otherwise run for a reply that was just given up.
        QObject::disconnect(reply, nullptr, exchange, nullptr);
        if (reply->isRunning())
            reply->abort();
        // Deferred because settle() can be running inside a signal of the reply or the timer, both
        // children of the exchange; deleting at once would destroy the sender in the middle of its
        // own signal.
        exchange->deleteLater();
        done(std::move(outcome));
    };

    connect(timer, &QTimer::timeout, exchange, [this, settle] {
        settle(LoadError{LoadError::Timeout, timeoutMessage()});
    });
    connect(reply, &QNetworkReply::downloadProgress, exchange,
            [this, settle, reply, url](qint64 received, qint64 total) {
                // `total` is -1 when the server gives no length, and then only the bytes received
                // count. With a stated length over the cap the exchange ends at the first report;
                // a body of exactly the cap passes.
                if (received <= m_maxBodyBytes && total <= m_maxBodyBytes)
                    return;
                // The body of a refused request does not matter; only a document
                // we would show is too large.
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (status.isValid() && status.toInt() != 200) {
                    // The status is known not to be 200, so replyOutcome() returns from its first
                    // branch: the variant holds an Outcome, and the empty address is not used.
                    settle(std::get<Outcome>(replyOutcome(reply, url, QString())));
                    return;
                }
                settle(LoadError{LoadError::Other, tooLargeMessage(m_maxBodyBytes)});
            });
    connect(reply, &QNetworkReply::finished, exchange, [this, settle, reply, url, address, timer, exchange] {
        std::variant<Outcome, Body> outcome = replyOutcome(reply, url, address);
        if (auto* settled = std::get_if<Outcome>(&outcome))
            return settle(std::move(*settled));
        // The whole body is here: the time limit is met. It is decoded on the
        // thread pool, and the outcome dropped if the exchange is gone by then.
        timer->stop();
        // `settle` holds plain pointers to the exchange and the reply, so it may be called only
        // while the exchange lives. The guard tells, and it is tested on the application's thread,
        // where the exchange is deleted.
        QPointer<QObject> guard(exchange);
        // The task owns the body and uses no member of the loader, so it can finish even after the
        // loader is deleted.
        workPool().start([body = std::get<Body>(std::move(outcome)), guard, settle] {
            Outcome decoded = bodyOutcome(body);
            // Posted to the application object rather than the exchange, which may be deleted
            // while the worker is still decoding.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, settle, decoded = std::move(decoded)] {
                    if (guard)
                        settle(decoded);
                },
                Qt::QueuedConnection);
        });
    });
    // Started once and not restarted by progress, so the limit covers the whole transfer rather
    // than a pause in it.
    timer->start(m_timeoutMs);
}

std::variant<WebLoader::Outcome, WebLoader::Body> WebLoader::replyOutcome(QNetworkReply* reply, const QUrl& url,
                                                                          const QString& address) const {
    const QString urlText = url.toString(QUrl::FullyEncoded);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested before the reply's error because Qt reports a status such as 404 as an error too. In
    // the other order a 404 would become a LoadError, lose its status page and set off the second
    // attempt in fetchRelative(). Other success codes, such as 204, also end here.
    if (status.isValid() && status.toInt() != 200) {
        return errorPageResult(QStringLiteral("Failed to load content"),
                               QStringLiteral("Server returned status code ") + QString::number(status.toInt()),
                               urlText);
    }
    // Reached with status 200 as well, for instance when the connection drops partway through the
    // body; what did arrive is then not shown.
    if (reply->error() != QNetworkReply::NoError) {
        LoadError::Kind kind = LoadError::Other;
        if (isConnectionFailure(reply->error()))
            kind = LoadError::Network;
        else if (reply->error() == QNetworkReply::TimeoutError || reply->error() == QNetworkReply::ProxyTimeoutError)
            kind = LoadError::Timeout;
        return LoadError{kind, describedError(reply)};
    }
    if (!status.isValid())
        return LoadError{LoadError::Other, QStringLiteral("The server sent no status code")};

    const bool hasContentType = reply->hasRawHeader("content-type");
    const QString contentType = hasContentType ? QString::fromLatin1(reply->rawHeader("content-type")) : QString();
    QByteArray body = reply->readAll();
    // The cap is applied again to the bytes actually read, so it holds even when no progress
    // report showed the excess.
    if (body.size() > m_maxBodyBytes)
        return LoadError{LoadError::Other, tooLargeMessage(m_maxBodyBytes)};
    return Body{std::move(body), contentType, hasContentType, urlText, address};
}

// Runs on a pool thread, so it must work from its argument alone. A malformed content type or body
// gives a LoadError, which for a relative address leads to the second attempt like other load
// errors.
WebLoader::Outcome WebLoader::bodyOutcome(const Body& body) {
    QString error;
    std::optional<QByteArray> text = decodeBody(body.bytes, body.contentType, body.hasContentType, &error);
    if (!text)
        return LoadError{LoadError::Other, error};
    const bool isMarkdown = isLikelyMarkdown(*text, body.contentType, body.address);
    return FetchResult{std::move(*text), isMarkdown, body.contentType, body.url};
}
