/*
 * Turns an address, typed or taken from a link, into one FetchResult holding text, a Markdown
 * flag, a content type and an address. Control runs from fetchContent to dispatch, which picks a
 * built-in page, web request, local file or packaged document by testing the address in a fixed
 * order. Web loads settle later through a callback, while the other kinds are computed at once;
 * both reach the caller through deliver as a queued call. Failures also become FetchResults, with
 * an error page as their text. The size cap, the timeout and the cached folder paths are the state
 * that the loaders share.
 */
#include "markdown_service.h"

#include "address_resolution.h"
#include "error_pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

const QString markdownType = QStringLiteral("text/markdown");

// Errors travel as ordinary Markdown documents, so a caller can show them without a separate
// failure path.
FetchResult errorResult(const QString& title, const QString& details, const QString& url)
{
    return FetchResult{getErrorMarkdown(title, details), true, markdownType, url};
}

// Strict UTF-8: a malformed sequence fails instead of becoming U+FFFD.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() returns a lazy proxy, and converting it to QString is what runs the decoder. With
    // `auto` here, hasError() would be asked before any byte had been looked at.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

const QString utf8DecodeFailure = QStringLiteral("Failed to decode data using encoding 'utf-8'");

enum class Charset { Utf8, Latin1, Ascii };

// The registered names and aliases of UTF-8 and US-ASCII; every other name,
// ISO-8859-1 and its aliases included, decodes as Latin-1.
Charset charsetNamed(const QString& name)
{
    static const QStringList utf8{QStringLiteral("utf-8"), QStringLiteral("csutf8")};
    static const QStringList ascii{
        QStringLiteral("us-ascii"), QStringLiteral("iso-ir-6"), QStringLiteral("ansi_x3.4-1968"),
        QStringLiteral("ansi_x3.4-1986"), QStringLiteral("iso_646.irv:1991"), QStringLiteral("iso646-us"),
        QStringLiteral("us"), QStringLiteral("ibm367"), QStringLiteral("cp367"), QStringLiteral("csascii")};
    // The lists above hold lower-case names, so the key must be lowered first: "UTF-8" becomes
    // "utf-8" and matches.
    const QString key = name.toLower();
    if (utf8.contains(key))
        return Charset::Utf8;
    if (ascii.contains(key))
        return Charset::Ascii;
    return Charset::Latin1;
}

bool isTokenChar(QChar c)
{
    // The ASCII range test has to come first, because isLetterOrNumber() also accepts letters such
    // as "é" that a media type token may not contain.
    if (c.unicode() > 0x7E || c.unicode() <= 0x20)
        return false;
    if (c.isLetterOrNumber())
        return true;
    return QStringView(u"!#$%&'*+-.^_`|~").contains(c);
}

