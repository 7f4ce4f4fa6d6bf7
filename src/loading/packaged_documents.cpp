#include "packaged_documents.h"

#include "error_pages.h"
#include "media_type.h"
#include "utf8_text.h"

#include <QFile>
#include <QFileInfo>

// "notes.md" becomes "assets/markdown/notes.md"; a path that already has the prefix is left alone,
// so applying this twice changes nothing.
QString PackagedDocuments::packagedPath(const QString& path) {
    return path.startsWith(u"assets/") ? path : QStringLiteral("assets/markdown/") + path;
}

std::optional<QByteArray> PackagedDocuments::read(const QString& packagedPath, QString* error) {
    const QString resource = QStringLiteral(":/") + packagedPath;
    // Tested before opening, so that a directory gets its own message rather than whatever QFile
    // reports for it.
    if (QFileInfo(resource).isDir()) {
        *error = QStringLiteral("Is a directory");
        return std::nullopt;
    }
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    std::optional<QByteArray> text = checkedUtf8(file.readAll());
    if (!text)
        *error = utf8DecodeFailure();
    return text;
}

FetchResult PackagedDocuments::load(const QString& path) {
    const QString packaged = packagedPath(path);
    const QString url = QStringLiteral("asset://") + packaged;
    QString error;
    if (const std::optional<QByteArray> text = read(packaged, &error))
        return FetchResult{*text, true, QStringLiteral("text/markdown"), url};
    return errorPageResult(
        QStringLiteral("Asset Not Found"),
        QStringLiteral("Could not load the asset: ") + packaged + QStringLiteral("\n\nError: ") + error, url);
}
