#pragma once

#include <Qt>

class QPoint;
class QPointF;
class QTextEdit;

// A point of a text view's viewport in the coordinates of its document
// (scrolled by the view's scroll bars), and the document position there;
// -1 where `accuracy` finds none.
QPointF documentPoint(const QTextEdit& view, const QPoint& viewportPosition);
int documentPositionAt(const QTextEdit& view, const QPoint& viewportPosition,
                       Qt::HitTestAccuracy accuracy = Qt::ExactHit);