// Parses a media type (type "/" subtype, then ";"-separated token=value
// parameters, values as tokens or quoted strings). Returns false when the
// text is not well formed; otherwise the "charset" parameter, if any.
bool parseMediaType(const QString& text, std::optional<QString>* charset)
{
    // `i` is the one cursor that both lambdas and the loop below move forward. For `text/html;
    // charset="utf-8"` it passes "text", "/", "html" and ";", then reads the name "charset" and
    // the quoted value utf-8.
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && (text.at(i) == u' ' || text.at(i) == u'\t'))
            ++i;
    };
    // Returns an empty string, leaving the cursor in place, when no token starts here; the callers
    // below treat that as malformed.
    auto token = [&]() -> QString {
        const qsizetype start = i;
        while (i < n && isTokenChar(text.at(i)))
            ++i;
        return text.mid(start, i - start);
    };

    skipBlanks();
    if (token().isEmpty() || i >= n || text.at(i) != u'/')
        return false;
    ++i;
    if (token().isEmpty())
        return false;
    skipBlanks();
    while (i < n) {
        // After the subtype or a finished parameter only ";" may follow, so "text/html
        // charset=utf-8" is refused.
        if (text.at(i) != u';')
            return false;
        ++i;
        skipBlanks();
        // Accepts a trailing ";" and doubled ones. The second ";" is left unread, and the next
        // turn of the loop consumes it.
        if (i >= n || text.at(i) == u';')
            continue; // empty parameter
        const QString name = token();
        if (name.isEmpty() || i >= n || text.at(i) != u'=')
            return false;
        ++i;
        QString value;
        // No blanks are skipped around "=", so "charset= utf-8" fails: the value token would be
        // empty.
        if (i < n && text.at(i) == u'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text.at(i++);
                if (c == u'"') {
                    closed = true;
                    break;
                }
                if (c == u'\\') {
                    // A backslash makes the next character literal, even a quote, so one at the
                    // very end has nothing to escape and the text is malformed.
                    if (i >= n)
                        return false;
                    value += text.at(i++);
                } else if (c.unicode() < 0x20 && c != u'\t') {
                    return false;
                } else {
                    value += c;
                }
            }
            if (!closed)
                return false;
        } else {
            value = token();
            if (value.isEmpty())
                return false;
        }
        // The first charset wins and later ones are ignored. It may be set even if a later
        // parameter makes the parse fail, so callers must check the return value before using it.
        if (!charset->has_value() && name.compare(u"charset", Qt::CaseInsensitive) == 0)
            *charset = value;
        skipBlanks();
    }
    return true;
}

// Decodes a web body by the charset of its content type (Latin-1 by default).
// Empty optional with `error` set when the header or the bytes are malformed.
std::optional<QString> decodeBody(const QByteArray& body, const QString& contentType, bool hasContentType,
                                  QString* error)
{
    std::optional<QString> charsetName;
    // A missing header is allowed and leads to Latin-1, whereas a header that is present but empty
    // fails the parse. That is why `hasContentType` is passed apart from the text.
    if (hasContentType && !parseMediaType(contentType, &charsetName)) {
        *error = QStringLiteral("Invalid media type \"%1\"").arg(contentType);
        return std::nullopt;
    }
    const Charset charset = charsetName ? charsetNamed(*charsetName) : Charset::Latin1;
    switch (charset) {
    case Charset::Utf8:
        if (auto text = decodeUtf8(body))
            return text;
        *error = utf8DecodeFailure;
        return std::nullopt;
    case Charset::Ascii:
        // fromLatin1() accepts any byte, so bytes above 127 have to be caught here. Below that
        // limit ASCII and Latin-1 are identical, which makes the conversion after the loop exact.
        for (const char c : body) {
            if (static_cast<unsigned char>(c) > 127) {
                *error = QStringLiteral("Failed to decode data using encoding 'us-ascii': byte above 127");
                return std::nullopt;
            }
        }
        return QString::fromLatin1(body);
    // Latin-1 gives every byte a character, so this path has no decoding failure to report.
    case Charset::Latin1:
        break;
    }
    return QString::fromLatin1(body);
}

// Picks the errors that replyOutcome labels as Network, which gives the reader the page listing
// connection causes. Timeouts are left out because replyOutcome gives them a kind of their own.
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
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

QString sizeText(qint64 bytes)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    // Only exact multiples are shown in MiB, so the limit is never rounded: 10485760 gives "10
    // MiB" and 1500000 gives "1500000 bytes".
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mebibyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Parses an address the way the web loaders need it: tolerant of characters a
// person types (blanks, non-ASCII), refusing what cannot be an address.
bool parseAddress(const QString& text, QUrl* url, QString* error)
{
    *url = QUrl(text, QUrl::TolerantMode);
    // The url is written even on failure, and the error only then. A valid QUrl may still lack a
    // host, which callers test separately.
    if (url->isValid())
        return true;
    *error = QStringLiteral("Invalid URL \"%1\": %2").arg(text, url->errorString());
    return false;
}

} // namespace

