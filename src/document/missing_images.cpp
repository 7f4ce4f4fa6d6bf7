#include "missing_images.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace {

// The alternative text a stand-in shows; only stand-ins have it.
constexpr int standInText = QTextFormat::UserProperty + 3;
constexpr qreal iconSide = 14;

// Two pixels below the body font but at least 11: a body of 16 gives 14, one of 12 gives 11.
// size() measures with this font and drawObject() paints with it, so the two agree.
QFont standInFont(const DocumentStyle& style) {
    QFont font = style.bodyFont;
    font.setPixelSize(std::max(11, style.bodyFont.pixelSize() - 2));
    font.setItalic(true);
    return font;
}

// An image is one character. The cursor ends up just behind it, where charFormat() reports the
// image's own format.
QTextCursor selectImage(QTextDocument& document, const ImageSpan& image) {
    QTextCursor cursor(&document);
    cursor.setPosition(image.position);
    cursor.setPosition(image.position + 1, QTextCursor::KeepAnchor);
    return cursor;
}

} // namespace

MissingImages::MissingImages(QObject* parent, QTextObjectInterface* pictures, const DocumentStyle& style)
    : QObject(parent), m_pictures(pictures), m_font(standInFont(style)), m_border(style.rule),
      m_background(style.codeBackground), m_text(style.mutedText) {}

void MissingImages::drawIn(QTextDocument* document, const DocumentStyle& style) {
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    QTextObjectInterface* pictures = layout->handlerForObject(QTextFormat::ImageObject);
    if (!pictures || dynamic_cast<MissingImages*>(pictures))
        return;
    layout->registerHandler(QTextFormat::ImageObject, new MissingImages(layout, pictures, style));
}

QSizeF MissingImages::size(const ImageSpan& image, const DocumentStyle& style) {
    if (image.requestedSize && !image.requestedSize->isEmpty())
        return QSizeF(*image.requestedSize);
    const QFontMetricsF metrics(standInFont(style));
    const QString text = image.altText.trimmed();
    // Text 50 wide gives a box of 14 + 16 + 56 = 86. drawObject() leaves 86 - 31 = 55 of it for
    // the text, so it fits without being elided.
    return QSizeF(iconSide + 16 + (text.isEmpty() ? 0 : metrics.horizontalAdvance(text) + 6),
                  std::max(iconSide, metrics.height()) + 10);
}

void MissingImages::show(QTextDocument& document, const ImageSpan& image, QSizeF size) {
    QTextCursor cursor = selectImage(document, image);
    const QTextImageFormat current = cursor.charFormat().toImageFormat();
    if (isStandIn(current) && std::abs(current.width() - size.width()) <= 0.5 &&
        std::abs(current.height() - size.height()) <= 0.5)
        return; // laid out again only when its room changes
    QTextImageFormat format;
    format.setWidth(size.width());
    format.setHeight(size.height());
    format.setProperty(standInText, image.altText.trimmed());
    // Merging keeps the format's other properties, such as the image's name, which the picture
    // needs once forget() has run.
    cursor.mergeCharFormat(format);
}

void MissingImages::forget(QTextDocument& document, const ImageSpan& image) {
    QTextCursor cursor = selectImage(document, image);
    QTextCharFormat format = cursor.charFormat();
    if (!format.hasProperty(standInText))
        return;
    format.clearProperty(standInText);
    // Set, not merged, because a merge can't remove a property. The width and height written by
    // show() stay.
    cursor.setCharFormat(format);
}

bool MissingImages::isStandIn(const QTextFormat& format) { return format.hasProperty(standInText); }

QSizeF MissingImages::intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) {
    return m_pictures->intrinsicSize(document, positionInDocument, format);
}

void MissingImages::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int positionInDocument,
                               const QTextFormat& format) {
    if (!isStandIn(format)) {
        m_pictures->drawObject(painter, rect, document, positionInDocument, format);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so that the one-pixel outline stays inside `rect`.
    const QRectF frame = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(m_border);
    painter->setBrush(m_background);
    painter->drawRoundedRect(frame, 3, 3);

    // A small picture frame with a mountain stands for the missing image.
    const QRectF icon(rect.left() + 6, rect.top() + (rect.height() - iconSide) / 2, iconSide, iconSide * 0.8);
    painter->setPen(QPen(m_text, 1.2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(icon, 1.5, 1.5);
    QPolygonF mountain;
    mountain << QPointF(icon.left() + 2, icon.bottom() - 2) << QPointF(icon.left() + 6, icon.top() + 5)
             << QPointF(icon.left() + 9, icon.bottom() - 5) << QPointF(icon.left() + 11, icon.bottom() - 7)
             << QPointF(icon.right() - 1.5, icon.bottom() - 2);
    painter->drawPolyline(mountain);

    const QString text = format.stringProperty(standInText);
    if (!text.isEmpty()) {
        painter->setFont(m_font);
        painter->setPen(m_text);
        // Starts to the right of the icon. A requested size may be too narrow for the text, which
        // then ends in an ellipsis.
        const QRectF textArea = frame.adjusted(iconSide + 12, 0, -4, 0);
        painter->drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetricsF(m_font).elidedText(text, Qt::ElideRight, textArea.width()));
    }
    painter->restore();
}
