#pragma once

#include "fetch_result.h"

#include <QStandardPaths>
#include <QString>

#include <functional>
#include <optional>

// The local-file source of MarkdownService: reads a file as UTF-8 up to the
// size cap, shows a folder as its FolderPage, and resolves relative paths
// against the documents folder, the support folder and the current directory.
// Synchronous; failures are error pages.
class LocalFileLoader {
public:
    // Looks up a standard directory; an empty string means the lookup failed.
    using LocationLookup = std::function<QString(QStandardPaths::StandardLocation)>;

    explicit LocalFileLoader(qint64 maxBytes);

    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }
    void setLocationLookup(LocationLookup lookup) { m_locationLookup = std::move(lookup); }

    // Gets the start of a long Markdown file (UTF-8) while the rest is still read.
    using StartHandler = std::function<void(const QByteArray& start)>;
    // Files longer than this give their start first...
    static constexpr qint64 startAfterBytes = 1024 * 1024;
    // ...this many bytes of it (less a character cut in two).
    static constexpr qint64 startBytes = 64 * 1024;

    // A "file://" address or a plain path. A Markdown file (by its name) over
    // startAfterBytes is given to `started` (when there is one) as soon as
    // its first startBytes are read, when they are valid UTF-8.
    FetchResult load(const QString& address, const StartHandler& started = {});
    // The first candidate at which a regular file exists, else the first
    // folder, else the documents-based one.
    QString resolvedPath(const QString& path);
    // Fills documentsPath and supportPath once ("." for both when a lookup fails).
    void ensurePaths();

    std::optional<QString> documentsPath() const { return m_documentsPath; }
    std::optional<QString> supportPath() const { return m_supportPath; }

private:
    qint64 m_maxBytes;
    LocationLookup m_locationLookup;
    std::optional<QString> m_documentsPath;
    std::optional<QString> m_supportPath;
};
