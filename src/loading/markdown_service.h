#pragma once

#include "fetch_result.h"

#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include "local_file_loader.h"

#include <functional>
#include <optional>

class QNetworkAccessManager;
class WebLoader;

// Turns an address into a FetchResult. It picks the source by the form of the
// address (WebLoader, LocalFileLoader, PackagedDocuments, BuiltInPages) and
// never fails: every failure becomes an error page delivered like any other result.
//
// Every loading operation delivers exactly one result, always later from the
// event loop (never inside the call itself), and drops it when `context` has
// been destroyed by then. The service keeps no cache.
class MarkdownService : public QObject {
    Q_OBJECT

public:
    using ResultHandler = std::function<void(const FetchResult&)>;
    // The start of a long local Markdown file (UTF-8), while the rest is read.
    using StartHandler = std::function<void(const QByteArray& start)>;
    using PathHandler = std::function<void(const QString&)>;
    using LocationLookup = LocalFileLoader::LocationLookup;

    static constexpr int defaultRequestTimeoutMs = 10000;
    static constexpr qint64 defaultMaxBodyBytes = qint64(64) * 1024 * 1024;

    // `network` is not owned and must outlive the service.
    explicit MarkdownService(QNetworkAccessManager* network, QObject* parent = nullptr);
    ~MarkdownService() override;

    // Limit on one whole web exchange, from sending the request to the last byte.
    void setRequestTimeoutMs(int ms);
    // Largest response body or local file that is read; bigger ones end in an
    // error page instead of being held in memory.
    void setMaxBodyBytes(qint64 bytes);
    // Replaces the QStandardPaths lookup used by initPaths.
    void setLocationLookupForTesting(LocationLookup lookup);

    // The one entry point: picks the loader by the form of `address`, resolving
    // a relative address against `baseUrl` (the page that held the link).
    // `started`, when given, may get the start of a long local Markdown file
    // first (at most once, from the event loop, before the result; see
    // LocalFileLoader::load), so that it can be shown while the rest is read.
    void fetchContent(const QString& address, const std::optional<QString>& baseUrl, QObject* context,
                      ResultHandler done, StartHandler started = {});

    // A "file://" address or a plain path of a file, or of a folder (its
    // FolderPage); relative paths go through resolveRelativePath.
    void loadLocalFile(const QString& address, QObject* context, ResultHandler done, StartHandler started = {});
    // Tries the documents folder, the support folder and the current directory,
    // in that order; the documents-based candidate when no file exists anywhere.
    void resolveRelativePath(const QString& path, QObject* context, PathHandler done);
    // A packaged path; one without the "assets/" prefix is taken from "assets/markdown/".
    void loadAssetMarkdown(const QString& path, QObject* context, ResultHandler done);
    // "about:" and "quorlin:" addresses.
    void handleSpecialProtocol(const QString& address, QObject* context, ResultHandler done);
    // Fills documentsPath and supportPath once per run ("." for both when a lookup fails).
    void initPaths(QObject* context, std::function<void()> done);

    static bool isSpecialProtocol(const QString& address);

    std::optional<QString> documentsPath() const { return m_files.documentsPath(); }
    std::optional<QString> supportPath() const { return m_files.supportPath(); }

private:
    static void deliver(QObject* context, const ResultHandler& done, const FetchResult& result);

    WebLoader* m_web;
    LocalFileLoader m_files;
};
