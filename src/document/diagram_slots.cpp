/*
 * Reserves a hidden one-character slot for a diagram and later fills it with a picture or a
 * failure note. Showing a result stores the picture as a document resource and writes its name and
 * sizes into the slot character's format. The document's layout then calls back into the
 * registered handler, which reads the size and the picture from that format, so the handler keeps
 * no state of its own.
 */
#include "diagram_slots.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace {

constexpr int pictureName = QTextFormat::UserProperty + 50;
constexpr int pictureSize = QTextFormat::UserProperty + 51;
constexpr int shownSize = QTextFormat::UserProperty + 52;

// Named by slot position, so showing a slot's diagram again replaces its earlier picture.
QString resourceName(int position) { return QStringLiteral("quorlin-diagram:%1").arg(position); }

// The note of a diagram not drawn, as a picture one line high.
DiagramPicture notePicture(const QString& failure, const DiagramStyle& style) {
    DiagramPicture note;
    QFont font = style.font;
    font.setItalic(true);
    const QFontMetricsF metrics(font);
    const QString text = diagramFailureNote(failure.left(200));
    note.size = QSizeF(metrics.horizontalAdvance(text) + 2, metrics.height());
    QPainter painter(&note.picture);
    painter.setFont(font);
    QColor colour = style.text;
    colour.setAlphaF(0.75);
    painter.setPen(colour);
    painter.drawText(QRectF(QPointF(0, 0), note.size), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.end();
    note.picture.setBoundingRect(QRect(QPoint(0, 0), note.size.toSize()));
    note.text = text;
    return note;
}

// Covers each block that touches the positions from `from` to `to`, with `to` included.
void setVisible(QTextDocument& document, int from, int to, bool visible) {
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
        block.setVisible(visible);
        setKeptHidden(block, !visible);
        if (block.position() + block.length() > to)
            break;
    }
}

} // namespace

int DiagramSlots::insert(QTextCursor& cursor) {
    QTextCharFormat format;
    format.setObjectType(objectType);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    cursor.block().setVisible(false);
    setKeptHidden(cursor.block(), true);
    // The cursor now stands after the inserted character, so the slot is one position back.
    return cursor.position() - 1;
}

DiagramStyle DiagramSlots::styleFor(const DocumentStyle& style) {
    return DiagramStyle::forPage(style.bodyFont, style.text.lightness() > 128);
}

void DiagramSlots::drawIn(QTextDocument& document) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    // A layout needs one handler for this object type, however many slots the document has; the
    // document is its parent and deletes it.
    if (!layout->handlerForObject(objectType))
        layout->registerHandler(objectType, new DiagramSlots(&document));
}

void DiagramSlots::show(QTextDocument& document, const CodeBlockSpan& block, const DiagramResult& result,
                        const DiagramStyle& style, qreal width) {
    if (block.diagramSlot < 0)
        return;
    drawIn(document);
    const DiagramPicture picture = result.picture ? *result.picture : notePicture(result.failure, style);
    QSizeF shown = picture.size;
    // Too wide for the column: narrowed to fit, as pictures are.
    if (width > 16 && shown.width() > width)
        shown = QSizeF(width, shown.height() * width / shown.width());
    const QString name = resourceName(block.diagramSlot);
    document.addResource(QTextDocument::UserResource, QUrl(name), QVariant::fromValue(picture.picture));
    QTextCursor cursor(&document);
    cursor.setPosition(block.diagramSlot);
    cursor.setPosition(block.diagramSlot + 1, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setObjectType(objectType);
    format.setProperty(pictureName, name);
    format.setProperty(pictureSize, picture.size);
    format.setProperty(shownSize, shown);
    // Replaces the slot character's whole format, which is why the object type is set again above.
    cursor.setCharFormat(format);
    const QTextBlock slot = document.findBlock(block.diagramSlot);
    QTextBlock(slot).setVisible(true);
    setKeptHidden(slot, false);
    // Only a real picture hides the code; after a failure it stays readable below the note.
    // `block.end` is exclusive, hence the minus one.
    if (result.picture && block.end > block.start)
        setVisible(document, block.start, block.end - 1, false);
    // Changing a block's visibility does not lay it out again by itself, so the range from the
    // slot to the end of the code is marked as changed.
    document.markContentsDirty(slot.position(), std::max(block.end, block.diagramSlot + 1) - slot.position());
}

bool DiagramSlots::isDrawn(const QTextDocument& document, const CodeBlockSpan& block) {
    return block.diagramSlot >= 0 && block.end > block.start && !document.findBlock(block.start).isVisible();
}

int DiagramSlots::blockWithSlotAt(const std::vector<CodeBlockSpan>& blocks, int position) {
    // Needs the blocks sorted by start. A slot lies above its code, so the first block starting
    // after the position is the only candidate: with starts 10, 41 and 90, position 40 finds the
    // second, which must then name 40 as its slot.
    const auto it = std::lower_bound(blocks.begin(), blocks.end(), position,
                                     [](const CodeBlockSpan& block, int p) { return block.start <= p; });
    if (it == blocks.end() || it->diagramSlot != position)
        return -1;
    return int(it - blocks.begin());
}

QSizeF DiagramSlots::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    return format.property(shownSize).toSizeF();
}

void DiagramSlots::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                              const QTextFormat& format) {
    const QVariant stored = document->resource(QTextDocument::UserResource, QUrl(format.stringProperty(pictureName)));
    const QSizeF size = format.property(pictureSize).toSizeF();
    if (!stored.canConvert<QPicture>() || size.isEmpty())
        return;
    const QPicture picture = stored.value<QPicture>();
    painter->save();
    painter->translate(rect.topLeft());
    // The picture was recorded at its own size; the scale fits it to the rectangle the layout
    // gives, 0.5 for 1200 shown at 600.
    painter->scale(rect.width() / size.width(), rect.height() / size.height());
    painter->drawPicture(0, 0, picture);
    painter->restore();
}
