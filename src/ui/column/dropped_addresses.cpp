/*
 * Turns a drop into a list of addresses, all or nothing: a single entry that is unsuitable makes
 * the whole result empty. Local files must pass isOpenableFile, and other entries must be http or
 * https.
 */
#include "dropped_addresses.h"

#include "command_line.h"
#include "document_file_names.h"

#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

bool DroppedAddresses::isOpenableFile(const QString& path) {
    const QFileInfo info(path);
    // A folder opens as the page of its documents.
    if (info.isDir())
        return true;
    if (!info.isFile())
        return false;
    // By name only: reading the content of a dropped FIFO would never end.
    if (isDocumentFileName(path))
        return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.inherits(QStringLiteral("text/plain")) || type.name() == QLatin1String("text/markdown");
}

QStringList DroppedAddresses::from(const QMimeData& data) {
    if (!data.hasUrls())
        return {};
    QStringList addresses;
    const QList<QUrl> urls = data.urls();
    // The count is checked first, so an oversized drop costs no file lookups.
    if (urls.size() > CommandLine::maxAddresses)
        return {};
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            if (!isOpenableFile(path))
                return {};
            addresses << QStringLiteral("file://") + path;
        } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
            const QString address = url.toString(QUrl::FullyEncoded);
            // The limit applies to the encoded form, where a space counts as three characters
            // (%20).
            if (address.size() > CommandLine::maxAddressLength)
                return {};
            addresses << address;
        } else {
            return {};
        }
    }
    return addresses;
}