// The network manager is only borrowed: the pointer is stored and no ownership is taken, so it
// must outlive the service's requests.
MarkdownService::MarkdownService(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_locationLookup([](QStandardPaths::StandardLocation location) {
        return QStandardPaths::writableLocation(location);
    })
{
}

MarkdownService::~MarkdownService() = default;

void MarkdownService::setRequestTimeoutMs(int ms)
{
    // Read when a request starts its timer, so a new value does not alter timers that are already
    // running.
    m_timeoutMs = ms;
}

void MarkdownService::setMaxBodyBytes(qint64 bytes)
{
    // Read again at each check, so it also affects web loads in progress. It applies to web bodies
    // and local files, not to packaged documents.
    m_maxBodyBytes = bytes;
}

void MarkdownService::setLocationLookupForTesting(LocationLookup lookup)
{
    // Has an effect only before the first relative path is resolved or initPaths is called, since
    // ensurePaths keeps what it found.
    m_locationLookup = std::move(lookup);
}

void MarkdownService::deliver(QObject* context, const ResultHandler& done, const FetchResult& result)
{
    if (!context)
        return;
    // Queued, so `done` never runs inside the call that asked for the result, even when the result
    // is ready at once. Qt drops the pending call if the context is destroyed first.
    QMetaObject::invokeMethod(context, [done, result] { done(result); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Dispatch

void MarkdownService::fetchContent(const QString& address, const std::optional<QString>& baseUrl,
                                   QObject* context, ResultHandler done)
{
    // A web load can outlast its context. The guard then turns null and deliver discards the
    // result instead of calling into a destroyed object.
    QPointer<QObject> guard(context);
    dispatch(address, baseUrl, [guard, done = std::move(done)](const FetchResult& result) {
        deliver(guard.data(), done, result);
    });
}

void MarkdownService::dispatch(const QString& address, const std::optional<QString>& baseUrl,
                               const Finish& finish)
{
    // The order of the tests in this method is its rule set: each one relies on the earlier ones
    // having returned. Special addresses go first because they contain no "://" and would
    // otherwise be read as names or paths.
    if (isSpecialProtocol(address)) {
        finish(specialPageResult(address));
        return;
    }

    // Captures copies, not references, because a web load calls it after dispatch has returned and
    // its arguments are gone.
    auto fail = [this, address, baseUrl, finish](const LoadError& error) {
        finish(fetchErrorPage(error, address, baseUrl));
    };
    // A FetchResult, including a page for a bad status code, is final; only a LoadError is turned
    // into an error page here.
    auto settle = [finish, fail](Outcome outcome) {
        if (auto* result = std::get_if<FetchResult>(&outcome))
            finish(*result);
        else
            fail(std::get<LoadError>(outcome));
    };

    // Covers what runs before dispatch returns. Callbacks of a web request run later from the
    // event loop, outside this block.
    try {
        const bool hasScheme = address.contains(u"://");
        const bool startsWithHttp = address.startsWith(u"http");

        if (address.startsWith(u"http://") || address.startsWith(u"https://")) {
            QUrl url;
            QString error;
            if (!parseAddress(address, &url, &error))
                return fail({LoadError::Other, error});
            return webRequest(url, address, settle);
        }
        if (address.startsWith(u"file://"))
            return finish(localFileResult(address));
        if (address.startsWith(u"asset://"))
            return finish(assetResult(address.mid(QStringLiteral("asset://").size())));

        // Comes before the bare-name rule below, so "notes.md" linked from a web page is loaded
        // from that site and not from the packaged documents. A base of any other kind falls
        // through, and the address is treated as if typed.
        if (baseUrl && !hasScheme && !startsWithHttp) {
            const QString& base = *baseUrl;
            if (base.startsWith(u"asset://")) {
                const QString basePath = base.mid(QStringLiteral("asset://").size());
                return finish(assetResult(posixJoin(posixDirname(basePath), address)));
            }
            if (base.startsWith(u"file://")) {
                const QString basePath = base.mid(QStringLiteral("file://").size());
                return finish(localFileResult(posixJoin(posixDirname(basePath), address)));
            }
            if (base.startsWith(u"http"))
                return fetchRelativeToWebBase(address, base, finish, fail);
        }

        // A Markdown name without a slash means a packaged document: "intro.md" goes here, while
        // "docs/intro.md" goes on to the local file rule below.
        if (!address.contains(u'/') && !hasScheme && !startsWithHttp
            && (address.endsWith(u".md") || address.endsWith(u".markdown"))) {
            return finish(assetResult(address));
        }
        if (!hasScheme && !startsWithHttp && address.contains(u'.'))
            return finish(localFileResult(address));

        const qsizetype schemeEnd = address.indexOf(u"://");
        if (schemeEnd >= 0 && address.mid(schemeEnd + 3).startsWith(u'#'))
            return fail({LoadError::Other, QStringLiteral("URL contains only a scheme and an anchor, no host")});

        QString toParse = address;
        if (!hasScheme) {
            if (!address.contains(u'.'))
                return fail({LoadError::Other, QStringLiteral("Cannot determine URL format for: ") + address});
            toParse = QStringLiteral("https://") + address;
        }
        QUrl url;
        QString error;
        if (!parseAddress(toParse, &url, &error))
            return fail({LoadError::Other, error});
        if (url.host().isEmpty())
            return fail({LoadError::Other, QStringLiteral("No host specified in URI ") + address});
        webRequest(url, address, settle);
    } catch (const std::exception& e) {
        fail({LoadError::Other, QString::fromLocal8Bit(e.what())});
    }
}

void MarkdownService::fetchRelativeToWebBase(const QString& relative, const QString& base, const Finish& finish,
                                             const std::function<void(const LoadError&)>& fail)
{
    // On an error (not a status code) the same document is tried once more at
    // an address built by plain concatenation on the base's scheme and host.
    auto retry = [this, relative, base, finish, fail](const LoadError& firstError) {
        // An empty alternative means there is nothing else to try, so the first error is the one
        // reported.
        const QString alternative = webAlternativeAddress(relative, base);
        if (alternative.isEmpty())
            return fail(firstError);
        // Passing no base keeps dispatch from coming back to this method, which limits the load to
        // one retry. If that fails too, its error page names the alternative address.
        dispatch(alternative, std::nullopt, finish);
    };

    const QUrl target = webRelativeTarget(relative, base);
    if (!target.isValid()) {
        QUrl ignored;
        QString error;
        // The base is parsed again only to obtain a message for the error; the resulting url is
        // not used.
        parseAddress(base, &ignored, &error);
        return retry({LoadError::Other, error});
    }

    // A page for a status code such as 404 arrives as a FetchResult and ends the load, while a
    // LoadError goes to the retry.
    webRequest(target, relative, [finish, retry](Outcome outcome) {
        if (auto* result = std::get_if<FetchResult>(&outcome))
            finish(*result);
        else
            retry(std::get<LoadError>(outcome));
    });
}

FetchResult MarkdownService::fetchErrorPage(const LoadError& error, const QString& address,
                                            const std::optional<QString>& baseUrl) const
{
    QString title;
    QString details;
    // The text test also brings in errors of another kind whose message says "Connection failed".
    // As it comes first, it takes precedence over the timeout page.
    if (error.kind == LoadError::Network || error.message.contains(u"Connection failed")) {
        title = QStringLiteral("Network Error");
        details = QStringLiteral("Could not connect to ") + address
            + QStringLiteral("\n          \nPossible causes:\n- No internet connection\n- The site may be down\n"
                             "- Network permissions may be needed\n\nTechnical details: ")
            + error.message;
    } else if (error.kind == LoadError::Timeout) {
        title = QStringLiteral("Request Timed Out");
        details = QStringLiteral("The request to ") + address
            + QStringLiteral(" took too long to complete.\n\nTechnical details: ") + error.message;
    } else {
        title = QStringLiteral("Error fetching content");
        details = error.message;
    }

    // The page carries the address the failed load stood for, resolved the way a
    // reader expects to see it when the load began from a link.
    const QString url = baseUrl ? errorPageAddress(address, *baseUrl) : address;
    return errorResult(title, details, url);
}

// ---------------------------------------------------------------------------
// Web

QString MarkdownService::timeoutMessage() const
{
    // Dividing by 1000.0 keeps fractions: 1500 gives "1.5 seconds", 30000 gives "30 seconds", and
    // exactly 1000 gives "1 second".
    const QString seconds = QString::number(m_timeoutMs / 1000.0);
    return QStringLiteral("Request timed out after %1 %2")
        .arg(seconds, m_timeoutMs == 1000 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

QString MarkdownService::tooLargeMessage() const
{
    return QStringLiteral("The document is too large to show (more than %1)").arg(sizeText(m_maxBodyBytes));
}

// Bad schemes and missing hosts are reported through `done` before this method returns; all other
// outcomes come later from the event loop. `done` runs at most once, and not at all if the service
// is destroyed first.
void MarkdownService::webRequest(const QUrl& url, const QString& address, const OutcomeHandler& done)
{
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https") {
        done(LoadError{LoadError::Other, QStringLiteral("Unsupported scheme '%1' in URL %2")
                                             .arg(scheme, url.toString(QUrl::FullyEncoded))});
        return;
    }
    if (url.host().isEmpty()) {
        done(LoadError{LoadError::Other, QStringLiteral("No host specified in URI ") + address});
        return;
    }

    QNetworkRequest request(url);
    // Follows redirects from http to https or within the same scheme, but not from https down to
    // http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // Owns the reply and the timer of this one exchange; deleting it (also with
    // the service) ends the exchange without any further callback.
    auto* exchange = new QObject(this);
    QNetworkReply* reply = m_network->get(request);
    // Moves the reply from the manager to the exchange, so deleting the exchange frees the reply
    // and the timer together.
    reply->setParent(exchange);
    auto* timer = new QTimer(exchange);
    timer->setSingleShot(true);

    // The settle lambda is copied into three connections. The flag is shared through a pointer
    // because a plain bool would be separate in each copy.
    auto settled = std::make_shared<bool>(false);
    auto settle = [exchange, reply, done, settled](Outcome outcome) {
        if (*settled)
            return;
        *settled = true;
        // Must precede abort(), which emits finished() before it returns and would otherwise
        // re-enter these handlers.
        QObject::disconnect(reply, nullptr, exchange, nullptr);
        if (reply->isRunning())
            reply->abort();
        // Deletion is deferred because this code runs inside a signal of the reply or the timer,
        // both children of the exchange.
        exchange->deleteLater();
        done(std::move(outcome));
    };

    connect(timer, &QTimer::timeout, exchange, [this, settle] {
        settle(LoadError{LoadError::Timeout, timeoutMessage()});
    });
    connect(reply, &QNetworkReply::downloadProgress, exchange,
            [this, settle, reply, url](qint64 received, qint64 total) {
                // The total is -1 when the server declares no length, so it passes and the
                // received count decides. A declared length over the cap ends the load without
                // waiting for the body.
                if (received <= m_maxBodyBytes && total <= m_maxBodyBytes)
                    return;
                // The body of a refused request does not matter; only a document
                // we would show is too large.
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (status.isValid() && status.toInt() != 200) {
                    // The empty address is enough here: with a status other than 200, replyOutcome
                    // returns before it looks at the address or the body.
                    settle(replyOutcome(reply, url, QString()));
                    return;
                }
                settle(LoadError{LoadError::Other, tooLargeMessage()});
            });
    // finished() is emitted after errors as well as after success, so replyOutcome has to tell
    // them apart.
    connect(reply, &QNetworkReply::finished, exchange, [this, settle, reply, url, address] {
        settle(replyOutcome(reply, url, address));
    });
    // One timer spans the whole exchange, redirects and body included, and progress does not
    // restart it.
    timer->start(m_timeoutMs);
}

MarkdownService::Outcome MarkdownService::replyOutcome(QNetworkReply* reply, const QUrl& url,
                                                       const QString& address) const
{
    // This is the requested address; after a redirect the result still carries it and not the
    // final one.
    const QString urlText = url.toString(QUrl::FullyEncoded);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested before error(), because Qt also reports statuses such as 404 as network errors. In
    // the other order they would become LoadErrors and set off the retry for relative links.
    if (status.isValid() && status.toInt() != 200) {
        return errorResult(QStringLiteral("Failed to load content"),
                           QStringLiteral("Server returned status code ") + QString::number(status.toInt()),
                           urlText);
    }
    if (reply->error() != QNetworkReply::NoError) {
        LoadError::Kind kind = LoadError::Other;
        if (isConnectionFailure(reply->error()))
            kind = LoadError::Network;
        else if (reply->error() == QNetworkReply::TimeoutError || reply->error() == QNetworkReply::ProxyTimeoutError)
            kind = LoadError::Timeout;
        return LoadError{kind, reply->errorString()};
    }
    if (!status.isValid())
        return LoadError{LoadError::Other, QStringLiteral("The server sent no status code")};

    const bool hasContentType = reply->hasRawHeader("content-type");
    const QString contentType = hasContentType ? QString::fromLatin1(reply->rawHeader("content-type")) : QString();
    const QByteArray body = reply->readAll();
    // Measures the body as actually handed over, whatever the progress signals reported.
    if (body.size() > m_maxBodyBytes)
        return LoadError{LoadError::Other, tooLargeMessage()};
    QString error;
    const std::optional<QString> text = decodeBody(body, contentType, hasContentType, &error);
    if (!text)
        return LoadError{LoadError::Other, error};
    return FetchResult{*text, isLikelyMarkdown(*text, contentType, address), contentType, urlText};
}

bool MarkdownService::isLikelyMarkdown(const QString& body, const QString& contentType, const QString& address)
{
    Q_UNUSED(address);
    if (!contentType.isEmpty()) {
        const QString type = contentType.toLower();
        // Must run before the refusals below: "application/markdown" also contains "application/"
        // and would be turned down there.
        for (const char* marker : {"markdown", "text/md", "text/x-markdown"}) {
            if (type.contains(QLatin1String(marker)))
                return true;
        }
        for (const char* marker : {"html", "pdf", "application/", "image/", "audio/", "video/"}) {
            if (type.contains(QLatin1String(marker)))
                return false;
        }
    }
    // Types such as "text/plain", or no type at all, are judged by the body. Up to 100 characters
    // is too little to judge, and such a body counts as Markdown.
    if (body.size() > 100) {
        // Without the multiline option "^" matches only at the start of the whole text, so a "# "
        // line further down does not count.
        static const QRegularExpression headingAtStart(QStringLiteral("^#+ "));
        static const QRegularExpression linkShape(QStringLiteral("\\[.+\\]\\(.+\\)"));
        if (headingAtStart.match(body).hasMatch())
            return true;
        // This is tried before the HTML checks, so a body with both a "[text](target)" on one line
        // and an "<html" tag counts as Markdown.
        if (linkShape.match(body).hasMatch())
            return true;
        if (body.contains(u"<!DOCTYPE html>", Qt::CaseInsensitive))
            return false;
        if (body.contains(u"<html", Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Local files

void MarkdownService::loadLocalFile(const QString& address, QObject* context, ResultHandler done)
{
    deliver(context, done, localFileResult(address));
}

FetchResult MarkdownService::localFileResult(const QString& address)
{
    QString path = address;
    const qsizetype prefix = path.indexOf(u"file://");
    if (prefix >= 0)
        path.remove(prefix, 7);
    if (!path.startsWith(u'/'))
        path = resolvedPath(path);
    const QString url = QStringLiteral("file://") + path;

    const QFileInfo info(path);
    // isFile() is false for directories as well as for missing paths, so both get this page.
    if (!info.isFile())
        return errorResult(QStringLiteral("File Not Found"), QStringLiteral("The file does not exist: ") + path, url);
    if (info.size() > m_maxBodyBytes) {
        return errorResult(QStringLiteral("Error Loading File"),
                           QStringLiteral("Could not load file: ") + path + QStringLiteral("\n\nError: ")
                               + tooLargeMessage(),
                           url);
    }

    // Shared by the failures to open, read and decode. The system's error text decides between the
    // permission help and the general page.
    auto fileSystemFailure = [&](const QString& description) {
        if (description.contains(u"Permission denied") || description.contains(u"Operation not permitted")) {
            return errorResult(
                QStringLiteral("Permission Denied"),
                QStringLiteral(
                    "## File Permission Error\n\nUnable to read the file due to permission restrictions. "
                    "On macOS, the application needs explicit permission to access files outside of its "
                    "container.\n\n### How to Fix This:\n\n1. Try using a system dialog to select the file "
                    "instead of entering the path directly\n2. Save the file to your Documents folder, which "
                    "is typically accessible\n3. Use the File > Open dialog in the system menu\n\n"
                    "### Technical Details:\nPath: ")
                    + path + QStringLiteral("\nError: ") + description + u'\n',
                url);
        }
        return errorResult(QStringLiteral("File System Error"),
                           QStringLiteral("Could not read file: ") + path + QStringLiteral("\n\nError: ")
                               + description,
                           url);
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fileSystemFailure(file.errorString());
    // Read into a buffer sized from the file, growing it only for a file that
    // grows meanwhile (or reports no size), and never past the cap.
    QByteArray bytes(std::min(info.size(), m_maxBodyBytes) + 1, Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > m_maxBodyBytes)
                break;
            // The buffer starts with at least one byte, so `filled` is at least 1 here and
            // doubling always grows it. A file that reports size 0 goes 1, 2, 4 and so on up to
            // cap + 1.
            bytes.resize(std::min(filled * 2, m_maxBodyBytes + 1));
        }
        const qint64 count = file.read(bytes.data() + filled, bytes.size() - filled);
        if (count < 0)
            return fileSystemFailure(file.errorString());
        if (count == 0)
            break;
        filled += count;
    }
    // The buffer was created uninitialized, so everything past `filled` must be cut off before
    // decoding.
    bytes.truncate(filled);
    // Catches a file that grew after its size was checked, or that reported a smaller size than it
    // has.
    if (bytes.size() > m_maxBodyBytes) {
        return errorResult(QStringLiteral("Error Loading File"),
                           QStringLiteral("Could not load file: ") + path + QStringLiteral("\n\nError: ")
                               + tooLargeMessage(),
                           url);
    }
    const std::optional<QString> text = decodeUtf8(bytes);
    if (!text)
        return fileSystemFailure(utf8DecodeFailure);

    // Lowered so that "README.MD" counts as Markdown. Other files get "text/plain", which leaves
    // the decision to the body tests of isLikelyMarkdown.
    const QString lower = path.toLower();
    const QString contentType = lower.endsWith(u".md") || lower.endsWith(u".markdown")
        ? markdownType
        : QStringLiteral("text/plain");
    return FetchResult{*text, isLikelyMarkdown(*text, contentType, path), contentType, url};
}

void MarkdownService::resolveRelativePath(const QString& path, QObject* context, PathHandler done)
{
    const QString resolved = resolvedPath(path);
    if (context)
        QMetaObject::invokeMethod(context, [done = std::move(done), resolved] { done(resolved); }, Qt::QueuedConnection);
}

// The first folder that holds the file wins: documents, then support, then the current directory.
// If none has it, the first candidate is returned anyway, so the caller can name a full path in
// its error page.
QString MarkdownService::resolvedPath(const QString& path)
{
    ensurePaths();
    QStringList candidates;
    if (m_documentsPath)
        candidates << posixJoin(*m_documentsPath, path);
    if (m_supportPath)
        candidates << posixJoin(*m_supportPath, path);
    candidates << posixJoin(QDir::currentPath(), path);
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    // The list is never empty, because the current directory is added unconditionally.
    return candidates.constFirst();
}

void MarkdownService::initPaths(QObject* context, std::function<void()> done)
{
    // The lookup happens during this call; only the notification is queued.
    ensurePaths();
    if (context)
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
}

void MarkdownService::ensurePaths()
{
    // Both paths are always set together, so testing one is enough. The outcome is kept for the
    // life of the service, including the fallback.
    if (m_documentsPath)
        return;
    const QString documents = m_locationLookup(QStandardPaths::DocumentsLocation);
    const QString support = documents.isEmpty() ? QString() : m_locationLookup(QStandardPaths::AppDataLocation);
    // If either folder is unknown, both become ".", so relative paths then resolve against the
    // current directory only.
    if (documents.isEmpty() || support.isEmpty()) {
        m_documentsPath = QStringLiteral(".");
        m_supportPath = QStringLiteral(".");
        return;
    }
    m_documentsPath = documents;
    m_supportPath = support;
}

// ---------------------------------------------------------------------------
// Packaged documents and built-in pages

namespace {

// Reads a packaged document compiled into the application's resources.
std::optional<QString> readPackaged(const QString& path, QString* error)
{
    const QString resource = QStringLiteral(":/") + path;
    // Tested before opening so that a folder name gets a message of its own.
    if (QFileInfo(resource).isDir()) {
        *error = QStringLiteral("Is a directory");
        return std::nullopt;
    }
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    std::optional<QString> text = decodeUtf8(file.readAll());
    if (!text)
        *error = utf8DecodeFailure;
    return text;
}

QString packagedPath(const QString& path)
{
    return path.startsWith(u"assets/") ? path : QStringLiteral("assets/markdown/") + path;
}

} // namespace

void MarkdownService::loadAssetMarkdown(const QString& path, QObject* context, ResultHandler done)
{
    deliver(context, done, assetResult(path));
}

FetchResult MarkdownService::assetResult(const QString& path) const
{
    const QString packaged = packagedPath(path);
    QString error;
    // Packaged text is taken as Markdown without the isLikelyMarkdown test.
    if (const std::optional<QString> text = readPackaged(packaged, &error))
        return FetchResult{*text, true, markdownType, QStringLiteral("asset://") + packaged};
    return errorResult(QStringLiteral("Asset Not Found"),
                       QStringLiteral("Could not load the asset: ") + packaged + QStringLiteral("\n\nError: ") + error,
                       QStringLiteral("asset://") + packaged);
}

bool MarkdownService::isSpecialProtocol(const QString& address)
{
    return address.startsWith(u"about:") || address.startsWith(u"quorlin:");
}

void MarkdownService::handleSpecialProtocol(const QString& address, QObject* context, ResultHandler done)
{
    deliver(context, done, specialPageResult(address));
}

FetchResult MarkdownService::specialPageResult(const QString& address) const
{
    // A prefix match, so "about:markdown#top" opens the same page, whereas the blank page below
    // needs the exact address.
    if (address.startsWith(u"about:markdown"))
        return assetResult(QStringLiteral("about_markdown.md"));
    if (address == u"about:blank")
        return FetchResult{QStringLiteral("# Blank Page"), true, markdownType, address};
    if (address.startsWith(u"quorlin:")) {
        const QString name = address.mid(QStringLiteral("quorlin:").size());
        const QString packaged = packagedPath(name + QStringLiteral(".md"));
        QString ignored;
        if (const std::optional<QString> text = readPackaged(packaged, &ignored))
            return FetchResult{*text, true, markdownType, QStringLiteral("asset://") + packaged};
        return errorResult(QStringLiteral("Page Not Found"),
                           QStringLiteral("The quorlin: page \"") + name + QStringLiteral("\" does not exist."),
                           address);
    }
    // Reached by other "about:" addresses, and by any address without a special prefix that is
    // passed directly to handleSpecialProtocol.
    return errorResult(QStringLiteral("Unsupported Protocol"),
                       QStringLiteral("The protocol in \"") + address + QStringLiteral("\" is not supported."),
                       address);
}
