#pragma once

#include "markdown_document_builder.h"

#include <QObject>
#include <QTextObjectInterface>

class QTextDocument;

// What stands in for an image that could not be loaded: a framed picture icon
// with the alternative text, in a box of the size the document asks for if it
// does. The box is painted straight onto the page, so a stand-in of any size
// costs no more memory than its character.
class MissingImages : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    // Lets `document`'s layout draw stand-ins in `style`'s font and colours;
    // every other picture is drawn as Qt draws it. A clone of a document has
    // a layout of its own and needs it again.
    static void drawIn(QTextDocument* document, const DocumentStyle& style);

    // The room a stand-in takes: what the document asks for, else its own.
    static QSizeF size(const ImageSpan& image, const DocumentStyle& style);
    // The image's character becomes a stand-in of `size`, or its picture
    // again; its resource is left as it is.
    static void show(QTextDocument& document, const ImageSpan& image, QSizeF size);
    static void forget(QTextDocument& document, const ImageSpan& image);
    static bool isStandIn(const QTextFormat& format);

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int positionInDocument,
                    const QTextFormat& format) override;

private:
    MissingImages(QObject* parent, QTextObjectInterface* pictures, const DocumentStyle& style);

    QTextObjectInterface* m_pictures; // Qt's own, a sibling owned by the same layout
    QFont m_font;
    QColor m_border;
    QColor m_background;
    QColor m_text;
};
