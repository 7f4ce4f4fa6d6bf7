#pragma once

#include <QObject>
#include <QTextObjectInterface>

class QTextDocument;
struct MathImage;

// A display equation with a \tag: the formula centred on the line and its
// label at the line's right edge, as equation numbers go, at whatever width
// the document is laid out. The formula and the label are image resources
// of the document; the object draws them and is as wide as its line.
class TaggedEquation : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr int objectType = QTextFormat::UserObject + 1;

    // Adds the two pictures to `document` under names starting with
    // `resourceName` and returns the character format of the object, ready
    // to insert with the replacement character; the label keeps at least
    // `em` from the formula. Registers the drawing of such objects with the
    // document's layout.
    static QTextCharFormat insertResources(QTextDocument* document, const QString& resourceName,
                                           const MathImage& equation, qreal em);

    // Lets `document`'s layout draw these objects. A clone of a document
    // has a layout of its own and needs it again.
    static void drawIn(QTextDocument* document);

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int positionInDocument,
                    const QTextFormat& format) override;

private:
    explicit TaggedEquation(QObject* parent) : QObject(parent) {}
};
