/*
 * Draws a displayed formula and its label as a single text object. The pictures are stored as
 * document resources, while the character format carries their names, sizes, baselines and the
 * gap. The layout passes that format to intrinsicSize to reserve room and to drawObject to paint;
 * both get their positions from the same placement code, so the measured height fits what is
 * drawn. Each document layout needs the handler registered before it can do either.
 */
#include "tagged_equation.h"

#include "math_renderer.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>

namespace {

enum Property {
    formulaName = QTextFormat::UserProperty + 40,
    formulaSize,
    formulaBaseline,
    tagName,
    tagSize,
    tagBaseline,
    gapWidth,
};

// Where the formula and the label sit in an object of width `width`: the
// formula centred on the whole line unless it would run into the label.
struct Placement {
    qreal formulaX = 0, tagX = 0, ascent = 0, descent = 0;
};

// With width 400, gap 10 and a label 30 wide, the label starts at 370. A formula 200 wide is
// centred at 100, below its limit of 160; one 340 wide would centre at 30 but is pulled left to 20
// to keep the gap. Ascent and descent are the larger of the two parts', since both share one
// baseline.
Placement place(const QTextFormat& format, qreal width) {
    const QSizeF formula = format.property(formulaSize).toSizeF();
    const QSizeF tag = format.property(tagSize).toSizeF();
    const qreal formulaUp = format.doubleProperty(formulaBaseline);
    const qreal tagUp = format.doubleProperty(tagBaseline);
    const qreal gap = format.doubleProperty(gapWidth);
    Placement p;
    p.tagX = std::max(0.0, width - tag.width());
    p.formulaX = std::max(0.0, std::min((width - formula.width()) / 2, p.tagX - gap - formula.width()));
    p.ascent = std::max(formulaUp, tagUp);
    p.descent = std::max(formula.height() - formulaUp, tag.height() - tagUp);
    return p;
}

// At exactly this width, place puts the formula at 0 and the label right after the gap.
qreal naturalWidth(const QTextFormat& format) {
    return format.property(formulaSize).toSizeF().width() + format.doubleProperty(gapWidth) +
           format.property(tagSize).toSizeF().width();
}

} // namespace

QTextCharFormat TaggedEquation::insertResources(QTextDocument* document, const QString& resourceName,
                                                const MathImage& equation, qreal em) {
    drawIn(document);

    // The format refers to its pictures by these names alone, so equations in one document need
    // different resource names.
    const QString formula = resourceName + QStringLiteral(":formula");
    const QString tag = resourceName + QStringLiteral(":tag");
    document->addResource(QTextDocument::ImageResource, QUrl(formula), equation.image);
    QTextCharFormat format;
    format.setObjectType(objectType);
    format.setProperty(formulaName, formula);
    format.setProperty(formulaSize, equation.logicalSize);
    format.setProperty(formulaBaseline, equation.baseline);
    if (equation.tag) {
        document->addResource(QTextDocument::ImageResource, QUrl(tag), equation.tag->image);
        format.setProperty(tagName, tag);
        format.setProperty(tagSize, equation.tag->logicalSize);
        format.setProperty(tagBaseline, equation.tag->baseline);
    }
    // Never closer to the formula than a quad.
    format.setProperty(gapWidth, em);
    return format;
}

void TaggedEquation::drawIn(QTextDocument* document) {
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    // The check keeps repeated insertions from creating another handler; the document, as parent,
    // deletes the one made here.
    if (!layout->handlerForObject(objectType))
        layout->registerHandler(objectType, new TaggedEquation(document));
}

QSizeF TaggedEquation::intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) {
    // Ascent and descent don't depend on the width, so this placement gives the height for any
    // line.
    const Placement natural = place(format, naturalWidth(format));
    qreal width = naturalWidth(format);
    // The object takes its whole line: the text width less the margins of the
    // frames around it and of its block. In a table cell the line's width is
    // not known here, so it keeps its own.
    if (document->textWidth() > 0) {
        qreal line = document->textWidth() - 2 * document->documentMargin();
        bool known = true;
        // Stops at the root frame, which has no parent and whose margin is already taken off
        // above. With text width 600 and document margin 4, a frame with left margin 20, padding 2
        // and border 1 leaves 592 - 20 - 6 = 566.
        for (QTextFrame* frame = document->frameAt(positionInDocument); frame && frame->parentFrame();
             frame = frame->parentFrame()) {
            if (qobject_cast<QTextTable*>(frame)) {
                known = false;
                break;
            }
            const QTextFrameFormat f = frame->frameFormat();
            line -= f.leftMargin() + f.rightMargin() + 2 * (f.padding() + f.border());
        }
        const QTextBlockFormat block = document->findBlock(positionInDocument).blockFormat();
        line -=
            block.leftMargin() + block.rightMargin() + block.indent() * document->indentWidth() + block.textIndent();
        // A line narrower than the two parts and their gap doesn't shrink the object.
        if (known)
            width = std::max(width, line);
    }
    return QSizeF(width, natural.ascent + natural.descent);
}

void TaggedEquation::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                                const QTextFormat& format) {
    const Placement p = place(format, rect.width());
    const auto draw = [&](int name, int size, int baseline, qreal x) {
        const QImage image =
            document->resource(QTextDocument::ImageResource, QUrl(format.stringProperty(name))).value<QImage>();
        if (image.isNull())
            return;
        const QSizeF logical = format.property(size).toSizeF();
        // Lowers the part with the smaller ascent until the baselines meet: with ascent 20, a
        // label whose baseline is 12 starts 8 below the top.
        const qreal y = rect.top() + p.ascent - format.doubleProperty(baseline);
        painter->drawImage(QRectF(QPointF(rect.left() + x, y), logical), image);
    };
    draw(formulaName, formulaSize, formulaBaseline, p.formulaX);
    draw(tagName, tagSize, tagBaseline, p.tagX);
}
