#pragma once

#include "fetch_result.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;

// The web source of MarkdownService: the GET request with its time limit and
// size cap, redirects, charset decoding and the Markdown check. Every failure
// becomes an error page, so `finish` is always called exactly once: right away
// for an address that cannot be fetched, otherwise later from the event loop.
// Deleting the loader ends the exchanges in flight without calling `finish`.
class WebLoader : public QObject {
    Q_OBJECT

public:
    using Finish = std::function<void(const FetchResult&)>;

    // `network` is not owned and must outlive the loader.
    WebLoader(QNetworkAccessManager* network, int timeoutMs, qint64 maxBodyBytes, QObject* parent = nullptr);

    void setRequestTimeoutMs(int ms) { m_timeoutMs = ms; }
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }

    // An address fetched as it stands: "http://" and "https://" addresses, and
    // the forms left over once no other source took the address ("https://" is
    // put in front of one without a scheme). `baseUrl` only places the error page.
    void fetch(const QString& address, const std::optional<QString>& baseUrl, const Finish& finish);
    // A relative address on the web page at `base`; on an error (not a status
    // code) it is tried once more at the address built by plain concatenation.
    void fetchRelative(const QString& relative, const QString& base, const Finish& finish);

private:
    struct LoadError {
        enum Kind { Network, Timeout, Other };
        Kind kind = Other;
        QString message;
    };
    using Outcome = std::variant<FetchResult, LoadError>;
    using OutcomeHandler = std::function<void(Outcome)>;

    // A body received whole, to be decoded.
    struct Body {
        QByteArray bytes;
        QString contentType;
        bool hasContentType = false;
        QString url;
        QString address;
    };

    void request(const QUrl& url, const QString& address, const OutcomeHandler& done);
    // The outcome of a finished exchange, or its body when there is one to decode.
    std::variant<Outcome, Body> replyOutcome(QNetworkReply* reply, const QUrl& url, const QString& address) const;
    // Decoding and checking a body of many megabytes: pure, for the thread pool.
    static Outcome bodyOutcome(const Body& body);
    static FetchResult errorPage(const LoadError& error, const QString& address, const std::optional<QString>& baseUrl);
    QString timeoutMessage() const;

    QNetworkAccessManager* m_network;
    int m_timeoutMs;
    qint64 m_maxBodyBytes;
};
