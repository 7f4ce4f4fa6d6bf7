#include "print_source.h"

#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>

std::unique_ptr<QTextDocument> PrintSource::build() const {
    LinkStyling styling;
    styling.homeSiteHostPrefix = homeSiteHostPrefix;
    styling.isValidAnchor = [this](const QString& link) { return validAnchors.contains(link); };
    MarkdownDocument built = buildMarkdownDocument(markdownText, baseUrl, styling, style);
    QTextDocument* document = built.document.get();
    const int end = document->characterCount() - 1;
    for (const Picture& picture : pictures) {
        if (picture.index < 0 || picture.index >= int(built.images.size()) || picture.image.isNull())
            continue;
        document->addResource(QTextDocument::ImageResource, QUrl(imageResourceName(picture.index)), picture.image);
        const int position = built.images[size_t(picture.index)].position;
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        QTextImageFormat size;
        size.setWidth(picture.size.width());
        size.setHeight(picture.size.height());
        cursor.mergeCharFormat(size);
    }
    for (const Run& run : codeColours) {
        if (run.start < 0 || run.start + run.length > end)
            continue;
        QTextCursor cursor(document);
        cursor.setPosition(run.start);
        cursor.setPosition(run.start + run.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(run.format);
    }
    const QUrl base(baseUrl);
    for (const LinkSpan& link : built.links) {
        const QUrl target = base.resolved(QUrl(link.address));
        if (target.isRelative() || link.end > end)
            continue;
        QTextCursor cursor(document);
        cursor.setPosition(link.start);
        cursor.setPosition(link.end, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchorHref(target.toString());
        cursor.mergeCharFormat(format);
    }
    return std::move(built.document);
}
