#pragma once

// Looking at the document view as a reader would (is it laid out, where is a
// text), and pictures for it to show.
#include "link_detector.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

// True once the last block of the view's document has lines.
inline bool laidOut(const LinkDetector& view) {
    const QTextLayout* layout = view.document()->lastBlock().layout();
    return layout && layout->lineCount() > 0;
}

// The middle of the first occurrence of `text`, in viewport coordinates.
inline QPoint pointOn(LinkDetector& view, const QString& text) {
    const QTextCursor found = view.document()->find(text);
    if (found.isNull())
        return {};
    QTextCursor middle(view.document());
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    const QRect rect = view.cursorRect(middle);
    return QPoint(rect.center().x() + 2, rect.center().y());
}

// A plain picture of one colour, as PNG bytes.
inline QByteArray pngOf(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
