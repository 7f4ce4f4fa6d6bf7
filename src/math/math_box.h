#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

namespace math {

// One mark of a typeset formula: a run of text, a filled or a stroked path.
struct Item {
    enum Type { Text, Fill, Stroke };
    Type type = Text;
    QString text;
    QFont font;
    QPointF pos;       // baseline origin of the text
    double scaleY = 1; // stretched delimiters without a drawn form
    QRectF ink;        // text ink relative to pos
    QPainterPath path; // fills and strokes, in box coordinates
    double pen = 0;
    bool roundCap = false;
    bool rule = false; // a straight rule, drawn on whole pixels so it stays crisp
};

// Coordinates inside a box run along the baseline, y downwards as in Qt;
// h and d are distances above and below the baseline. A box holds its own
// marks and places the boxes it is made of by reference, so building a
// formula costs time in proportion to its size however deeply it nests.
struct Box {
    struct Child {
        QPointF at;
        std::shared_ptr<const Box> box;
    };
    double w = 0, h = 0, d = 0;
    double italic = 0; // how far a slanted glyph leans past its advance
    std::vector<Item> items;
    std::vector<Child> children;
    QColor color;        // when valid, the colour of everything in the box
    bool hidden = false; // a phantom: room without ink

    void put(Box b, double x, double up) {
        children.push_back({QPointF(x, -up), std::make_shared<const Box>(std::move(b))});
    }
    void fill(const QPainterPath& path) {
        Item it;
        it.type = Item::Fill;
        it.path = path;
        items.push_back(std::move(it));
    }
    void stroke(const QPainterPath& path, double pen, bool roundCap = false) {
        Item it;
        it.type = Item::Stroke;
        it.path = path;
        it.pen = pen;
        it.roundCap = roundCap;
        items.push_back(std::move(it));
    }
    void rule(double x, double yTop, double width, double thickness) {
        QPainterPath p;
        p.addRect(QRectF(x, yTop, width, thickness));
        fill(p);
        items.back().rule = true;
    }
};

} // namespace math
