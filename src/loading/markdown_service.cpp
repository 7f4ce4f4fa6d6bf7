/*
 * Sends each address to the web, the local files, the packaged documents or the built-in pages,
 * and brings the result back through the event loop. Packaged and built-in pages are loaded within
 * the call and only their delivery is queued, while local files are read on the thread pool. A
 * context that is destroyed in the meantime is noticed through a guarded pointer or by Qt itself,
 * and its result is dropped.
 */
#include "markdown_service.h"

#include "address_resolution.h"
#include "built_in_pages.h"
#include "document_file_names.h"
#include "media_type.h"
#include "packaged_documents.h"
#include "web_loader.h"
#include "work_pool.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

MarkdownService::MarkdownService(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), m_web(new WebLoader(network, defaultRequestTimeoutMs, defaultMaxBodyBytes, this)),
      m_files(defaultMaxBodyBytes) {}

MarkdownService::~MarkdownService() = default;

void MarkdownService::setRequestTimeoutMs(int ms) { m_web->setRequestTimeoutMs(ms); }

// A local load already handed to the pool works on its own copy of the loader and keeps the cap it
// started with.
void MarkdownService::setMaxBodyBytes(qint64 bytes) {
    m_web->setMaxBodyBytes(bytes);
    m_files.setMaxBytes(bytes);
}

// Only takes effect before the first use of the paths, since they are looked up once and then
// kept.
void MarkdownService::setLocationLookupForTesting(LocationLookup lookup) {
    m_files.setLocationLookup(std::move(lookup));
}

void MarkdownService::deliver(QObject* context, const ResultHandler& done, const FetchResult& result) {
    if (!context)
        return;
    // The lambda holds its own copies of the handler and the result, as both outlive this call. Qt
    // discards the queued call if the context is destroyed before it runs.
    QMetaObject::invokeMethod(
        context, [done, result] { done(result); }, Qt::QueuedConnection);
}

void MarkdownService::fetchContent(const QString& address, const std::optional<QString>& baseUrl, QObject* context,
                                   ResultHandler done, StartHandler started) {
    // Addresses that name their source come first, so baseUrl plays no part in them.
    if (isSpecialProtocol(address))
        return handleSpecialProtocol(address, context, std::move(done));
    if (address.startsWith(u"file://"))
        return loadLocalFile(address, context, std::move(done), std::move(started));
    if (address.startsWith(u"asset://"))
        return loadAssetMarkdown(address.mid(QStringLiteral("asset://").size()), context, std::move(done));

    QPointer<QObject> guard(context);
    // The web answer comes after this function has returned, so the context is held by a guard.
    // Once the context is gone the guard yields null and deliver() does nothing.
    const WebLoader::Finish finish = [guard, done](const FetchResult& result) { deliver(guard.data(), done, result); };
    const bool hasScheme = address.contains(u"://");
    const bool startsWithHttp = address.startsWith(u"http");
    if (baseUrl && !hasScheme && !startsWithHttp) {
        const QString& base = *baseUrl;
        if (base.startsWith(u"asset://")) {
            const QString basePath = base.mid(QStringLiteral("asset://").size());
            return loadAssetMarkdown(posixJoin(posixDirname(basePath), address), context, std::move(done));
        }
        if (base.startsWith(u"file://")) {
            // A folder page's address ends in "/": its links lead into the folder.
            const QString basePath = base.mid(QStringLiteral("file://").size());
            const QString folder = basePath.endsWith(u'/') ? basePath : posixDirname(basePath);
            return loadLocalFile(posixJoin(folder, address), context, std::move(done), std::move(started));
        }
        if (base.startsWith(u"http"))
            return m_web->fetchRelative(address, base, finish);
    }
    // The order of these tests decides: "guide.md" is a packaged document, "notes/guide.md" is a
    // local file because of its dot, "/home/docs" is local only if such a folder exists, and
    // "guide" goes on to the web loader.
    if (!hasScheme && !startsWithHttp) {
        if (!address.contains(u'/') && isMarkdownFileName(address))
            return loadAssetMarkdown(address, context, std::move(done));
        if (address.contains(u'.'))
            return loadLocalFile(address, context, std::move(done), std::move(started));
        // A folder's path needs no dot in its name to be a folder.
        if (address.startsWith(u'/') && (address.endsWith(u'/') || QFileInfo(address).isDir()))
            return loadLocalFile(address, context, std::move(done), std::move(started));
    }
    m_web->fetch(address, baseUrl, finish);
}

void MarkdownService::loadLocalFile(const QString& address, QObject* context, ResultHandler done,
                                    StartHandler started) {
    // Reading and decoding a file of many megabytes is done on the thread
    // pool, by a copy of the loader whose folders are already looked up.
    m_files.ensurePaths();
    QPointer<QObject> guard(context);
    // The task uses nothing of the service itself, only copies, so it can finish after the service
    // is gone. It is mutable because load() may change the loader.
    workPool().start([files = m_files, address, guard, done = std::move(done), started = std::move(started)]() mutable {
        LocalFileLoader::StartHandler giveStart;
        if (started) {
            // Capturing by reference works here because load() calls the handler before it
            // returns; the inner lambda, which runs later, takes copies.
            giveStart = [&guard, &started](const QByteArray& start) {
                // Posted to the application object so that the guard is tested and the handler
                // called in one step on its thread. A context living on that thread cannot be
                // destroyed between the two.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [guard, started, start] {
                        if (guard)
                            started(start);
                    },
                    Qt::QueuedConnection);
            };
        }
        // Without a start handler giveStart stays empty, and load() then reads the file without
        // handing out a start.
        const FetchResult result = files.load(address, giveStart);
        // Posted to the same object as the start and therefore handled after it. deliver() then
        // queues once more, on the context.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [guard, done, result] { deliver(guard.data(), done, result); },
            Qt::QueuedConnection);
    });
}

void MarkdownService::resolveRelativePath(const QString& path, QObject* context, PathHandler done) {
    // The disk is searched here, in the caller's thread; only the answer is delayed.
    const QString resolved = m_files.resolvedPath(path);
    if (context)
        QMetaObject::invokeMethod(
            context, [done = std::move(done), resolved] { done(resolved); }, Qt::QueuedConnection);
}

void MarkdownService::initPaths(QObject* context, std::function<void()> done) {
    // Runs within the call, so the two paths can be read as soon as initPaths returns, before done
    // is called.
    m_files.ensurePaths();
    if (context)
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
}

void MarkdownService::loadAssetMarkdown(const QString& path, QObject* context, ResultHandler done) {
    deliver(context, done, PackagedDocuments::load(path));
}

bool MarkdownService::isSpecialProtocol(const QString& address) { return BuiltInPages::handles(address); }

void MarkdownService::handleSpecialProtocol(const QString& address, QObject* context, ResultHandler done) {
    deliver(context, done, BuiltInPages::load(address));
}
